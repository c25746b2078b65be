/*
 * Builds grey pages whose contents are known and decodes them for comparison. BlankPage makes the
 * plane, PlaceSymbol darkens it with a turned symbol and appends the expected bytes and corners,
 * and Crop carries plane and corners over into a smaller page. DecodeBitmap calls the library's
 * init, decode and free in that order and copies the entries out before the free, so an outcome
 * outlives the result list. CornerError then measures a decoded symbol against a placed one. The
 * builders at the end fix layouts from these pieces.
 */
#include "pages.h"

#include <algorithm>
#include <cmath>
#include <map>

std::string FixtureBytes(const std::string &name) {
    // The bytes entry needs its explicit length of 17 because it holds zero bytes; built from the
    // pointer alone it would end after "raw". Its literal is split before "end" because e is a hex
    // digit and would be taken into the \x00 escape.
    static const std::map<std::string, std::string> bytes = {
        {"text", "Invoice 2024-117, Nordhafen GmbH"},
        {"digits", "40123456789012345678901234567890"},
        {"bytes", std::string("raw\x00\x01\xfe\xff bytes\x00" "end", 17)},
        {"compact", "Compact symbol 7"},
        {"compact_lot", "Lot 0417-2026, best before 12/2027"},
        {"ticket", "TICKET 8841 SEAT 14C GATE B7"},
    };
    // at() throws std::out_of_range for a name that is not in the table.
    return bytes.at(name);
}

TestPage BlankPage(int width, int height) {
    TestPage page;
    page.plane.width = width;
    page.plane.height = height;
    page.plane.samples.assign(static_cast<size_t>(width) * height, 255);
    return page;
}

namespace {

// Sample of the rendered symbol at continuous position (x, y), pixel centres
// at half-integers; white outside.
double Sample(const TestPlane &symbol, double x, double y) {
    // Moves to index space, where pixel n has its centre at n: x = 2.0 becomes 1.5, so x0 = 1 and
    // fx = 0.5, the mean of pixels 1 and 2. floor keeps fx from going negative left of the symbol:
    // -0.7 gives x0 = -1 and fx = 0.3, where a cast would give x0 = 0.
    x -= 0.5;
    y -= 0.5;
    const int x0 = static_cast<int>(std::floor(x));
    const int y0 = static_cast<int>(std::floor(y));
    const double fx = x - x0, fy = y - y0;
    auto at = [&symbol](int px, int py) -> double {
        if (px < 0 || py < 0 || px >= symbol.width || py >= symbol.height) return 255;
        return symbol.At(px, py);
    };
    const double top = at(x0, y0) + fx * (at(x0 + 1, y0) - at(x0, y0));
    const double bottom = at(x0, y0 + 1) + fx * (at(x0 + 1, y0 + 1) - at(x0, y0 + 1));
    return top + fy * (bottom - top);
}

}  // namespace

void PlaceSymbol(TestPage &page, const std::string &name, double degrees, double centreX, double centreY,
                 int moduleWidth, int rowHeight) {
    const ModuleMatrix modules = LoadZintDump(FixturePath("interface/" + name + ".txt"));
    const TestPlane symbol = RenderModules(modules, moduleWidth, rowHeight, 0);
    const double a = degrees * M_PI / 180.0;
    const double c = std::cos(a), s = std::sin(a);
    const double w = symbol.width, h = symbol.height;

    PlacedSymbol placed;
    placed.bytes = FixtureBytes(name);
    // Listed in the order P0 .. P3, which CornerError relies on when it pairs corners by index.
    const double local[4][2] = {{0, 0}, {0, h}, {w, 0}, {w, h}};
    double minX = 1e9, minY = 1e9, maxX = -1e9, maxY = -1e9;
    for (int k = 0; k < 4; ++k) {
        const double u = local[k][0] - w / 2, v = local[k][1] - h / 2;
        placed.corners[k][0] = centreX + u * c - v * s;
        placed.corners[k][1] = centreY + u * s + v * c;
        minX = std::min(minX, placed.corners[k][0]);
        maxX = std::max(maxX, placed.corners[k][0]);
        minY = std::min(minY, placed.corners[k][1]);
        maxY = std::max(maxY, placed.corners[k][1]);
    }
    // The two extra pixels cover the truncation to int and the half-pixel reach of the
    // interpolation. Clamping keeps the writes on the page, but placed.corners are not clipped.
    const int x0 = std::max(0, static_cast<int>(minX) - 2), x1 = std::min(page.plane.width - 1, static_cast<int>(maxX) + 2);
    const int y0 = std::max(0, static_cast<int>(minY) - 2), y1 = std::min(page.plane.height - 1, static_cast<int>(maxY) + 2);
    for (int y = y0; y <= y1; ++y) {
        for (int x = x0; x <= x1; ++x) {
            // Turn the page pixel's centre back into the symbol's own frame.
            const double u = x + 0.5 - centreX, v = y + 0.5 - centreY;
            const double sx = u * c + v * s + w / 2, sy = -u * s + v * c + h / 2;
            const double value = Sample(symbol, sx, sy);
            uint8_t &out = page.plane.At(x, y);
            // Keeping the darker value lets the white around a turned symbol leave its neighbours
            // intact where their bounding boxes overlap.
            out = std::min<uint8_t>(out, static_cast<uint8_t>(std::lround(value)));
        }
    }
    page.symbols.push_back(placed);
}

// Both ends are inclusive, hence the + 1 in the sizes. The rectangle is not clamped, so the caller
// must keep it within the page. Symbols outside it are still carried over, with corners beyond the
// crop.
TestPage Crop(const TestPage &page, int x0, int y0, int x1, int y1) {
    TestPage crop = BlankPage(x1 - x0 + 1, y1 - y0 + 1);
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) crop.plane.At(x - x0, y - y0) = page.plane.At(x, y);
    for (PlacedSymbol symbol : page.symbols) {
        for (auto &corner : symbol.corners) {
            corner[0] -= x0;
            corner[1] -= y0;
        }
        crop.symbols.push_back(symbol);
    }
    return crop;
}

DecodeOutcome DecodeBitmap(TestBitmap &bitmap, NxDecodeParam param) {
    DecodeOutcome outcome;
    NxImage image = bitmap.Image();
    NxDecodeResult list;
    NxPDF417DecodeInit(&list);
    outcome.status = NxPDF417Decode(&image, &param, &list);
    // Taken after the call, so it holds whatever the decoder wrote back into the parameters.
    outcome.param = param;
    for (uint32_t i = 0; i < list.count; ++i) {
        const NxBarcodeInfo &entry = list.items[i];
        DecodedSymbol symbol;
        symbol.bytes.assign(reinterpret_cast<const char *>(entry.data), static_cast<size_t>(entry.length));
        std::copy(entry.corners, entry.corners + 4, symbol.corners);
        outcome.symbols.push_back(symbol);
    }
    NxPDF417DecodeFree(&list);
    return outcome;
}

DecodeOutcome DecodePage(const TestPage &page, NxDecodeParam param) {
    TestBitmap bitmap = BitmapFromPlane(page.plane, 8);
    return DecodeBitmap(bitmap, param);
}

// Corners are paired by index, so a symbol reported with its corners in another order gives a
// large error even if the outline fits. The result is in pixels.
double CornerError(const DecodedSymbol &found, const PlacedSymbol &expected, double offsetX, double offsetY) {
    double worst = 0;
    for (int k = 0; k < 4; ++k) {
        const double dx = found.corners[k].x - (expected.corners[k][0] - offsetX);
        const double dy = found.corners[k].y - (expected.corners[k][1] - offsetY);
        worst = std::max(worst, std::hypot(dx, dy));
    }
    return worst;
}

TestPage FourSymbolPage() {
    TestPage page = BlankPage(1200, 900);
    PlaceSymbol(page, "text", 10, 300, 250);
    PlaceSymbol(page, "digits", 125, 850, 300);
    PlaceSymbol(page, "bytes", 250, 350, 650);
    PlaceSymbol(page, "compact", -40, 900, 700);
    return page;
}

TestPage TurnedSymbolPage(double baseDegrees) {
    const char *names[] = {"text", "digits", "bytes", "compact", "ticket"};
    TestPage page = BlankPage(1500, 1100);
    for (int i = 0; i < 5; ++i) {
        // Widths run 2, 3, 2, 3, 2 with rows three times as high. Centres fill a grid of three
        // columns: i = 4 lands in column 1, row 1, at (750, 820), turned by base + 240.
        const int moduleWidth = 2 + i % 2;
        PlaceSymbol(page, names[i], baseDegrees + 60 * i, 250 + 500 * (i % 3), 280 + 540 * (i / 3), moduleWidth,
                    3 * moduleWidth);
    }
    return page;
}

TestPage ShortSymbolCrop() {
    TestPage page = BlankPage(640, 480);
    PlaceSymbol(page, "ticket", 3, 320, 240, 3, 4);
    double minX = 1e9, minY = 1e9, maxX = -1e9, maxY = -1e9;
    for (const auto &c : page.symbols[0].corners) {
        minX = std::min(minX, c[0]);
        maxX = std::max(maxX, c[0]);
        minY = std::min(minY, c[1]);
        maxY = std::max(maxY, c[1]);
    }
    const int margin = 4;
    // Crop does not clamp, so the symbol plus its margin has to fit on the 640 x 480 page.
    return Crop(page, static_cast<int>(minX) - margin, static_cast<int>(minY) - margin, static_cast<int>(maxX) + margin,
                static_cast<int>(maxY) + margin);
}
