// Pages for the location tests: zint symbols turned by any angle and placed
// anywhere on a white page, with their true corners.
#pragma once

#include <string>
#include <vector>

#include "support/test_images.h"

struct PagePoint {
    double x;
    double y;
};

// One symbol as placed on a page: its corners top-left, bottom-left,
// top-right, bottom-right as printed (pixel positions on the page), and the
// pixel area of its start pattern's widest bar.
struct PlacedSymbol {
    std::string name;
    PagePoint corners[4];
    int widestBarArea;
};

// The smallest upright box holding a placed symbol's corners.
struct SymbolBounds {
    double x0, y0, x1, y1;
};
SymbolBounds BoundsOf(const PlacedSymbol &symbol);

// A white page of the given size.
TestPlane WhitePage(int width, int height);

// Draws the symbol with modules moduleWidth pixels wide and rows rowHeight
// pixels high, its middle at (centreX, centreY), turned clockwise on the page
// by angle degrees (y grows downward). The page keeps the darker of its own
// and the symbol's value at every pixel (bilinear sampling of the upright
// rendering); white stays white.
PlacedSymbol PlaceSymbol(TestPlane &page, const std::string &name, const ModuleMatrix &modules, int moduleWidth,
                         int rowHeight, double angle, double centreX, double centreY);

// Real pages for comparing a fast routine with its plain form: the location
// fixture page (zint symbols, blurred and scaled) and a 613 x 419 page with
// two zint symbols turned by odd angles. An empty vector when the fixture
// cannot be read.
std::vector<TestPlane> RealTestPages();

// Turns a grey page into a two-level one (below 128 black, else white).
void MakeTwoLevel(TestPlane &page);

// Reads a corners file of the fixture script: one line per symbol, its name
// and the x, y of its four corners.
std::vector<PlacedSymbol> ReadCorners(const std::string &path);

// Largest distance between a candidate's corners and a symbol's true corners
// (in the candidate's order).
double CornerError(const SymbolCandidate &candidate, const PlacedSymbol &symbol);

// Dark runs (start, length) of one row of a plane, dark below 128.
struct Run {
    int start;
    int length;
};
std::vector<Run> DarkRuns(const GrayImage &image, int row);
