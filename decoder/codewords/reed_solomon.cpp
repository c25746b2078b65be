// Reed-Solomon error correction over GF(929), the integers modulo 929 with 3
// as primitive element. A sequence of n codewords is a polynomial whose first
// codeword is the coefficient of x^(n-1); with E error-correction codewords a
// clean sequence vanishes at 3^1 .. 3^E.
//
// The decoder solves the syndrome equations for the error locator by Gaussian
// elimination, lowering the assumed number of errors until the syndrome matrix
// is regular, finds the error positions by trying every position, and gets
// the error values from a second linear system. Only E - 2 syndromes are used
// for correction; the last two are held back and must vanish after it, which
// rejects most miscorrections (at most E/2 - 1 errors are corrected).
//
// Every thread has its own work area, so decodes on different threads never
// meet; a decode sets every part of it that it reads, and a sequence whose
// syndromes all vanish is checked without touching the matrices.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

#include "codewords/codewords.h"
#include "support/work_memory.h"

namespace {

// The calling thread's area of type T (a plain record), made (not cleared)
// on its first use and released when the thread ends; null when it cannot be
// made. The thread's areas come from malloc, as its work blocks do.
template <typename T>
T *ThreadArea() {
    static_assert(std::is_trivially_destructible_v<T>);
    static thread_local T *area = nullptr;
    if (area == nullptr) {
        if (void *room = std::malloc(sizeof(T))) area = new (room) T;
        auto release = [] {
            std::free(area);
            area = nullptr;
        };
        if (area != nullptr && !ReleaseAtThreadEnd(release)) release();
    }
    return area;
}

constexpr int32_t kPrime = 929;

// a mod 929 in 0..928 for any a.
constexpr int32_t Reduce(int64_t a) {
    int64_t r = a % kPrime;
    return static_cast<int32_t>(r < 0 ? r + kPrime : r);
}

constexpr std::array<int32_t, 929> BuildPow3() {
    std::array<int32_t, 929> p{};
    p[0] = 1;
    for (int i = 1; i < 929; ++i) p[i] = Reduce(static_cast<int64_t>(p[i - 1]) * 3);
    return p;
}

constexpr std::array<int32_t, 929> BuildInv(const std::array<int32_t, 929> &pow3) {
    // log[v]: the first j with 3^j = v (3 has order 928, so j < 928).
    std::array<int32_t, 929> log{};
    for (int v = 0; v < 929; ++v) log[v] = -1;
    for (int j = 0; j < 929; ++j)
        if (log[pow3[j]] < 0) log[pow3[j]] = j;
    std::array<int32_t, 929> inv{};
    inv[0] = -1;
    for (int v = 1; v < 929; ++v) inv[v] = pow3[928 - log[v]];
    return inv;
}

}  // namespace

constinit const std::array<int32_t, 929> Pow3 = BuildPow3();
constinit const std::array<int32_t, 929> Inv = BuildInv(BuildPow3());

namespace {

// Copies the top-left m x m block (indices from 1).
void CopyBlock(const int32_t (*from)[256], int32_t (*to)[256], int32_t m) {
    for (int32_t r = 1; r <= m; ++r) std::memcpy(&to[r][1], &from[r][1], static_cast<size_t>(m) * sizeof(int32_t));
}

// The rank of the m x m block of field elements A (indices from 1); A is
// overwritten.
int32_t Rank(int32_t m, int32_t (*A)[256]) {
    int32_t rank = 0;
    for (int32_t col = 1; col <= m && rank < m; ++col) {
        int32_t pivot = rank + 1;
        while (pivot <= m && A[pivot][col] == 0) ++pivot;
        if (pivot > m) continue;
        const int32_t top = rank + 1;
        if (pivot != top)
            for (int32_t j = col; j <= m; ++j) std::swap(A[pivot][j], A[top][j]);
        const int32_t inverse = Inv[A[top][col]];
        for (int32_t i = top + 1; i <= m; ++i) {
            if (A[i][col] == 0) continue;
            const int32_t f = A[i][col] * inverse % kPrime;
            for (int32_t j = col; j <= m; ++j) A[i][j] = (A[i][j] + kPrime * kPrime - A[top][j] * f) % kPrime;
        }
        rank = top;
    }
    return rank;
}

}  // namespace

int32_t GfMul(int32_t a, int32_t b) {
    if (a == 0 || b == 0) return 0;
    return Reduce(static_cast<int64_t>(a) * b);
}

int32_t GfDiv(int32_t a, int32_t b) {
    const int32_t divisor = Reduce(b);
    if (divisor == 0) {
        std::fputs("\ndivide by 0\n", stderr);
        return 0;
    }
    if (a == 0) return 0;
    return Reduce(static_cast<int64_t>(a) * Inv[divisor]);
}

int32_t RsSyndrome(const int32_t *p, int32_t n, int32_t i) {
    if (p == nullptr || n <= 0) return 0;
    // 3 has order 928: 3^i = 3^(i mod 928) for every i.
    const int32_t x = Pow3[((i % 928) + 928) % 928];
    int32_t acc = 0;
    for (int32_t k = 0; k < n - 1; ++k) {
        const int32_t v = p[k];
        // (acc + v) mod 929, then times x: below 929 * 929, no overflow.
        const int32_t sum = v >= 0 && v < kPrime ? (acc + v >= kPrime ? acc + v - kPrime : acc + v)
                                                 : Reduce(static_cast<int64_t>(acc) + v);
        acc = sum * x % kPrime;
    }
    return Reduce(static_cast<int64_t>(acc) + p[n - 1]);
}

RsWorkArea *ThreadRsWorkArea() {
    // The area is large (about 790 KB), so each thread keeps it on the heap
    // rather than in thread-local storage that every thread of the host
    // process would carry. It is never cleared as a whole: the pages a small
    // symbol does not use are never touched.
    return ThreadArea<RsWorkArea>();
}

int32_t SolveMod929(int32_t m, int32_t (*A)[256], int32_t *b, int32_t *x) {
    if (m < 0 || m > 255) return 0;
    // Entries are field elements; anything else is taken modulo 929 first.
    for (int32_t r = 1; r <= m; ++r)
        for (int32_t j = 1; j <= m; ++j)
            if (A[r][j] < 0 || A[r][j] >= kPrime) A[r][j] = Reduce(A[r][j]);
    // Forward elimination. Row i loses (A[k][j] / A[k][k]) * A[i][k] in
    // column j; in the field that is A[k][j] * f with f = A[i][k] / A[k][k],
    // taken before the row changes.
    for (int32_t k = 1; k <= m; ++k) {
        int32_t pivot = k;
        for (int32_t r = k + 1; r <= m; ++r)
            if (A[r][k] > A[pivot][k]) pivot = r;
        if (pivot != k) {
            for (int32_t j = k; j <= m; ++j) std::swap(A[pivot][j], A[k][j]);
            std::swap(b[pivot], b[k]);
        }
        if (k == m) break;
        if (A[k][k] == 0) return 0;
        const int32_t *pivotRow = A[k];
        for (int32_t i = k + 1; i <= m; ++i) {
            const int32_t f = GfDiv(A[i][k], pivotRow[k]);
            b[i] = Reduce(static_cast<int64_t>(b[i]) - GfMul(b[k], f) + kPrime);
            if (f == 0) continue;  // the row keeps its values
            int32_t *row = A[i];
            // pivotRow[j] * f < 929 * 929: the sum stays positive.
            for (int32_t j = k; j <= m; ++j) row[j] = (row[j] + kPrime * kPrime - pivotRow[j] * f) % kPrime;
        }
    }
    // Back substitution.
    for (int32_t k = m; k >= 1; --k) {
        int32_t s = 0;
        for (int32_t j = k + 1; j <= m; ++j) s = Reduce(static_cast<int64_t>(s) + GfMul(A[k][j], x[j]));
        if (A[k][k] == 0) return 0;
        x[k] = GfDiv(Reduce(static_cast<int64_t>(b[k]) - s + kPrime), A[k][k]);
    }
    return 1;
}

int32_t FindErrorPositions(int32_t nu, int32_t n) {
    RsWorkArea *w = ThreadRsWorkArea();
    if (w == nullptr || nu < 0 || nu > 255) return 0;
    const int32_t last = n < kMaxRsCodewords ? n : kMaxRsCodewords;
    int32_t found = 0;
    for (int32_t i = 0; i < last && found < nu; ++i) {
        const int32_t y = Pow3[928 - i];  // 3^(-i)
        int32_t acc = 0;
        for (int32_t k = 1; k <= nu; ++k) acc = GfMul(Reduce(static_cast<int64_t>(acc) + w->Locator[k]), y);
        if (Reduce(static_cast<int64_t>(acc) + 1) == 0) w->ErrPos[++found] = i;
    }
    return found;
}

void BuildValueMatrix(int32_t nu) {
    RsWorkArea *w = ThreadRsWorkArea();
    if (w == nullptr || nu < 0 || nu > 255) return;
    for (int32_t k = 1; k <= nu; ++k) w->PowTmp[k] = 1;
    for (int32_t r = 1; r <= nu; ++r) {
        for (int32_t k = 1; k <= nu; ++k) {
            w->PowTmp[k] = GfMul(w->PowTmp[k], Pow3[((w->ErrPos[k] % 928) + 928) % 928]);
            w->ValMatrix[r][k] = w->PowTmp[k];
        }
    }
}

int32_t RsDecode(const int32_t *codewords, int32_t n, int32_t ecCount, int32_t *out) {
    if (codewords == nullptr || out == nullptr) return -1;
    if (n < 1 || n > kMaxRsCodewords || ecCount < 1 || ecCount > kMaxEcCodewords) return -1;
    RsWorkArea *w = ThreadRsWorkArea();
    if (w == nullptr) {
        ReportAllocationFailure();
        return -1;
    }
    std::memmove(out, codewords, static_cast<size_t>(n) * sizeof *out);

    // Only the parts of the area this decode reads are set: nothing is
    // cleared as a whole, so a small symbol touches a few pages of it.
    const int32_t c = ecCount - 2;
    bool clean = true;
    for (int32_t i = 1; i <= c; ++i) {
        w->S[i] = RsSyndrome(out, n, i);
        if (w->S[i] != 0) clean = false;
    }
    // A clean sequence needs no correction: only the two held-back
    // syndromes decide.
    if (clean) return RsSyndrome(out, n, c + 1) != 0 || RsSyndrome(out, n, c + 2) != 0 ? -1 : 0;

    const int32_t t = c / 2;
    for (int32_t r = 1; r <= t; ++r)
        for (int32_t k = 1; k <= t; ++k) w->SynMatrix[r][k] = w->S[r + k - 1];

    // The largest number of errors whose syndrome matrix is regular: trial
    // solves from t down. A trial fails exactly when its block is singular,
    // so sizes known to be singular are passed over without changing the
    // outcome: blocks whose first column S[1..nu] is all zero, and, once the
    // full t x t trial has failed, blocks larger than the rank of the t x t
    // matrix (each is part of it).
    int32_t firstNonZero = 1;
    while (firstNonZero <= t && w->S[firstNonZero] == 0) ++firstNonZero;
    int32_t nu = t;
    while (nu >= firstNonZero) {
        CopyBlock(w->SynMatrix, w->TrialMatrix, nu);
        std::memcpy(&w->SCopy[1], &w->S[1], static_cast<size_t>(c) * sizeof(int32_t));
        if (SolveMod929(nu, w->TrialMatrix, w->SCopy, w->Locator) != 0) break;
        if (nu == t) {
            CopyBlock(w->SynMatrix, w->TrialMatrix, t);
            const int32_t rank = Rank(t, w->TrialMatrix);
            nu = rank < t ? rank : t - 1;
        } else {
            --nu;
        }
    }
    if (nu < firstNonZero) nu = 0;

    if (nu > 0) {
        for (int32_t i = 1; i <= nu; ++i) w->Rhs[i] = kPrime - w->S[nu + i];
        SolveMod929(nu, w->SynMatrix, w->Rhs, w->Locator);
        // Positions not found stay 0, and values a singular system leaves
        // unsolved stay 0; the check below decides.
        std::fill_n(&w->ErrPos[1], nu, 0);
        std::fill_n(&w->ErrVal[1], nu, 0);
        FindErrorPositions(nu, n);
        BuildValueMatrix(nu);
        SolveMod929(nu, w->ValMatrix, w->S, w->ErrVal);
        for (int32_t k = 1; k <= nu; ++k) {
            int32_t &v = out[n - 1 - w->ErrPos[k]];
            v = Reduce(static_cast<int64_t>(v) - w->ErrVal[k] + kPrime);
        }
    }

    if (RsSyndrome(out, n, c + 1) != 0 || RsSyndrome(out, n, c + 2) != 0) return -1;
    return nu;
}

// --- Errors and erasures
//
// Codeword j of n sits at power p = n - 1 - j, with locator X = 3^p. The
// erasure locator G(x) = prod (1 - X x) over the erased positions starts the
// Berlekamp-Massey iteration over the first E - 2 syndromes, which grows it
// into the errata locator L(x) (erasures and errors). Its roots are searched
// among the n positions (Chien search); their number must equal its degree.
// The values come from Forney's formula with the evaluator
// O(x) = S(x) L(x) mod x^(E-2), and the corrected sequence must vanish at all
// E powers 3^1 .. 3^E: the last two syndromes, unused for the correction,
// reject most miscorrections. Capacity: e + 2t <= E - 2.

namespace {

// The calling thread's work area for RsDecodeErasures, with the syndromes
// of the last sequence they were computed for (the cache): held on the heap
// (not in thread-local storage, whose block is allocated and cleared whole
// on the thread's first call), made on the thread's first correction and
// grown to the largest one's need (about 22 KB at most), released when the
// thread ends. It is never cleared as a whole: each decode sets what it
// reads. A call's layout follows from n and E alone: its values first, then
// the cache's E + 1 syndromes and n codewords, so that a short sequence
// touches one page or two, and a cache left by a sequence of the same n and
// E lies where the call looks for it.
struct ErasureArea {
    int32_t n = 0;  // the cache's sequence; 0 when there is none
    int32_t ecCount = 0;
    std::size_t capacity = 0;  // values
    int32_t *values = nullptr;
};

thread_local ErasureArea tErasure;

void ReleaseErasureArea() {
    std::free(tErasure.values);
    tErasure = ErasureArea{};
}

// Room for count values, the cache behind them included; null when it
// cannot be had (the thread's area then stays as it was).
ErasureArea *ErasureWorkArea(std::size_t count) {
    constexpr std::size_t kMostValues = static_cast<std::size_t>(kMaxRsCodewords) + (kMaxEcCodewords + 1) +
                                        5 * (kMaxEcCodewords - 1) + (kMaxEcCodewords + 1) + kMaxRsCodewords;
    if (count > kMostValues) return nullptr;
    ErasureArea &area = tErasure;
    if (count <= area.capacity) return &area;
    // Grown in steps of 2 KB, up to what the largest symbol needs.
    const std::size_t capacity = std::min(kMostValues, (count + 511) / 512 * 512);
    auto *values = static_cast<int32_t *>(std::malloc(capacity * sizeof(int32_t)));
    if (values == nullptr) return nullptr;
    const bool first = area.values == nullptr;
    std::free(area.values);
    area.values = values;
    area.capacity = capacity;
    area.n = 0;
    if (first && !ReleaseAtThreadEnd(ReleaseErasureArea)) {
        ReleaseErasureArea();
        return nullptr;
    }
    return &area;
}

inline int32_t MulMod(int32_t a, int32_t b) { return a * b % kPrime; }
inline int32_t SubMod(int32_t a, int32_t b) { return a >= b ? a - b : a - b + kPrime; }

// p(x) = sum p[k] x^k, k = 0..degree, at x.
int32_t EvaluateLow(const int32_t *p, int32_t degree, int32_t x) {
    int32_t acc = 0;
    for (int32_t k = degree; k >= 0; --k) {
        acc = MulMod(acc, x) + p[k];
        if (acc >= kPrime) acc -= kPrime;
    }
    return acc;
}

// The errata of a sequence whose syndromes are not all zero: the erasure
// locator, Berlekamp-Massey over the remaining syndromes, the roots among the
// n positions and Forney's values, added to out, with S kept as the
// syndromes of the corrected sequence. False when the errata cannot be
// placed. Apart from RsDecodeErasures, so that a call on clean sequences
// does not reach its code.
__attribute__((noinline)) bool CorrectErrata(int32_t n, int32_t ecCount, int32_t e, int32_t *mark, int32_t *S,
                                             int32_t *lambda, int32_t *prev, int32_t *next, int32_t *omega,
                                             int32_t *roots, int32_t *out) {
    const int32_t c = ecCount - 2;
    // Erasure locator.
    for (int32_t k = 0; k <= c; ++k) lambda[k] = 0;
    lambda[0] = 1;
    int32_t degree = 0;
    for (int32_t j = 0; j < n; ++j) {
        if (mark[j] == 0) continue;
        const int32_t x = Pow3[n - 1 - j];
        // lambda *= (1 - x X)
        for (int32_t k = degree + 1; k >= 1; --k) lambda[k] = SubMod(lambda[k], MulMod(x, lambda[k - 1]));
        ++degree;
    }
    // Berlekamp-Massey from the erasure locator over S[e + 1 .. c].
    // lambda and prev are zero above lambdaTop and prevTop.
    for (int32_t k = 0; k <= c; ++k) prev[k] = lambda[k];
    int32_t length = e;
    int32_t lambdaTop = e;
    int32_t prevTop = e;
    for (int32_t r = e + 1; r <= c; ++r) {
        int32_t delta = 0;
        for (int32_t k = 0; k <= lambdaTop && k < r; ++k) delta = (delta + MulMod(lambda[k], S[r - k])) % kPrime;
        // prev <- x prev
        prevTop = std::min(prevTop + 1, c);
        for (int32_t k = prevTop; k >= 1; --k) prev[k] = prev[k - 1];
        prev[0] = 0;
        if (delta == 0) continue;
        const int32_t nextTop = std::max(lambdaTop, prevTop);
        for (int32_t k = 0; k <= nextTop; ++k) next[k] = SubMod(lambda[k], MulMod(delta, prev[k]));
        if (2 * length <= r - 1 + e) {
            const int32_t inverse = Inv[delta];
            for (int32_t k = 0; k <= nextTop; ++k) prev[k] = MulMod(lambda[k], inverse);
            prevTop = lambdaTop;
            length = r + e - length;
        }
        for (int32_t k = 0; k <= nextTop; ++k) lambda[k] = next[k];
        lambdaTop = nextTop;
    }
    degree = c;
    while (degree > 0 && lambda[degree] == 0) --degree;
    // More errata than the syndromes can place.
    if (degree != length || 2 * length - e > c) return false;

    // Roots among the n positions: X^-1 = 3^(928 - p).
    int32_t found = 0;
    for (int32_t p = 0; p < n && found <= degree; ++p) {
        if (EvaluateLow(lambda, degree, Pow3[(928 - p) % 928]) == 0) {
            if (found == degree) return false;
            roots[found++] = p;
        }
    }
    if (found != degree) return false;
    // Every erasure must be among them.
    for (int32_t k = 0; k < found; ++k) mark[n - 1 - roots[k]] = 2;
    for (int32_t j = 0; j < n; ++j)
        if (mark[j] == 1) return false;

    // Evaluator O = S(x) lambda(x) mod x^c with S(x) = sum S[i + 1] x^i.
    for (int32_t i = 0; i < c; ++i) {
        int32_t acc = 0;
        for (int32_t k = 0; k <= i && k <= degree; ++k) acc = (acc + MulMod(lambda[k], S[i + 1 - k])) % kPrime;
        omega[i] = acc;
    }
    // Formal derivative into next.
    for (int32_t k = 1; k <= degree; ++k) next[k - 1] = MulMod(lambda[k], k % kPrime);
    for (int32_t k = 0; k < found; ++k) {
        const int32_t p = roots[k];
        const int32_t xInverse = Pow3[(928 - p) % 928];
        const int32_t denominator = EvaluateLow(next, degree - 1, xInverse);
        if (denominator == 0) return false;
        const int32_t value = MulMod(EvaluateLow(omega, c - 1, xInverse), Inv[denominator]);
        // error = -O / L'; corrected = received - error = received + O / L'.
        int32_t &v = out[n - 1 - p];
        v += value;
        if (v >= kPrime) v -= kPrime;
        // The syndromes of the corrected sequence: adding value at X
        // adds value * X^i to S[i].
        const int32_t x = Pow3[p];
        int32_t term = value;
        for (int32_t i = 1; i <= ecCount; ++i) {
            term = MulMod(term, x);
            S[i] += term;
            if (S[i] >= kPrime) S[i] -= kPrime;
        }
    }
    return true;
}

}  // namespace

int32_t RsDecodeErasures(const int32_t *codewords, int32_t n, int32_t ecCount, const int32_t *erasures,
                         int32_t erasureCount, int32_t *out) {
    if (codewords == nullptr || out == nullptr) return -1;
    if (n < 1 || n > kMaxRsCodewords || ecCount < 2 || ecCount > kMaxEcCodewords) return -1;
    if (erasureCount < 0 || (erasureCount > 0 && erasures == nullptr)) return -1;
    const int32_t c = ecCount - 2;  // syndromes used for the correction
    // Layout: mark[n], S[E + 1] (S[1..E]), locator, previous, next, evaluator ([c + 1]
    // each), roots[c + 1].
    const size_t polySize = static_cast<size_t>(c) + 1;
    const size_t count = static_cast<size_t>(n) + static_cast<size_t>(ecCount) + 1 + 5 * polySize;
    ErasureArea *area = ErasureWorkArea(count + static_cast<size_t>(ecCount) + 1 + static_cast<size_t>(n));
    if (area == nullptr) {
        ReportAllocationFailure();
        return -1;
    }
    int32_t *w = area->values;
    int32_t *cachedS = w + count;  // [1..E]
    int32_t *cachedSequence = cachedS + ecCount + 1;
    // The values of another n or E may lie over the cache: it is gone
    // before any of them is written.
    if (area->n != n || area->ecCount != ecCount) area->n = 0;
    int32_t *mark = w;
    int32_t *S = mark + n;
    int32_t *lambda = S + ecCount + 1;
    int32_t *prev = lambda + polySize;
    int32_t *next = prev + polySize;
    int32_t *omega = next + polySize;
    int32_t *roots = omega + polySize;

    // Erasures: in range, each counted once, at most c of them.
    for (int32_t j = 0; j < n; ++j) mark[j] = 0;
    int32_t e = 0;
    for (int32_t k = 0; k < erasureCount; ++k) {
        const int32_t j = erasures[k];
        if (j < 0 || j >= n) return -1;
        if (mark[j] == 0) {
            mark[j] = 1;
            ++e;
        }
    }
    if (e > c) return -1;

    // Erased codewords may hold anything; the others must be field elements.
    for (int32_t j = 0; j < n; ++j) {
        const int32_t v = codewords[j];
        if (v < 0 || v >= kPrime) {
            if (mark[j] == 0) return -1;
            out[j] = 0;
        } else {
            out[j] = v;
        }
    }

    // All E syndromes; the first c steer the correction. Retries on the same
    // sequence with other erasures reuse them.
    if (area->n == n && area->ecCount == ecCount &&
        std::memcmp(cachedSequence, out, static_cast<size_t>(n) * sizeof *out) == 0) {
        std::memcpy(&S[1], &cachedS[1], static_cast<size_t>(ecCount) * sizeof *S);
    } else {
        for (int32_t i = 1; i <= ecCount; ++i) S[i] = RsSyndrome(out, n, i);
        std::memcpy(cachedSequence, out, static_cast<size_t>(n) * sizeof *out);
        std::memcpy(&cachedS[1], &S[1], static_cast<size_t>(ecCount) * sizeof *S);
        area->n = n;
        area->ecCount = ecCount;
    }
    bool clean = true;
    for (int32_t i = 1; i <= c; ++i)
        if (S[i] != 0) clean = false;

    int32_t corrected = 0;
    if (!clean && c > 0 && !CorrectErrata(n, ecCount, e, mark, S, lambda, prev, next, omega, roots, out)) return -1;

    // The corrected sequence must vanish at every power 3^1 .. 3^E.
    for (int32_t i = 1; i <= ecCount; ++i)
        if (S[i] != 0) return -1;
    for (int32_t j = 0; j < n; ++j)
        if (out[j] != codewords[j]) ++corrected;
    return corrected;
}
