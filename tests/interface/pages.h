// Pages of real zint symbols for the end-to-end interface tests: a symbol is
// rendered from its fixture dump, turned by any angle and drawn onto a white
// page, and the page remembers the symbol's bytes and where its corners went.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "NxPDF417Decode.h"
#include "bitmaps.h"
#include "support/test_images.h"

// One symbol on a page: its data and its corners P0 .. P3 as the decoder
// reports them (ends of the start-pattern edge, then of the stop-pattern edge,
// P2 at P0's end), in page pixels.
struct PlacedSymbol {
    std::string bytes;
    double corners[4][2];
};

struct TestPage {
    TestPlane plane;
    std::vector<PlacedSymbol> symbols;
};

// The data of each fixture symbol (tests/fixtures/interface/<name>.txt).
std::string FixtureBytes(const std::string &name);

// A white page of width x height.
TestPage BlankPage(int width, int height);

// Draws fixture symbol name, each module moduleWidth x rowHeight pixels,
// turned by degrees (clockwise on screen) about its centre, with the centre at
// (centreX, centreY) of the page; bilinear, so turned edges are grey.
void PlaceSymbol(TestPage &page, const std::string &name, double degrees, double centreX, double centreY,
                 int moduleWidth = 3, int rowHeight = 9);

// The page's picture cropped to x0..x1, y0..y1 (inclusive), with the symbols'
// corners moved to the crop.
TestPage Crop(const TestPage &page, int x0, int y0, int x1, int y1);

// One entry of a result list, copied out.
struct DecodedSymbol {
    std::string bytes;
    NxPoint corners[4];
};

struct DecodeOutcome {
    int32_t status = 0;
    NxDecodeParam param{};
    std::vector<DecodedSymbol> symbols;
};

// Runs NxPDF417Decode on the bitmap with the given parameters, copies the
// entries out and releases the list.
DecodeOutcome DecodeBitmap(TestBitmap &bitmap, NxDecodeParam param);
// The same on the page stored as an 8-bit bitmap.
DecodeOutcome DecodePage(const TestPage &page, NxDecodeParam param = NxDecodeParam{0, 0, 0, 0, 0});

// The largest distance between a reported and an expected corner, both
// relative to the same origin (offsetX, offsetY subtracted from the expected).
double CornerError(const DecodedSymbol &found, const PlacedSymbol &expected, double offsetX = 0, double offsetY = 0);

// Pages shared by the end-to-end tests, the thread test and the benchmark.
// Four symbols (text, digits, bytes, compact) turned by 10, 125, 250 and
// -40 degrees on a 1200 x 900 page.
TestPage FourSymbolPage();
// Five different symbols turned by base + 60 * i degrees on 1500 x 1100,
// modules 2 and 3 pixels wide in turn.
TestPage TurnedSymbolPage(double baseDegrees);
// The ticket symbol with rows 4 pixels high (too short for the bar search)
// turned by 3 degrees, cropped with a margin of 4 pixels: 420 x 58.
TestPage ShortSymbolCrop();
