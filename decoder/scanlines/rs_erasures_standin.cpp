// STAND-IN, to be deleted when the codeword stage provides RsDecodeErasures
// with this same signature (decoder/codewords).
//
// Reed-Solomon correction over GF(929) with erasures: Berlekamp-Massey
// started from the erasure locator, a search of every position for the
// roots of the errata locator, and Forney's formula for the values. The
// sequence's first codeword is the coefficient of x^(n-1); a clean sequence
// vanishes at 3^1 .. 3^E. Only the first E - 2 syndromes are used; the last
// two must vanish after the correction.
#include <algorithm>
#include <vector>

#include "codewords/codewords.h"
#include "scanlines/scanlines.h"

namespace {

constexpr int32_t kPrime = 929;

int32_t Add(int32_t a, int32_t b) { return (a + b) % kPrime; }
int32_t Sub(int32_t a, int32_t b) { return (a - b + kPrime) % kPrime; }

// p(x) with p[i] the coefficient of x^i.
int32_t Evaluate(const std::vector<int32_t> &p, int32_t x) {
    int32_t acc = 0;
    for (size_t i = p.size(); i-- > 0;) acc = Add(GfMul(acc, x), p[i]);
    return acc;
}

// 3^(n - 1 - index): the locator of the codeword at index.
int32_t LocatorOf(int32_t index, int32_t n) { return Pow3[(n - 1 - index) % 928]; }

}  // namespace

int32_t RsDecodeErasures(const int32_t *codewords, int32_t n, int32_t ecCount, const int32_t *erasures,
                         int32_t erasureCount, int32_t *out) {
    if (codewords == nullptr || out == nullptr || n < 1 || n > kMaxRsCodewords || ecCount < 1 ||
        ecCount > kMaxEcCodewords || ecCount >= n || erasureCount < 0 || (erasureCount > 0 && erasures == nullptr))
        return -1;
    const int32_t used = ecCount - 2;
    if (erasureCount > used) return -1;
    for (int32_t i = 0; i < erasureCount; ++i)
        if (erasures[i] < 0 || erasures[i] >= n) return -1;
    for (int32_t i = 0; i < n; ++i) out[i] = ((codewords[i] % kPrime) + kPrime) % kPrime;

    std::vector<int32_t> S(static_cast<size_t>(std::max(used, 0)) + 1, 0);
    bool clean = true;
    for (int32_t j = 1; j <= used; ++j) {
        S[j] = RsSyndrome(out, n, j);
        if (S[j] != 0) clean = false;
    }
    if (clean) {
        if (RsSyndrome(out, n, used + 1) != 0 || RsSyndrome(out, n, used + 2) != 0) return -1;
        return 0;
    }

    // Erasure locator: the product of (1 - X x) over the erased positions.
    std::vector<int32_t> lambda{1};
    std::vector<int32_t> seen;
    for (int32_t i = 0; i < erasureCount; ++i) {
        const int32_t index = erasures[i];
        if (std::find(seen.begin(), seen.end(), index) != seen.end()) continue;
        seen.push_back(index);
        const int32_t X = LocatorOf(index, n);
        std::vector<int32_t> next(lambda.size() + 1, 0);
        for (size_t k = 0; k < lambda.size(); ++k) {
            next[k] = Add(next[k], lambda[k]);
            next[k + 1] = Sub(next[k + 1], GfMul(lambda[k], X));
        }
        lambda.swap(next);
    }
    const int32_t e = static_cast<int32_t>(seen.size());

    // Berlekamp-Massey from the erasure locator.
    std::vector<int32_t> B = lambda;
    int32_t L = e;
    for (int32_t r = e + 1; r <= used; ++r) {
        int32_t delta = 0;
        for (size_t i = 0; i < lambda.size() && static_cast<int32_t>(i) < r; ++i)
            delta = Add(delta, GfMul(lambda[i], S[r - static_cast<int32_t>(i)]));
        std::vector<int32_t> xB(B.size() + 1, 0);
        std::copy(B.begin(), B.end(), xB.begin() + 1);
        if (delta == 0) {
            B.swap(xB);
            continue;
        }
        std::vector<int32_t> T(std::max(lambda.size(), xB.size()), 0);
        for (size_t i = 0; i < T.size(); ++i) {
            const int32_t l = i < lambda.size() ? lambda[i] : 0;
            const int32_t b = i < xB.size() ? xB[i] : 0;
            T[i] = Sub(l, GfMul(delta, b));
        }
        if (2 * L <= r + e - 1) {
            const int32_t inverse = Inv[delta];
            B.assign(lambda.size(), 0);
            for (size_t i = 0; i < lambda.size(); ++i) B[i] = GfMul(lambda[i], inverse);
            L = r + e - L;
        } else {
            B.swap(xB);
        }
        lambda.swap(T);
    }
    while (lambda.size() > 1 && lambda.back() == 0) lambda.pop_back();
    const int32_t degree = static_cast<int32_t>(lambda.size()) - 1;
    if (degree != L || 2 * (L - e) + e > used) return -1;

    // Omega = S(x) lambda(x) mod x^used, S(x) = sum S[j + 1] x^j.
    std::vector<int32_t> omega(static_cast<size_t>(used), 0);
    for (int32_t i = 0; i < used; ++i)
        for (int32_t k = 0; k <= i && k <= degree; ++k) omega[i] = Add(omega[i], GfMul(lambda[k], S[i - k + 1]));
    // lambda'(x).
    std::vector<int32_t> derivative(lambda.size() > 1 ? lambda.size() - 1 : 1, 0);
    for (size_t k = 1; k < lambda.size(); ++k) derivative[k - 1] = GfMul(static_cast<int32_t>(k % kPrime), lambda[k]);

    int32_t found = 0, corrected = 0;
    for (int32_t index = 0; index < n; ++index) {
        const int32_t Xinv = Inv[LocatorOf(index, n)];
        if (Evaluate(lambda, Xinv) != 0) continue;
        ++found;
        const int32_t d = Evaluate(derivative, Xinv);
        if (d == 0) return -1;
        // Error value with syndromes from 3^1: -omega(1/X) / lambda'(1/X).
        const int32_t value = Sub(0, GfDiv(Evaluate(omega, Xinv), d));
        if (value != 0) {
            out[index] = Sub(out[index], value);
            ++corrected;
        }
    }
    if (found != degree) return -1;
    for (int32_t j = 1; j <= ecCount; ++j)
        if (RsSyndrome(out, n, j) != 0) return -1;
    return corrected;
}
