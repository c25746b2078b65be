// Times the symbol decode of a 10-column symbol on a 600 x 250 grey plane
// and the skew vote on a 1000 x 1000 plane. Not a test: prints the median
// and the fastest of a number of runs.
//
//   reading_bench [runs]
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "codewords/codewords.h"
#include "support/stage_contracts.h"
#include "reading/reading.h"

namespace {

// The symbol's modules from a zint dump: one line of hex digits per row,
// leftmost module in the most significant bit.
std::vector<std::vector<bool>> LoadDump(const std::string &path) {
    std::ifstream in(path);
    std::vector<std::vector<bool>> rows;
    std::string line;
    while (std::getline(in, line)) {
        std::vector<bool> row;
        for (char ch : line) {
            if (!std::isxdigit(static_cast<unsigned char>(ch))) continue;
            const int v = std::stoi(std::string(1, ch), nullptr, 16);
            for (int b = 3; b >= 0; --b) row.push_back((v >> b) & 1);
        }
        if (!row.empty()) rows.push_back(row);
    }
    return rows;
}

template <typename F>
std::vector<double> Time(int runs, F &&f) {
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        f();
        const auto t1 = std::chrono::steady_clock::now();
        ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    }
    std::sort(ms.begin(), ms.end());
    return ms;
}

void Report(const char *what, const std::vector<double> &ms) {
    std::printf("%-58s median %8.3f ms   fastest %8.3f ms   (%zu runs)\n", what, ms[ms.size() / 2], ms.front(),
                ms.size());
}

}  // namespace

int main(int argc, char **argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 30;

    // A 10-column symbol (10 rows), modules 2 pixels wide, rows 16 pixels
    // high, softened to grey, in the middle of a 600 x 250 plane.
    const auto dump = LoadDump(std::string(NX_READING_FIXTURES) + "/c10_ec3.txt");
    if (dump.empty()) {
        std::fprintf(stderr, "cannot read the symbol dump\n");
        return 1;
    }
    const int w = 600, h = 250, mw = 2, rh = 16;
    int modules = 0;
    for (const auto &row : dump)
        for (int x = 0; x < static_cast<int>(row.size()); ++x)
            if (row[x]) modules = std::max(modules, x + 1);
    const int x0 = (w - modules * mw) / 2, y0 = (h - static_cast<int>(dump.size()) * rh) / 2;
    std::vector<uint8_t> sharp(w * h, 235);
    for (int r = 0; r < static_cast<int>(dump.size()); ++r)
        for (int m = 0; m < modules && m < static_cast<int>(dump[r].size()); ++m)
            if (dump[r][m])
                for (int y = 0; y < rh; ++y)
                    for (int x = 0; x < mw; ++x) sharp[(y0 + r * rh + y) * w + x0 + m * mw + x] = 30;
    std::vector<uint8_t> plane = sharp;
    for (int y = 1; y < h - 1; ++y)
        for (int x = 1; x < w - 1; ++x) {
            int s = 0;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) s += (2 - std::abs(dx)) * (2 - std::abs(dy)) * sharp[(y + dy) * w + x + dx];
            plane[y * w + x] = static_cast<uint8_t>(s / 16);
        }

    std::array<uint8_t, kTextBufferSize> text{};
    int32_t decoded = 0, length = 0;
    auto decode = [&](int32_t deskewed) {
        std::vector<uint8_t> work = plane;
        GrayImage image{work.data(), w, h, 8};
        SymbolCandidate record{};
        record.deskewed = deskewed;
        NxBarcodeInfo output{};
        output.data = text.data();
        decoded = DecodeSymbol(&image, &record, &output);
        length = output.length;
    };
    Report("DecodeSymbol 600 x 250 grey, 10 columns, deskewed = 1", Time(runs, [&] { decode(1); }));
    std::printf("  result %d, %d bytes: %.40s...\n", decoded, length, reinterpret_cast<const char *>(text.data()));
    Report("DecodeSymbol 600 x 250 grey, 10 columns, deskewed = 0", Time(runs, [&] { decode(0); }));
    std::printf("  result %d, %d bytes\n", decoded, length);

    // The skew vote on a 1000 x 1000 plane: a top edge descending by 2
    // degrees across every column.
    std::vector<int32_t> profile(1000);
    for (int x = 0; x < 1000; ++x) profile[x] = static_cast<int32_t>(std::lround(300 + x * std::tan(2 * M_PI / 180)));
    double angle = 0;
    int32_t votes = 0;
    Report("EstimateSkew 1000 x 1000, range 85..95", Time(runs, [&] { votes = EstimateSkew(profile.data(), 1000, 1000, 85, 95, &angle); }));
    std::printf("  %d votes at %.1f degrees\n", votes, angle);
    Report("EstimateSkew 1000 x 1000, range 45..135", Time(runs, [&] { votes = EstimateSkew(profile.data(), 1000, 1000, 45, 135, &angle); }));
    std::printf("  %d votes at %.1f degrees\n", votes, angle);
    return decoded == 1 ? 0 : 1;
}
