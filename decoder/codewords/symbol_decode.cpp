// Placeholder until the symbol reader lands: decodes nothing.
#include "interface/stage_contracts.h"

int32_t DecodeSymbol(const GrayImage *, SymbolCandidate *, NxBarcodeInfo *) { return 0; }
