// The zint symbols of tests/fixtures/codewords (made by make_fixtures.sh
// there): each module dump with its layout and the bytes it encodes, and the
// codeword path that the symbol decode runs on a pattern matrix.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "support/test_images.h"

struct ZintSymbol {
    const char *name;
    int rows;
    int columns;  // matrix columns: start, indicators, data, stop
    int truncated;
    int level;
    std::string bytes;
};

const std::vector<ZintSymbol> &ZintSymbols();
// The pattern matrix a reader would produce for the symbol.
ModulePatterns LoadZintSymbol(const ZintSymbol &s);

struct CodewordDecode {
    int32_t status = 0;
    std::string bytes;
    bool operator==(const CodewordDecode &) const = default;
};
// Correction and high-level decoding of the matrix as given.
CodewordDecode DecodeCodewords(ModulePatterns m);
// As the symbol decode driver runs them: the matrix as given, then with its
// rows reversed; a correction whose length descriptor exceeds the grid's
// codewords counts as failed.
CodewordDecode DecodeLikeTheDriver(ModulePatterns m);
