// Placeholder until the detector lands: proposes no candidate.
#include "interface/stage_contracts.h"

int32_t LocateSymbols(const GrayImage *, const NxDecodeParam *, SymbolCandidate *, uint32_t, uint32_t *count) {
    if (count) *count = 0;
    return 0;
}
