// Reed-Solomon decoding over GF(929): field tables, the linear solver, and
// correction and rejection at levels 0, 1 and 8 and with ecCount 1.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <thread>
#include <vector>

#include "codewords/codewords.h"
#include "symbol_builder.h"

namespace {

// Five data codewords, the first of them the count 5, followed by four check codewords. The
// polynomial vanishes at 3^1 to 3^4, which the syndrome test confirms. Tests damage copies and
// compare against this sequence, so a change here also affects the literal values in
// LevelOneExample.
const std::vector<int32_t> kLevelOne{5, 453, 178, 121, 239, 452, 327, 657, 619};

// RsDecode on a copy; the decoded sequence and the result.
struct Decoded {
    // Number of corrected codewords, 0 for a sequence that was already valid, or -1 for a rejected
    // one.
    int32_t result;
    // Starts out filled with -7, which is no field value, so an entry the decoder leaves unwritten
    // cannot pass for a codeword.
    std::vector<int32_t> out;
};
Decoded Decode(const std::vector<int32_t> &codewords, int ecCount) {
    Decoded d{0, std::vector<int32_t>(codewords.size() + 1, -7)};
    d.result = RsDecode(codewords.data(), static_cast<int32_t>(codewords.size()), ecCount, d.out.data());
    // Drops the additional last element, so that out compares equal to sequences of the input's
    // length.
    d.out.resize(codewords.size());
    return d;
}

// A random sequence of dataCount codewords and ecCount error-correction
// codewords; rng fixes the values.
std::vector<int32_t> RandomCodeword(std::mt19937 &rng, int dataCount, int ecCount) {
    std::vector<int32_t> data(dataCount);
    for (int32_t &v : data) v = static_cast<int32_t>(rng() % 929);
    return WithErrorCorrection(data, ecCount);
}

// Changes count distinct codewords of seq to other values.
std::vector<int32_t> Damage(std::vector<int32_t> seq, int count, std::mt19937 &rng) {
    std::vector<int> index(seq.size());
    for (size_t i = 0; i < index.size(); ++i) index[i] = static_cast<int>(i);
    // Shuffling the indices and taking the first count of them gives distinct positions. count
    // must not exceed the length of seq, or the loop below reads past index.
    std::shuffle(index.begin(), index.end(), rng);
    for (int i = 0; i < count; ++i) {
        int32_t &v = seq[index[i]];
        // The shift lies in 1..928 and so is never 0 modulo 929: the value is sure to change and
        // stays inside the field. For example 928 with a shift of 1 becomes 0, and with a shift of
        // 928 becomes 927.
        v = (v + 1 + static_cast<int32_t>(rng() % 928)) % 929;
    }
    return seq;
}

}  // namespace

TEST(FieldTables, PowersAndInverses) {
    const int32_t powers[] = {1, 3, 9, 27, 81, 243};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(Pow3[i], powers[i]) << i;
    EXPECT_EQ(Pow3[928], 1);  // 3 has order 928
    // Zero has no inverse; -1 marks the entry. The two inverses below follow from 2 * 465 = 3 *
    // 310 = 930 = 929 + 1.
    EXPECT_EQ(Inv[0], -1);
    EXPECT_EQ(Inv[1], 1);
    EXPECT_EQ(Inv[2], 465);
    EXPECT_EQ(Inv[3], 310);
    // Pow3[0] to Pow3[927] must all differ, because the decoder names a position in the sequence
    // by its power of 3. Two equal powers would make two positions indistinguishable.
    std::vector<bool> seen(929, false);
    for (int i = 0; i < 928; ++i) {
        ASSERT_FALSE(seen[Pow3[i]]) << "3^" << i << " repeats";
        seen[Pow3[i]] = true;
    }
    for (int v = 1; v < 929; ++v) ASSERT_EQ(GfMul(v, Inv[v]), 1) << v;
}

// Operands may be unreduced: 929 and 1858 act as 0 and 930 as 1. Worked values: 100 * 200 = 20000
// = 21 * 929 + 491, and 2 / 465 = 2 * 2 = 4, since 465 is the inverse of 2.
TEST(FieldArithmetic, MultiplyAndDivide) {
    struct Case {
        int32_t a, b, product, quotient;
    };
    const Case cases[] = {
        {0, 5, 0, 0},      {5, 0, 0, 0},         {1, 1, 1, 1},       {928, 928, 1, 1},
        {2, 465, 1, 4},    {100, 200, 491, 465}, {929, 7, 0, 0},     // 929 stands for 0
        {1858, 3, 0, 0},   {930, 1, 1, 1},
    };
    // The capture spans the whole table, so a message from a division with a nonzero divisor, or a
    // second one for the same case, would show up in the comparison below.
    testing::internal::CaptureStderr();
    for (const Case &c : cases) {
        EXPECT_EQ(GfMul(c.a, c.b), c.product) << c.a << " * " << c.b;
        EXPECT_EQ(GfDiv(c.a, c.b), c.quotient) << c.a << " / " << c.b;
    }
    const std::string quiet = testing::internal::GetCapturedStderr();
    EXPECT_EQ(quiet, "\ndivide by 0\n");  // only the case with b = 0
    // Division must undo multiplication. The steps 37 and 41 sample the nonzero pairs instead of
    // trying all 928 * 928; b starts at 1, so no guard message is written after the capture has
    // ended.
    for (int32_t a = 1; a < 929; a += 37)
        for (int32_t b = 1; b < 929; b += 41) ASSERT_EQ(GfMul(GfDiv(a, b), b), a);
}

// A division by zero reports on stderr and still returns 0, so a caller cannot tell it from 0 / b
// by the result alone.
TEST(FieldArithmetic, DivisionByZeroWritesTheGuardMessage) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(GfDiv(17, 0), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "\ndivide by 0\n");
}

// Codeword 0 is the highest coefficient and the last codeword the constant term; the third
// argument i selects the point 3^i. Thus {1, 0, 0} gives 3^2 = 9 for i = 1 and 27^2 = 729 for i =
// 3, and {2, 5} gives 2 * 9 + 5 = 23 for i = 2.
TEST(Syndromes, EvaluateTheSequenceAtPowersOfThree) {
    for (int i = 1; i <= 4; ++i) EXPECT_EQ(RsSyndrome(kLevelOne.data(), 9, i), 0) << i;
    const int32_t p[] = {1, 0, 0};  // x^2
    EXPECT_EQ(RsSyndrome(p, 3, 1), 9);
    EXPECT_EQ(RsSyndrome(p, 3, 3), 729);
    EXPECT_EQ(RsSyndrome(p, 3, 0), 1);
    const int32_t q[] = {2, 5};  // 2x + 5
    EXPECT_EQ(RsSyndrome(q, 2, 2), 23);
}

TEST(LinearSolver, SolvesRegularSystemsAndDetectsSingularOnes) {
    // Static because 256 * 256 entries of four bytes take 256 KiB of stack otherwise. Rows,
    // columns and vectors are indexed from 1; index 0 is not part of the system.
    static int32_t A[256][256];
    int32_t b[256] = {}, x[256] = {};
    // The first pivot candidate is 0: the rows are exchanged.
    A[1][1] = 0, A[1][2] = 1, A[2][1] = 1, A[2][2] = 0;
    // The rows read y = 5 and x = 7, so the solution comes out in the order of the unknowns, not
    // in that of the exchanged rows.
    b[1] = 5, b[2] = 7;
    ASSERT_EQ(SolveMod929(2, A, b, x), 1);
    EXPECT_EQ(x[1], 7);
    EXPECT_EQ(x[2], 5);
    // 2x + 3y = 1, 4x + 5y = 2 (mod 929): x = 465, y = 0.
    A[1][1] = 2, A[1][2] = 3, A[2][1] = 4, A[2][2] = 5;
    // Check: 2 * 465 = 930 = 1 and 4 * 465 = 1860 = 2 (mod 929).
    b[1] = 1, b[2] = 2;
    ASSERT_EQ(SolveMod929(2, A, b, x), 1);
    EXPECT_EQ(x[1], 465);
    EXPECT_EQ(x[2], 0);
    // Singular: the second row is twice the first.
    A[1][1] = 1, A[1][2] = 2, A[2][1] = 2, A[2][2] = 4;
    b[1] = 1, b[2] = 2;
    // The right-hand side is consistent, so solutions exist, yet the result is 0: it tells whether
    // the matrix is regular, not whether some x would fit.
    EXPECT_EQ(SolveMod929(2, A, b, x), 0);
    // A zero 1 x 1 system fails in the back substitution.
    A[1][1] = 0;
    EXPECT_EQ(SolveMod929(1, A, b, x), 0);
    A[1][1] = 3, b[1] = 6;
    ASSERT_EQ(SolveMod929(1, A, b, x), 1);
    EXPECT_EQ(x[1], 2);
    // With indices from 1, a 256 x 256 array holds systems up to size 255. That is also the
    // largest the decoder needs: (512 - 2) / 2 = 255.
    EXPECT_EQ(SolveMod929(256, A, b, x), 0);
}

TEST(RsDecode, LevelOneExample) {
    Decoded clean = Decode(kLevelOne, 4);
    EXPECT_EQ(clean.result, 0);
    EXPECT_EQ(clean.out, kLevelOne);

    // Index 2 goes from 178 to 278, an error of +100 at position 6 counted from the end. The
    // result is the number of codewords changed, here 1.
    std::vector<int32_t> damaged = kLevelOne;
    damaged[2] = 278;
    Decoded fixed = Decode(damaged, 4);
    EXPECT_EQ(fixed.result, 1);
    EXPECT_EQ(fixed.out, kLevelOne);
    EXPECT_EQ(damaged[2], 278);  // the input is left alone
}

TEST(RsDecode, LevelOneCorrectsOneErrorAtEveryPosition) {
    for (size_t i = 0; i < kLevelOne.size(); ++i) {
        for (int32_t wrong : {0, 928, (kLevelOne[i] + 464) % 929}) {
            std::vector<int32_t> damaged = kLevelOne;
            // An unchanged codeword would decode with result 0 and fail the expectation of 1. The
            // third value, 464 further on, always differs from the original; the guard matters for
            // 0 and 928 should the example sequence ever contain them.
            if (damaged[i] == wrong) continue;
            damaged[i] = wrong;
            Decoded d = Decode(damaged, 4);
            EXPECT_EQ(d.result, 1) << "index " << i << " value " << wrong;
            EXPECT_EQ(d.out, kLevelOne) << "index " << i << " value " << wrong;
        }
    }
}

TEST(RsDecode, LevelOneRejectsTwoErrors) {
    // With four check codewords, (4 - 2) / 2 = 1 error is the limit. Indices 0 to 4 are data and 5
    // to 8 check codewords, so the pairs cover two errors in the data, two in the check codewords,
    // and one in each.
    const std::pair<int, int> pairs[] = {{0, 1}, {0, 8}, {2, 5}, {3, 4}, {7, 8}};
    for (const auto &[i, j] : pairs) {
        std::vector<int32_t> damaged = kLevelOne;
        damaged[i] = (damaged[i] + 1) % 929;
        damaged[j] = (damaged[j] + 100) % 929;
        EXPECT_EQ(Decode(damaged, 4).result, -1) << i << ", " << j;
    }
}

TEST(RsDecode, LevelZeroOnlyDetects) {
    // Two check codewords leave (2 - 2) / 2 = 0 errors to correct. A single error of 5 changes the
    // value at 3 by 5 times a power of 3, which is never 0, so detection is certain at any index.
    const std::vector<int32_t> seq = WithErrorCorrection({4, 1, 2, 3}, 2);
    EXPECT_EQ(Decode(seq, 2).result, 0);
    for (size_t i = 0; i < seq.size(); ++i) {
        std::vector<int32_t> damaged = seq;
        damaged[i] = (damaged[i] + 5) % 929;
        EXPECT_EQ(Decode(damaged, 2).result, -1) << i;
    }
}

// With ecCount 1 the decoder tests the values at 3^0 and 3^1 and corrects nothing. For {1, 926, 2}
// the sum is 929 = 0, but the value at 3 is 9 + 2778 + 2 = 2789 = 2 (mod 929), so the sequence is
// rejected.
TEST(RsDecode, OneCheckCodewordTestsTheSumAndTheFirstSyndrome) {
    // x^2 - 4x + 3 = (x - 1)(x - 3) vanishes at 3^0 and 3^1.
    struct Case {
        std::vector<int32_t> seq;
        int32_t result;
    };
    const Case cases[] = {
        {{1, 925, 3}, 0},
        {{1, 925, 4}, -1},  // neither
        {{1, 926, 2}, -1},  // the sum is 0 (mod 929), the value at 3 is not
        {{0, 0, 0}, 0},
        {{0}, 0},
        {{5}, -1},
    };
    for (const Case &c : cases) {
        Decoded d = Decode(c.seq, 1);
        EXPECT_EQ(d.result, c.result) << c.seq.size();
        // The output holds the input sequence even when the result is -1.
        EXPECT_EQ(d.out, c.seq);
    }
}

// The last codeword sits at position 0, whose locator is 3^0 = 1. A position search that began at
// 1 would miss it and find just one of the two errors here.
TEST(RsDecode, WrongLastCodewordIsFoundFirst) {
    std::mt19937 rng(7);
    const std::vector<int32_t> seq = RandomCodeword(rng, 20, 16);
    std::vector<int32_t> damaged = seq;
    damaged.back() = (damaged.back() + 1) % 929;
    damaged.front() = (damaged.front() + 1) % 929;
    Decoded d = Decode(damaged, 16);
    EXPECT_EQ(d.result, 2);
    EXPECT_EQ(d.out, seq);
}

TEST(RsDecode, CorrectsUpToHalfTheCheckCodewordsLessOne) {
    std::mt19937 rng(11);
    for (int level = 1; level <= 7; ++level) {
        // Levels 1 to 7 have 4, 8, ... 256 check codewords. Two are reserved for the final check,
        // so e / 2 - 1 errors can be corrected: 1 at level 1, 127 at level 7. One error more must
        // give -1.
        const int e = 2 << level;
        const std::vector<int32_t> seq = RandomCodeword(rng, 40, e);
        for (int errors : {1, e / 2 - 1}) {
            Decoded d = Decode(Damage(seq, errors, rng), e);
            EXPECT_EQ(d.result, errors) << "level " << level;
            EXPECT_EQ(d.out, seq) << "level " << level;
        }
        EXPECT_EQ(Decode(Damage(seq, e / 2, rng), e).result, -1) << "level " << level;
    }
}

TEST(RsDecode, LevelEightCorrects255ErrorsAndRejects256) {
    std::mt19937 rng(8);
    // 416 data and 512 check codewords fill the longest sequence of 928. Correcting 255 errors
    // needs a 255 x 255 system, the largest the solver's arrays hold.
    const std::vector<int32_t> seq = RandomCodeword(rng, 928 - 512, 512);
    Decoded d = Decode(Damage(seq, 255, rng), 512);
    EXPECT_EQ(d.result, 255);
    EXPECT_EQ(d.out, seq);
    EXPECT_EQ(Decode(Damage(seq, 256, rng), 512).result, -1);
}

TEST(RsDecode, LongestSequenceCorrectsItsFirstCodeword) {
    std::mt19937 rng(928);
    // The longest sequence uses all 928 distinct powers of 3. The damaged codeword has the last of
    // them, 3^927, so the search has to run to the very end to find it.
    const std::vector<int32_t> seq = RandomCodeword(rng, 928 - 8, 8);
    std::vector<int32_t> damaged = seq;
    damaged[0] = (damaged[0] + 3) % 929;  // position 927
    Decoded d = Decode(damaged, 8);
    EXPECT_EQ(d.result, 1);
    EXPECT_EQ(d.out, seq);
}

TEST(RsDecode, RejectsWhatItCannotRepresent) {
    std::vector<int32_t> seq(929, 0);  // position 928 would share 3^0 with position 0
    std::vector<int32_t> out(929, 0);
    EXPECT_EQ(RsDecode(seq.data(), 929, 4, out.data()), -1);
    EXPECT_EQ(RsDecode(seq.data(), 0, 4, out.data()), -1);
    EXPECT_EQ(RsDecode(seq.data(), 10, 0, out.data()), -1);
    EXPECT_EQ(RsDecode(seq.data(), 10, 513, out.data()), -1);
    EXPECT_EQ(RsDecode(nullptr, 10, 4, out.data()), -1);
    EXPECT_EQ(RsDecode(seq.data(), 10, 4, nullptr), -1);
    // Both limits are inclusive: 928 codewords and 512 check codewords are accepted. All zeros is
    // a valid sequence at any level, hence the result 0.
    EXPECT_EQ(RsDecode(seq.data(), 928, 512, out.data()), 0);
}

TEST(RsDecode, ThreadsGetTheSingleThreadResults) {
    std::mt19937 rng(4);
    struct Job {
        std::vector<int32_t> input;
        int ecCount;
        Decoded expected;
    };
    std::vector<Job> jobs;
    for (int level = 1; level <= 6; ++level) {
        const int e = 2 << level;
        const std::vector<int32_t> seq = RandomCodeword(rng, 60, e);
        // No error, as many as can be corrected, and two more than that, so the threads mix the
        // clean, the correcting and the rejecting path.
        for (int errors : {0, e / 2 - 1, e / 2 + 1}) {
            Job job{Damage(seq, errors, rng), e, {}};
            // Computed before any thread starts. The threads then just read jobs, so the list
            // needs no lock.
            job.expected = Decode(job.input, e);
            jobs.push_back(job);
        }
    }
    // One counter per thread: thread t writes to entry t alone, and the total is looked at after
    // all threads have joined.
    std::vector<int> mismatches(4, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // t is captured by value because the loop goes on changing it while the thread runs. The
        // rest is captured by reference and outlives the threads thanks to the joins below.
        threads.emplace_back([&, t] {
            for (int round = 0; round < 10; ++round)
                for (size_t j = 0; j < jobs.size(); ++j) {
                    // The offset makes the threads start on different jobs: 0, 5, 10 and 15 of 18,
                    // which are levels 1, 2, 4 and 6. Decodes of different sizes thus overlap,
                    // which would expose a work area shared between threads.
                    const Job &job = jobs[(j + t * 5) % jobs.size()];
                    Decoded d = Decode(job.input, job.ecCount);
                    if (d.result != job.expected.result || d.out != job.expected.out) ++mismatches[t];
                }
        });
    }
    for (std::thread &th : threads) th.join();
    EXPECT_EQ(mismatches, std::vector<int>(4, 0));
}

namespace {

// Elimination written out plainly, dividing by the pivot for every entry and
// walking each row from right to left: the solver must match it exactly,
// also in where it finds a zero pivot.
int32_t PlainSolve(int32_t m, std::vector<std::vector<int32_t>> A, std::vector<int32_t> b, std::vector<int32_t> &x) {
    for (int32_t k = 1; k <= m; ++k) {
        // The pivot is the largest value in column k at or below row k; the strict comparison
        // keeps the upper row on a tie. If the largest is 0, the whole rest of the column is 0.
        int32_t pivot = k;
        for (int32_t r = k + 1; r <= m; ++r)
            if (A[r][k] > A[pivot][k]) pivot = r;
        for (int32_t j = k; j <= m; ++j) std::swap(A[pivot][j], A[k][j]);
        std::swap(b[pivot], b[k]);
        for (int32_t i = k + 1; i <= m; ++i) {
            // Tested inside the row loop, so the last column, which has no rows below it, gets
            // past elimination with a zero pivot and is caught in the back substitution instead.
            if (A[k][k] == 0) return 0;
            // Has to come before the row update, which clears the factor A[i][k]. Adding 929 keeps
            // the difference from going negative before the remainder is taken.
            b[i] = (b[i] - GfMul(GfDiv(b[k], A[k][k]), A[i][k]) + 929) % 929;
            // Right to left, because A[i][k] is the factor for the whole row and becomes 0 at j =
            // k. Going left to right would clear it first and leave the other entries unreduced.
            for (int32_t j = m; j >= k; --j) A[i][j] = (A[i][j] - GfMul(GfDiv(A[k][j], A[k][k]), A[i][k]) + 929) % 929;
        }
    }
    // Unknowns are filled in from m down. A zero pivot at k returns with x[k + 1] to x[m] already
    // written, while a failure during elimination leaves x untouched.
    for (int32_t k = m; k >= 1; --k) {
        int32_t s = 0;
        for (int32_t j = k + 1; j <= m; ++j) s = (s + GfMul(A[k][j], x[j])) % 929;
        if (A[k][k] == 0) return 0;
        // The dividend can reach 929 + 929 = 1858 when b still holds an unreduced 929; GfDiv takes
        // such values as residues.
        x[k] = GfDiv(b[k] - s + 929, A[k][k]);
    }
    return 1;
}

}  // namespace

TEST(LinearSolver, MatchesPlainEliminationExactly) {
    std::mt19937 rng(929);
    static int32_t A[256][256];
    for (int trial = 0; trial < 300; ++trial) {
        const int32_t m = 1 + static_cast<int32_t>(rng() % 12);
        std::vector<std::vector<int32_t>> a(m + 1, std::vector<int32_t>(m + 1, 0));
        std::vector<int32_t> b(m + 1, 0);
        for (int32_t r = 1; r <= m; ++r) {
            // In one trial out of three about half of the entries are 0, which brings up zero
            // pivot candidates and row exchanges that plain random values seldom produce.
            for (int32_t c = 1; c <= m; ++c) a[r][c] = trial % 3 == 0 && rng() % 2 ? 0 : static_cast<int32_t>(rng() % 929);
            b[r] = 1 + static_cast<int32_t>(rng() % 929);  // 929 stands for 0
        }
        // A copy of row 1 in the last row makes the matrix singular whatever the other rows hold.
        // With m = 1 the copy would change nothing.
        if (trial % 4 == 1 && m > 1) a[m] = a[1];  // singular
        // Entries beyond m keep values from earlier, larger trials, so a solver that read outside
        // its m x m part would disagree with the plain one.
        for (int32_t r = 1; r <= m; ++r)
            for (int32_t c = 1; c <= m; ++c) A[r][c] = a[r][c];
        // The solver works on bb so that b reaches PlainSolve unchanged.
        std::vector<int32_t> bb = b, x(m + 1, 0), expected(m + 1, 0);
        const int32_t got = SolveMod929(m, A, bb.data(), x.data());
        ASSERT_EQ(got, PlainSolve(m, a, b, expected)) << "trial " << trial;
        // Compared after failed solves too: the unknowns written before the zero pivot was met
        // have to agree as well.
        ASSERT_EQ(x, expected) << "trial " << trial;
    }
}

namespace {

// The whole decoder written out plainly: every trial size from t down,
// every solve by plain elimination.
Decoded PlainDecode(const std::vector<int32_t> &codewords, int ecCount) {
    const int32_t n = static_cast<int32_t>(codewords.size());
    Decoded d{0, codewords};
    std::vector<int32_t> &out = d.out;
    // Reads out through the reference, so before the correction it evaluates the received sequence
    // and afterwards the corrected one. The final check depends on that.
    auto syndrome = [&](int32_t i) {
        int64_t acc = 0;
        for (int32_t k = 0; k < n; ++k) acc = (acc * Pow3[i] + out[k]) % 929;
        return static_cast<int32_t>(acc);
    };
    // The values at 3^1 to 3^c serve to locate and size errors; the two after them are kept for
    // the final check. With ecCount 5, c = 3 and t = 1. With ecCount 1, c = -1 and t = 0, so the
    // correction is skipped and the check uses 3^0 and 3^1.
    const int32_t c = ecCount - 2;
    const int32_t t = c / 2;
    std::vector<int32_t> S(std::max(c, 0) + 1, 0);
    for (int32_t i = 1; i <= c; ++i) S[i] = syndrome(i);
    // Entry (r, k) is S[r + k - 1]; for m = 2 the rows are S1, S2 and S2, S3. The highest index
    // used, 2m - 1, stays within c because m is at most c / 2.
    auto block = [&](int32_t m) {
        std::vector<std::vector<int32_t>> a(m + 1, std::vector<int32_t>(m + 1, 0));
        for (int32_t r = 1; r <= m; ++r)
            for (int32_t k = 1; k <= m; ++k) a[r][k] = S[r + k - 1];
        return a;
    };
    int32_t nu = t;
    // The largest size whose matrix is regular is taken as the number of errors. The right-hand
    // side and x do not matter here, just whether the solve succeeds. If all syndromes are 0, each
    // size is singular and nu ends at 0.
    for (; nu > 0; --nu) {
        std::vector<int32_t> x(nu + 1, 0);
        if (PlainSolve(nu, block(nu), S, x)) break;
    }
    if (nu > 0) {
        std::vector<int32_t> rhs(nu + 1, 0), locator(nu + 1, 0), pos(nu + 1, 0), val(nu + 1, 0);
        // The negated syndrome, in 1..929. For the example with 178 changed to 278, S1 = 100 * 3^6
        // = 438 and S2 = 438 * 729 = 655, so rhs is 929 - 655 = 274 and the locator 274 / 438 =
        // 200, which is -729.
        for (int32_t i = 1; i <= nu; ++i) rhs[i] = 929 - S[nu + i];
        PlainSolve(nu, block(nu), rhs, locator);
        int32_t found = 0;
        // Tests position i by evaluating the locator at 3^-i, written as Pow3[928 - i]. locator[1]
        // belongs to the highest power and the constant term is 1. If fewer than nu roots turn up,
        // the remaining pos entries stay 0 and the final check decides.
        for (int32_t i = 0; i < n && found < nu; ++i) {
            int32_t acc = 0;
            for (int32_t k = 1; k <= nu; ++k) acc = GfMul((acc + locator[k]) % 929, Pow3[928 - i]);
            if ((acc + 1) % 929 == 0) pos[++found] = i;
        }
        std::vector<std::vector<int32_t>> v(nu + 1, std::vector<int32_t>(nu + 1, 0));
        for (int32_t k = 1; k <= nu; ++k) {
            int32_t p = 1;
            // Row r holds the r-th powers of the error locators, built by repeated multiplication,
            // so that v * val = S. In the example 729 * val = 438 gives val = 100.
            for (int32_t r = 1; r <= nu; ++r) v[r][k] = p = GfMul(p, Pow3[pos[k]]);
        }
        PlainSolve(nu, v, S, val);
        // Positions count from the end, indices from the front: with n = 9, position 6 is index 2,
        // and 278 - 100 = 178.
        for (int32_t k = 1; k <= nu; ++k) out[n - 1 - pos[k]] = (out[n - 1 - pos[k]] - val[k] + 929) % 929;
    }
    // The two values held back decide. A miscounted or misplaced correction is rejected here,
    // though out keeps the altered codewords.
    d.result = syndrome(c + 1) != 0 || syndrome(c + 2) != 0 ? -1 : nu;
    return d;
}

}  // namespace

TEST(RsDecode, MatchesThePlainDecoderForAnyNumberOfErrors) {
    std::mt19937 rng(31);
    for (int ecCount : {1, 2, 3, 4, 5, 8, 9, 16, 32, 64}) {
        const std::vector<int32_t> seq = RandomCodeword(rng, 30, ecCount);
        // Runs well past the number of correctable errors, so no fixed result can be expected; the
        // two decoders must agree in the result and in the output, rejected sequences included.
        // The minimum keeps Damage within the sequence.
        for (int errors = 0; errors <= std::min<int>(ecCount + 2, static_cast<int>(seq.size())); ++errors) {
            for (int repeat = 0; repeat < 3; ++repeat) {
                const std::vector<int32_t> in = Damage(seq, errors, rng);
                const Decoded plain = PlainDecode(in, ecCount);
                const Decoded got = Decode(in, ecCount);
                ASSERT_EQ(got.result, plain.result) << ecCount << " check codewords, " << errors << " errors";
                ASSERT_EQ(got.out, plain.out) << ecCount << " check codewords, " << errors << " errors";
            }
        }
    }
}

// The decoder sets every part of its work area it reads: leftovers of
// earlier decodes (here random values written over the whole area) change
// nothing.
TEST(RsDecode, MatchesThePlainDecoderWhateverTheWorkAreaHeld) {
    std::mt19937 rng(77);
    // The area belongs to the calling thread, so it must be fetched on the thread that also
    // decodes.
    RsWorkArea *area = ThreadRsWorkArea();
    ASSERT_NE(area, nullptr);
    int32_t *words = reinterpret_cast<int32_t *>(area);
    const size_t count = sizeof(RsWorkArea) / sizeof(int32_t);
    for (int ecCount : {2, 4, 8, 16, 64}) {
        const std::vector<int32_t> seq = RandomCodeword(rng, 40, ecCount);
        for (int errors = 0; errors <= ecCount / 2 + 1; ++errors) {
            for (int repeat = 0; repeat < 2; ++repeat) {
                const std::vector<int32_t> in = Damage(seq, errors, rng);
                const Decoded plain = PlainDecode(in, ecCount);
                const int32_t fill = static_cast<int32_t>(rng() % 929);
                // Refilled before each decode with consecutive field values. They look like
                // plausible codewords or syndromes, so a stale read would lead to a wrong result
                // instead of an obvious one.
                for (size_t i = 0; i < count; ++i) words[i] = (fill + static_cast<int32_t>(i)) % 929;
                const Decoded got = Decode(in, ecCount);
                ASSERT_EQ(got.result, plain.result) << ecCount << " check codewords, " << errors << " errors";
                ASSERT_EQ(got.out, plain.out) << ecCount << " check codewords, " << errors << " errors";
            }
        }
    }
}

namespace {

// RsDecodeErasures on a copy.
Decoded DecodeErasures(const std::vector<int32_t> &codewords, int ecCount, const std::vector<int32_t> &erasures) {
    Decoded d{0, std::vector<int32_t>(codewords.size() + 1, -7)};
    // An empty erasure list may pass a null pointer along with the count 0, which the decoder has
    // to accept.
    d.result = RsDecodeErasures(codewords.data(), static_cast<int32_t>(codewords.size()), ecCount,
                                erasures.data(), static_cast<int32_t>(erasures.size()), d.out.data());
    d.out.resize(codewords.size());
    return d;
}

}  // namespace

TEST(RsDecodeErasures, ErrorsAndErasuresUpToCapacity) {
    // Erased codewords get rubbish (or a value outside the field); errors get
    // another value. e + 2t <= E - 2 corrects; one more fails.
    struct Case {
        const char *name;
        int dataCount;
        int ecCount;
        std::vector<int32_t> erasures;  // indices; negative: from the end (-1 is n - 1)
        int errors;                     // at random positions outside the erasures
        bool corrects;
    };
    const Case cases[] = {
        {"level 0: clean", 6, 2, {}, 0, true},
        {"level 0: one erasure is beyond", 6, 2, {3}, 0, false},
        {"level 0: one error is beyond", 6, 2, {}, 1, false},
        {"level 1: one error", 7, 4, {}, 1, true},
        {"level 1: two erasures", 7, 4, {2, 5}, 0, true},
        {"level 1: the first and the last codeword erased", 7, 4, {0, -1}, 0, true},
        {"level 1: three erasures are beyond", 7, 4, {1, 2, 3}, 0, false},
        {"level 1: an erasure and an error are beyond", 7, 4, {4}, 1, false},
        {"level 2: three errors", 20, 8, {}, 3, true},
        {"level 2: six erasures", 20, 8, {0, 1, 2, 9, 26, -1}, 0, true},
        {"level 2: four erasures and an error", 20, 8, {3, 4, 5, 6}, 1, true},
        {"level 2: two erasures and two errors", 20, 8, {0, -1}, 2, true},
        {"level 2: seven erasures are beyond", 20, 8, {0, 1, 2, 3, 4, 5, 6}, 0, false},
        {"level 2: four errors are beyond", 20, 8, {}, 4, false},
        {"level 2: five erasures and an error are beyond", 20, 8, {1, 3, 5, 7, 9}, 1, false},
        {"level 3: fourteen erasures", 30, 16, {0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, -1}, 0, true},
        {"level 3: eight erasures and three errors", 30, 16, {5, 6, 7, 8, 9, 10, 11, 12}, 3, true},
        {"level 3: eight erasures and four errors are beyond", 30, 16, {5, 6, 7, 8, 9, 10, 11, 12}, 4, false},
        {"any E: three check codewords, one erasure", 10, 3, {4}, 0, true},
        {"any E: five check codewords, one erasure and one error", 10, 5, {-1}, 1, true},
    };
    std::mt19937 rng(41);
    for (const Case &c : cases) {
        const std::vector<int32_t> seq = RandomCodeword(rng, c.dataCount, c.ecCount);
        const int n = static_cast<int>(seq.size());
        std::vector<int32_t> erasures;
        // Negative entries count from the end: with n = 28, -1 becomes 27.
        for (int32_t i : c.erasures) erasures.push_back(i < 0 ? n + i : i);
        for (int repeat = 0; repeat < 5; ++repeat) {
            std::vector<int32_t> damaged = seq;
            std::vector<int> free;
            // Errors are drawn from the indices that are not erased. An error on an erased
            // codeword would cost no capacity and spoil the case's count.
            for (int i = 0; i < n; ++i)
                if (std::find(erasures.begin(), erasures.end(), i) == erasures.end()) free.push_back(i);
            std::shuffle(free.begin(), free.end(), rng);
            for (int k = 0; k < c.errors; ++k) damaged[free[k]] = (damaged[free[k]] + 1 + rng() % 928) % 929;
            for (size_t k = 0; k < erasures.size(); ++k)
                damaged[erasures[k]] = k % 3 == 2 ? 5000 : static_cast<int32_t>(rng() % 929);
            const Decoded d = DecodeErasures(damaged, c.ecCount, erasures);
            if (c.corrects) {
                int changed = 0;
                // A random value put in an erased codeword can happen to be the right one. The
                // result counts codewords actually changed, so the expectation is counted from the
                // damage and not taken from the number of erasures.
                for (int i = 0; i < n; ++i) changed += damaged[i] != seq[i];
                EXPECT_EQ(d.result, changed) << c.name;
                EXPECT_EQ(d.out, seq) << c.name;
            } else {
                EXPECT_EQ(d.result, -1) << c.name;
            }
        }
    }
}

TEST(RsDecodeErasures, LongestSequenceAtLevelEight) {
    // 928 codewords, 512 check codewords: 510 erasures; 254 erasures and 128
    // errors; 255 errors; one more of each fails.
    std::mt19937 rng(512);
    const std::vector<int32_t> seq = RandomCodeword(rng, 928 - 512, 512);
    struct Case {
        int erasures, errors;
        bool corrects;
    };
    const Case cases[] = {{510, 0, true}, {254, 128, true}, {0, 255, true}, {511, 0, false}, {254, 129, false},
                          {0, 256, false}};
    for (const Case &c : cases) {
        std::vector<int32_t> index(928);
        for (int i = 0; i < 928; ++i) index[i] = i;
        std::shuffle(index.begin(), index.end(), rng);
        std::vector<int32_t> damaged = seq;
        // The first indices of the shuffle are erased and the next ones become errors, so the two
        // sets cannot overlap. All of them are shifted by a nonzero amount, which makes the
        // expected result exactly erasures + errors.
        std::vector<int32_t> erasures(index.begin(), index.begin() + c.erasures);
        for (int i = 0; i < c.erasures + c.errors; ++i) damaged[index[i]] = (damaged[index[i]] + 1 + rng() % 928) % 929;
        const Decoded d = DecodeErasures(damaged, 512, erasures);
        if (c.corrects) {
            EXPECT_EQ(d.result, c.erasures + c.errors) << c.erasures << " erasures, " << c.errors << " errors";
            EXPECT_EQ(d.out, seq);
        } else {
            EXPECT_EQ(d.result, -1) << c.erasures << " erasures, " << c.errors << " errors";
        }
    }
}

TEST(RsDecodeErasures, RepeatedErasuresCountOnceAndBadInputIsRejected) {
    std::mt19937 rng(3);
    const std::vector<int32_t> seq = RandomCodeword(rng, 10, 4);  // 14 codewords, 2 erasures at most
    std::vector<int32_t> damaged = seq;
    damaged[3] = 0, damaged[13] = 1;
    // Five entries name two distinct codewords, which is just the capacity of 4 - 2. Counted with
    // repeats they would exceed it and the call would fail.
    const Decoded twice = DecodeErasures(damaged, 4, {3, 13, 3, 13, 13});
    EXPECT_EQ(twice.out, seq);
    EXPECT_EQ(twice.result, (seq[3] != 0) + (seq[13] != 1));

    std::vector<int32_t> out(14, 0);
    const int32_t one[] = {2};
    // The sequence has 14 codewords, so 14 is the first index outside it.
    const int32_t outside[] = {14};
    const int32_t negative[] = {-1};
    EXPECT_EQ(RsDecodeErasures(seq.data(), 14, 4, outside, 1, out.data()), -1);
    EXPECT_EQ(RsDecodeErasures(seq.data(), 14, 4, negative, 1, out.data()), -1);
    EXPECT_EQ(RsDecodeErasures(seq.data(), 14, 4, nullptr, 1, out.data()), -1);
    EXPECT_EQ(RsDecodeErasures(seq.data(), 14, 4, one, -1, out.data()), -1);
    // One check codeword is refused here, whereas RsDecode accepts it.
    EXPECT_EQ(RsDecodeErasures(seq.data(), 14, 1, nullptr, 0, out.data()), -1);
    EXPECT_EQ(RsDecodeErasures(seq.data(), 14, 513, nullptr, 0, out.data()), -1);
    EXPECT_EQ(RsDecodeErasures(seq.data(), 0, 4, nullptr, 0, out.data()), -1);
    EXPECT_EQ(RsDecodeErasures(nullptr, 14, 4, nullptr, 0, out.data()), -1);
    EXPECT_EQ(RsDecodeErasures(seq.data(), 14, 4, nullptr, 0, nullptr), -1);
    std::vector<int32_t> big(929, 0), bigOut(929, 0);
    EXPECT_EQ(RsDecodeErasures(big.data(), 929, 4, nullptr, 0, bigOut.data()), -1);
    EXPECT_EQ(RsDecodeErasures(big.data(), 928, 512, nullptr, 0, bigOut.data()), 0);
    // A value outside the field that is not erased.
    damaged = seq;
    // 929 acts as 0 in the field arithmetic, but as an input codeword it is rejected unless its
    // own index is erased. Once erased, its value does not matter and it counts as one correction.
    damaged[5] = 929;
    EXPECT_EQ(RsDecodeErasures(damaged.data(), 14, 4, nullptr, 0, out.data()), -1);
    EXPECT_EQ(RsDecodeErasures(damaged.data(), 14, 4, one, 1, out.data()), -1);  // 929 at 5, erasure at 2
    const int32_t five[] = {5};
    EXPECT_EQ(RsDecodeErasures(damaged.data(), 14, 4, five, 1, out.data()), 1);
    EXPECT_EQ(out, seq);
}

TEST(RsDecodeErasures, AgreesWithRsDecodeWithoutErasures) {
    // Without erasures both correct up to (E - 2) / 2 errors and give the
    // same sequence; beyond, neither may return a wrong sequence as correct.
    std::mt19937 rng(77);
    for (int ecCount : {2, 4, 8, 16, 32, 64}) {
        const std::vector<int32_t> seq = RandomCodeword(rng, 40, ecCount);
        for (int errors = 0; errors <= ecCount / 2 + 1; ++errors) {
            const std::vector<int32_t> in = Damage(seq, errors, rng);
            const Decoded old = Decode(in, ecCount);
            const Decoded got = DecodeErasures(in, ecCount, {});
            // The same bound as e + 2t <= E - 2 with e = 0: for 8 check codewords up to three
            // errors, for 2 none.
            if (2 * errors <= ecCount - 2) {
                EXPECT_EQ(got.result, errors) << ecCount << ", " << errors;
                EXPECT_EQ(got.out, seq);
                EXPECT_EQ(old.out, seq);
            } else {
                EXPECT_EQ(got.result, -1) << ecCount << ", " << errors;
            }
        }
    }
}

TEST(RsDecodeErasures, SyndromesKeptFromAnEarlierSequenceNeverStandInForAnother) {
    // The thread keeps the syndromes of its last sequence behind the values
    // of that sequence's length and level. Calls of other lengths and levels
    // (one that fails after marking its erasures, over where a shorter one's
    // syndromes lie), repeats with other erasures and sequences that match
    // what such a call left there: each result is the one a fresh thread,
    // with nothing kept, gives.
    struct Call {
        std::vector<int32_t> in;
        int ecCount;
        std::vector<int32_t> erasures;
    };
    std::mt19937 rng(929);
    std::vector<Call> calls;
    // A long sequence first, so that the area has room for the long ones below.
    calls.push_back({RandomCodeword(rng, 396, 4), 4, {}});
    const std::vector<int32_t> shortSeq = RandomCodeword(rng, 16, 4);
    calls.push_back({Damage(shortSeq, 1, rng), 4, {}});
    // 400 codewords, three erasures at level 1: more than it can correct, so
    // it fails once its marks (1 at 45..47, 0 elsewhere) are written where the
    // short sequence's syndromes and codewords were kept.
    calls.push_back({RandomCodeword(rng, 396, 4), 4, {45, 46, 47}});
    // A short sequence equal to those marks.
    std::vector<int32_t> marks(20, 0);
    marks[0] = marks[1] = marks[2] = 1;
    calls.push_back({marks, 4, {}});
    for (int k = 0; k < 60; ++k) {
        const int ecCount = 2 << (rng() % 5);
        const int data = 3 + static_cast<int>(rng() % 60);
        const std::vector<int32_t> seq = RandomCodeword(rng, data, ecCount);
        // Reaches one more than can be corrected without erasures, so the calls mix successes and
        // failures.
        const int errors = static_cast<int>(rng() % (ecCount / 2 + 1));
        const std::vector<int32_t> in = Damage(seq, errors, rng);
        std::vector<int32_t> erasures;
        // Up to two erasures at random indices, which may coincide with each other or with an
        // error.
        for (int e = static_cast<int>(rng() % 3); e > 0; --e) erasures.push_back(static_cast<int32_t>(rng() % in.size()));
        calls.push_back({in, ecCount, erasures});
        calls.push_back({in, ecCount, {}});  // the same sequence again
    }
    for (size_t i = 0; i < calls.size(); ++i) {
        const Call &c = calls[i];
        // All calls run on this one thread in list order, so what a call leaves behind meets the
        // next one. Reordering the list would lose the sequence built above.
        const Decoded here = DecodeErasures(c.in, c.ecCount, c.erasures);
        Decoded fresh;
        // A new thread starts with its own thread-local state. The join comes before the
        // comparison, so fresh is complete when it is read.
        std::thread([&] { fresh = DecodeErasures(c.in, c.ecCount, c.erasures); }).join();
        ASSERT_EQ(here.result, fresh.result) << "call " << i;
        ASSERT_EQ(here.out, fresh.out) << "call " << i;
    }
}
