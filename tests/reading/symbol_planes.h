// Planes of real symbols for the reading tests: the patterns a reader must
// find in a zint module dump, and turned, noisy and two-level versions of a
// rendered plane.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/test_images.h"

// The pattern matrix that reading the symbol must give: rows x columns
// entries, start and stop columns included.
struct ExpectedGrid {
    int rows = 0;
    int columns = 0;
    std::vector<int32_t> patterns;
};
ExpectedGrid ExpectedPatterns(const ModuleMatrix &modules, bool truncated);

// The fixture dump of this name (tests/fixtures/reading/<name>.txt).
ModuleMatrix ReadingDump(const std::string &name);
// A fixture picture of this name (tests/fixtures/reading/<file>).
TestPlane ReadingPicture(const std::string &file);

// The plane turned by degrees (positive: clockwise on screen, y down) about
// its centre onto a white canvas large enough to hold all of it, plus margin
// pixels on every side; bilinear.
TestPlane TurnPlane(const TestPlane &plane, double degrees, int margin = 0);
// Adds uniform noise of +-amplitude to every sample (clamped), repeatably.
void AddNoise(TestPlane &plane, int amplitude, uint32_t variant);
// Maps 0..255 linearly onto low..high.
void FadeContrast(TestPlane &plane, int low, int high);
// 3 x 3 binomial blur (weights 1 2 1 in each direction).
TestPlane Blur(const TestPlane &plane);
