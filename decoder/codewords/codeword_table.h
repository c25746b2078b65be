// The PDF417 codeword table. Sub-table 0 holds cluster 0, 1 cluster 3 and 2
// cluster 6; entry [s][v] is the pattern of codeword value v as the eight
// element widths in modules, bar first, written as one decimal number
// (value 0 of cluster 0 is 31111136). Row r of a symbol uses sub-table r mod 3.
#pragma once

#include <cstdint>

extern const int32_t CodewordTable[3][929];
