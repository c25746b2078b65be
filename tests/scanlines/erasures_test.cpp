// Error correction with erasures: known-bad positions cost one check
// codeword each, unknown errors two; within e + 2t <= E - 2 every sequence
// is restored exactly, beyond it the correction fails or, rarely, yields
// another codeword sequence, which the held-back syndromes must show to be
// valid (every syndrome zero) if it is accepted at all.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "codewords/codewords.h"
#include "scanlines/scanlines.h"

namespace {

// data followed by ecCount check codewords: the sequence vanishes at
// 3^1 .. 3^ecCount (the generator's roots).
std::vector<int32_t> Encode(const std::vector<int32_t> &data, int32_t ecCount) {
    // Generator g(x) = prod (x - 3^i), i = 1..ecCount; coefficients high first.
    std::vector<int32_t> g{1};
    for (int32_t i = 1; i <= ecCount; ++i) {
        std::vector<int32_t> next(g.size() + 1, 0);
        for (size_t k = 0; k < g.size(); ++k) {
            next[k] = (next[k] + g[k]) % 929;
            next[k + 1] = (next[k + 1] + 929 - GfMul(g[k], Pow3[i])) % 929;
        }
        g.swap(next);
    }
    // Remainder of data * x^ecCount by g.
    std::vector<int32_t> r(data);
    r.resize(data.size() + ecCount, 0);
    for (size_t k = 0; k < data.size(); ++k) {
        const int32_t f = r[k];
        if (f == 0) continue;
        for (size_t j = 0; j < g.size(); ++j) r[k + j] = (r[k + j] + 929 - GfMul(f, g[j])) % 929;
    }
    std::vector<int32_t> out(data);
    for (int32_t j = 0; j < ecCount; ++j) out.push_back((929 - r[data.size() + j]) % 929);
    return out;
}

struct ErasureCase {
    int32_t dataCount;
    int32_t ecCount;
    int32_t erasures;
    int32_t errors;
};

class RsErasures : public ::testing::TestWithParam<ErasureCase> {};

TEST_P(RsErasures, RestoresEverySequenceWithinTheCapacity) {
    const ErasureCase c = GetParam();
    std::mt19937 rng(417u + static_cast<uint32_t>(c.dataCount * 31 + c.erasures * 7 + c.errors));
    for (int trial = 0; trial < 40; ++trial) {
        std::vector<int32_t> data(static_cast<size_t>(c.dataCount));
        for (int32_t &v : data) v = static_cast<int32_t>(rng() % 929);
        data[0] = c.dataCount;
        const std::vector<int32_t> clean = Encode(data, c.ecCount);
        const int32_t n = static_cast<int32_t>(clean.size());
        ASSERT_EQ(RsSyndrome(clean.data(), n, 1), 0);

        std::vector<int32_t> positions(static_cast<size_t>(n));
        for (int32_t i = 0; i < n; ++i) positions[i] = i;
        std::shuffle(positions.begin(), positions.end(), rng);
        std::vector<int32_t> received = clean, erased;
        for (int32_t k = 0; k < c.erasures + c.errors; ++k) {
            const int32_t at = positions[k];
            received[at] = (clean[at] + 1 + static_cast<int32_t>(rng() % 928)) % 929;
            if (k < c.erasures) erased.push_back(at);
        }
        std::vector<int32_t> out(static_cast<size_t>(n), -1);
        const int32_t fixed =
            RsDecodeErasures(received.data(), n, c.ecCount, erased.data(), static_cast<int32_t>(erased.size()), out.data());
        EXPECT_EQ(fixed, c.erasures + c.errors) << "trial " << trial;
        EXPECT_EQ(out, clean) << "trial " << trial;
    }
}

const ErasureCase kCases[] = {
    {5, 2, 0, 0},   {10, 4, 2, 0},  {10, 4, 0, 1},  {20, 8, 6, 0},  {20, 8, 2, 2},
    {20, 8, 0, 3},  {40, 16, 14, 0}, {40, 16, 4, 5}, {100, 64, 62, 0}, {100, 64, 20, 21},
    {400, 512, 300, 105},
};

INSTANTIATE_TEST_SUITE_P(Capacities, RsErasures, ::testing::ValuesIn(kCases));

TEST(RsErasures, NeverAcceptsASequenceThatIsNotACodeword) {
    // Beyond the capacity: whatever comes back as corrected vanishes at
    // every root; most attempts fail.
    std::mt19937 rng(929u);
    int accepted = 0;
    for (int trial = 0; trial < 200; ++trial) {
        std::vector<int32_t> data(30);
        for (int32_t &v : data) v = static_cast<int32_t>(rng() % 929);
        const std::vector<int32_t> clean = Encode(data, 8);
        std::vector<int32_t> received = clean, erased;
        for (int k = 0; k < 5; ++k) {
            const int32_t at = static_cast<int32_t>(rng() % clean.size());
            received[at] = static_cast<int32_t>(rng() % 929);
            if (k < 3) erased.push_back(at);
        }
        std::vector<int32_t> out(clean.size());
        if (RsDecodeErasures(received.data(), static_cast<int32_t>(clean.size()), 8, erased.data(), 3, out.data()) < 0)
            continue;
        ++accepted;
        for (int32_t i = 1; i <= 8; ++i) EXPECT_EQ(RsSyndrome(out.data(), static_cast<int32_t>(out.size()), i), 0);
    }
    EXPECT_LT(accepted, 200);
}

TEST(RsErasures, RejectsArgumentsOutsideItsRange) {
    std::vector<int32_t> seq = Encode({3, 1, 2}, 4), out(seq.size());
    const int32_t n = static_cast<int32_t>(seq.size());
    const int32_t tooMany[3] = {0, 1, 2};  // 3 erasures, only E - 2 = 2 usable
    const int32_t outside[1] = {n};
    EXPECT_EQ(RsDecodeErasures(seq.data(), n, 4, tooMany, 3, out.data()), -1);
    EXPECT_EQ(RsDecodeErasures(seq.data(), n, 4, outside, 1, out.data()), -1);
    EXPECT_EQ(RsDecodeErasures(nullptr, n, 4, nullptr, 0, out.data()), -1);
    EXPECT_EQ(RsDecodeErasures(seq.data(), n, 0, nullptr, 0, out.data()), -1);
    EXPECT_EQ(RsDecodeErasures(seq.data(), n, n, nullptr, 0, out.data()), -1);
    EXPECT_EQ(RsDecodeErasures(seq.data(), n, 4, nullptr, 0, out.data()), 0);
    EXPECT_EQ(out, seq);
}

}  // namespace
