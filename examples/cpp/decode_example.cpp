// Decodes picture files with the C++ header NxPDF417Decode.hpp: every page
// of each file through DecodeFile, and the first page once more through a
// grey view of pixels held by the program (as a camera frame or an OpenCV
// matrix would be), which Decode reads in place. Prints one line a symbol:
//   FILE page P at (x,y): TEXT   (rows x columns, EC level, Macro segment, ECI)
// Exit status 0 when every file gave a symbol, 1 otherwise.
#include <NxImageRW.h>
#include <NxPDF417Decode.hpp>

#include <cstdio>
#include <iostream>
#include <vector>

namespace {

void Print(const std::string &file, const nxpdf417::Symbol &s) {
    std::cout << file << " page " << s.page << " at (" << s.corners[0].x << "," << s.corners[0].y
              << "): " << s.text.value_or("(" + std::to_string(s.bytes.size()) + " bytes, not text)") << "   ("
              << s.rows << " x " << s.columns << ", EC level " << s.ecLevel;
    if (s.macro && s.macro->Has(NXPDF417_MACRO_SEGMENT_INDEX)) std::cout << ", Macro segment " << s.macro->segmentIndex;
    for (const nxpdf417::Eci &e : s.eci) std::cout << ", ECI " << e.eci << " from byte " << e.offset;
    std::cout << ")\n";
}

// The first page of a file as grey pixels of our own, top row first.
std::vector<uint8_t> GreyPixels(const std::string &file, int32_t &width, int32_t &height) {
    NxImage page;
    NxImageRWInit(&page);
    std::vector<uint8_t> grey;
    if (NxImageRWLoadPage(file.c_str(), &page, 0) == NXIMAGERW_LOADED) {
        width = int32_t(page.width);
        height = int32_t(page.height);
        const unsigned depth = page.bitsPerPixel;
        const size_t stride = (size_t(page.width) * depth + 31) / 32 * 4;
        grey.resize(size_t(width) * size_t(height));
        for (int32_t y = 0; y < height; ++y) {  // bitmap rows are bottom-up
            const uint8_t *row = page.pixels + stride * size_t(height - 1 - y);
            for (int32_t x = 0; x < width; ++x) {
                const uint8_t *colour;
                if (depth == 24) {
                    colour = row + 3 * x;
                } else {
                    const unsigned perByte = 8 / depth, shift = 8 - depth - (x % perByte) * depth;
                    colour = page.palette + 4 * ((row[x / perByte] >> shift) & ((1u << depth) - 1));
                }
                grey[size_t(y) * size_t(width) + size_t(x)] = uint8_t((colour[0] + colour[1] + colour[2]) / 3);
            }
        }
    }
    NxImageRWFree(&page);
    return grey;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 2) {
        std::cerr << "usage: decode_example FILE...\n";
        return 2;
    }
    int status = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string file = argv[i];
        try {
            const std::vector<nxpdf417::Symbol> symbols = nxpdf417::DecodeFile(file);
            for (const nxpdf417::Symbol &s : symbols) Print(file, s);
            if (symbols.empty()) status = 1;

            int32_t width = 0, height = 0;
            const std::vector<uint8_t> grey = GreyPixels(file, width, height);
            if (!grey.empty()) {
                const nxpdf417::GrayView view{grey.data(), width, height, width};
                std::cout << file << " as grey pixels: " << nxpdf417::Decode(view).size() << " symbols\n";
            }
        } catch (const nxpdf417::Error &e) {
            // e.symbols() holds what was decoded before the failure.
            std::cerr << "decode_example: " << e.what() << '\n';
            for (const nxpdf417::Symbol &s : e.symbols()) Print(file, s);
            status = 1;
        }
    }
    return status;
}
