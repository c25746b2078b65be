// Test images: PGM/PBM files, zint module dumps, and planes rendered from
// module matrices.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/stage_contracts.h"
#include "support/symbol_grid.h"

std::string FixturePath(const std::string &relative);
std::string ReadFileText(const std::string &path);

// An 8-bit grey picture that owns its samples, top row first.
struct TestPlane {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> samples;

    uint8_t &At(int x, int y) { return samples[static_cast<size_t>(y) * width + x]; }
    uint8_t At(int x, int y) const { return samples[static_cast<size_t>(y) * width + x]; }
    // A GrayImage view of the samples (the plane keeps owning them).
    GrayImage View(int depth = 8) { return GrayImage{samples.data(), width, height, depth}; }
};

// Binary PGM (P5, maxval 255) or PBM (P4) files; an empty plane on error.
TestPlane ReadPnm(const std::string &path);
bool WritePgm(const std::string &path, const TestPlane &plane);

// A symbol's modules: dark[y * width + x], one row per symbol row.
struct ModuleMatrix {
    int width = 0;   // modules per row (up to the last dark module of any row)
    int height = 0;  // rows
    std::vector<uint8_t> dark;
    bool Dark(int x, int y) const { return dark[static_cast<size_t>(y) * width + x] != 0; }
};

// Parses `zint --dump` output: one line of hex bytes per row, leftmost module
// in the most significant bit.
ModuleMatrix ParseZintDump(const std::string &text);
ModuleMatrix LoadZintDump(const std::string &path);

// Renders modules as pixels: each module moduleWidth pixels wide, each row
// rowHeight pixels high, with a white margin around; dark 0, light 255.
TestPlane RenderModules(const ModuleMatrix &modules, int moduleWidth, int rowHeight, int margin);

// The grid and pattern matrix that a reader would produce for a symbol's
// modules (one module row per symbol row, as in a zint dump): column 0 the
// start pattern 81111113, the last column the stop pattern 711311121, every
// other column the eight run widths of its 17 modules, bar first. A symbol
// whose rows end in a single bar instead of the stop pattern is truncated.
// grid.rows is -1 and patterns empty when the modules are no PDF417 layout.
struct ModulePatterns {
    SymbolGrid grid{};
    std::vector<int32_t> patterns;  // grid.rows * grid.columns, row major
};
ModulePatterns PatternsFromModules(const ModuleMatrix &modules);
