// Placeholder until the cut-out lands: allocates nothing.
#include "interface/stage_contracts.h"

void CutOutSymbol(const GrayImage *, const SymbolCandidate *, GrayImage *, SymbolCandidate *) {}
