// Times RsDecode and RsDecodeErasures at level 8 (512 error-correction codewords) and
// CorrectCodewords on a symbol of 90 rows and 30 data columns.
//
//   codewords_bench [seconds per case]
//
// Each case runs until the time is spent (at least 3 runs) and prints the
// median processor and wall time of one call.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <random>
#include <vector>

#include "codewords/codeword_table.h"
#include "codewords/codewords.h"
#include "symbol_builder.h"

namespace {

double g_seconds = 1.0;

// Processor time of the process (the benchmark runs on one thread).
double CpuMs() { return 1e3 * static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

// Prints the median processor time of one call (little affected by other
// work on the machine) and the median wall time.
void Time(const char *name, const std::function<int32_t()> &call) {
    using Clock = std::chrono::steady_clock;
    std::vector<double> cpu, wall;
    int32_t result = 0;
    const auto end = Clock::now() + std::chrono::duration<double>(g_seconds);
    while (cpu.size() < 3 || Clock::now() < end) {
        const auto t0 = Clock::now();
        const double c0 = CpuMs();
        result = call();
        cpu.push_back(CpuMs() - c0);
        wall.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
    std::sort(cpu.begin(), cpu.end());
    std::sort(wall.begin(), wall.end());
    std::printf("%-52s %9.3f ms cpu %9.3f ms wall  (result %d, %zu runs)\n", name, cpu[cpu.size() / 2],
                wall[wall.size() / 2], result, cpu.size());
}

std::vector<int32_t> Damage(std::vector<int32_t> seq, int count, size_t within, std::mt19937 &rng) {
    std::vector<size_t> index(within);
    for (size_t i = 0; i < within; ++i) index[i] = i;
    std::shuffle(index.begin(), index.end(), rng);
    for (int i = 0; i < count; ++i) seq[index[i]] = (seq[index[i]] + 1 + static_cast<int32_t>(rng() % 928)) % 929;
    return seq;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc > 1) g_seconds = std::max(0.01, std::atof(argv[1]));
    std::mt19937 rng(417);

    // RsDecode: 416 data codewords and 512 check codewords, 928 in all.
    std::vector<int32_t> data(416);
    data[0] = 416;
    for (size_t i = 1; i < data.size(); ++i) data[i] = static_cast<int32_t>(rng() % 900);
    const std::vector<int32_t> clean = WithErrorCorrection(data, 512);
    std::vector<int32_t> out(clean.size());
    const int32_t n = static_cast<int32_t>(clean.size());
    std::printf("RsDecode, level 8 (ecCount 512), %d codewords\n", n);
    for (int errors : {0, 1, 64, 128, 200, 254, 255, 256}) {
        const std::vector<int32_t> in = Damage(clean, errors, clean.size(), rng);
        char name[80];
        std::snprintf(name, sizeof name, "  %3d errors", errors);
        Time(name, [&] { return RsDecode(in.data(), n, 512, out.data()); });
    }

    // RsDecodeErasures on the same sequence, e erasures and t errors. Two
    // inputs take turns: a repeated input would reuse its syndromes.
    std::printf("RsDecodeErasures, level 8 (ecCount 512), %d codewords\n", n);
    const std::pair<int, int> mixes[] = {{0, 255}, {254, 128}, {510, 0}, {0, 256}, {511, 0}};
    for (const auto &[erased, errors] : mixes) {
        std::vector<std::vector<int32_t>> inputs, erasures;
        for (int k = 0; k < 2; ++k) {
            std::vector<int32_t> index(clean.size());
            for (size_t i = 0; i < index.size(); ++i) index[i] = static_cast<int32_t>(i);
            std::shuffle(index.begin(), index.end(), rng);
            std::vector<int32_t> in = clean;
            for (int i = 0; i < erased + errors; ++i) in[index[i]] = (in[index[i]] + 1 + static_cast<int32_t>(rng() % 928)) % 929;
            inputs.push_back(in);
            erasures.emplace_back(index.begin(), index.begin() + erased);
        }
        char name[80];
        std::snprintf(name, sizeof name, "  %3d erasures, %3d errors", erased, errors);
        int turn = 0;
        Time(name, [&] {
            turn ^= 1;
            return RsDecodeErasures(inputs[turn].data(), n, 512, erasures[turn].data(), erased, out.data());
        });
    }

    // CorrectCodewords: 90 rows x 30 data columns (2700 codewords, more than a
    // sequence can correct at once), level 8 indicators. The first 928
    // codewords are a level-8 codeword, the rest padding: the voted attempt
    // is rejected for its length and the length descriptor gives 512 check
    // codewords after the 416 data codewords.
    std::vector<int32_t> symbol = clean;
    symbol.resize(90 * 30, 900);
    std::vector<int32_t> seqOut(kCodewordSequenceSize);
    std::printf("CorrectCodewords, 90 rows x 30 data columns, level 8\n");
    for (int errors : {0, 255}) {
        BuiltSymbol s = BuildSymbol(Damage(symbol, errors, clean.size(), rng), 90, 30, 8, false);
        char name[80];
        std::snprintf(name, sizeof name, "  exact patterns, %d errors in the first 928", errors);
        Time(name, [&] { return CorrectCodewords(&s.grid, s.patterns.data(), seqOut.data()); });
    }
    {
        // Every pattern one module off: 2700 nearest-entry searches.
        BuiltSymbol s = BuildSymbol(symbol, 90, 30, 8, false);
        for (int r = 0; r < 90; ++r)
            for (int c = 2; c < 32; ++c) s.patterns[static_cast<size_t>(r) * s.grid.columns + c] += 10000000;
        Time("  every data pattern inexact", [&] { return CorrectCodewords(&s.grid, s.patterns.data(), seqOut.data()); });
        std::vector<int32_t> seq(kCodewordSequenceSize);
        int32_t count = 0;
        Time("  PatternsToCodewords alone, every pattern inexact",
             [&] { return PatternsToCodewords(&s.grid, s.patterns.data(), seq.data(), &count); });
        BuiltSymbol exact = BuildSymbol(symbol, 90, 30, 8, false);
        Time("  PatternsToCodewords alone, exact patterns",
             [&] { return PatternsToCodewords(&exact.grid, exact.patterns.data(), seq.data(), &count); });
    }
    return 0;
}
