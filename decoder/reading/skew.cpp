// Skew estimation and rotation.
//
// The points of the top-edge profile vote, Hough style, for every line
// (signed distance r from the origin, normal angle j in 0.2 degree steps)
// that passes through them; the cell with the most votes gives the angle of the
// top edge's normal, 90 degrees for a horizontal edge. The sine and cosine
// tables are compiled in, so the first call of a process computes none. The
// rotations turn a plane about a centre by sampling, for every output pixel,
// the input at the turned position: nearest sample for two-level planes,
// bilinear for grey ones.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#include <immintrin.h>
#endif

#include <limits>

#include "support/lengths.h"
#include "support/work_memory.h"
#include "reading/reading.h"
#include "reading/skew_tables.h"

namespace {

constexpr int kAngleCount = 1800;
constexpr double kRadiansPerStep = 0.003490658503987778;  // 0.2 degrees
constexpr double kDegreesPerRadian = 57.29577951309679;

// The tables are compiled in (skew_tables.h, made by make_skew_tables.py
// from the C library's sin and cos).
struct SkewTables {
    const double *sine;
    const double *cosine;
};

const SkewTables &Tables() {
    static constexpr SkewTables tables{kSkewSine, kSkewCosine};
    return tables;
}

// trunc(v) when it lies in 0..limit - 1 (NaN, values out of range and an
// empty range: false).
bool TruncatedIndex(double v, int32_t limit, int32_t *index) {
    if (limit <= 0 || !(v > -1.0 && v < static_cast<double>(limit))) return false;
    *index = static_cast<int32_t>(v);
    return true;
}


#if defined(__SSE2__) && defined(__FLT_EVAL_METHOD__) && __FLT_EVAL_METHOD__ == 0 && \
    (defined(__x86_64__) || defined(__i386__))
// index[i] = trunc(xs[i] * c + ys[i] * s + 0.5) - base for the count (even)
// positions, four at a time with the operations of the two at a time below
// (each a single rounding, no fused multiply-add), so the same numbers.
__attribute__((target("avx2"))) void DistancesWide(const double *xs, const double *ys, int32_t count, double c,
                                                   double s, int32_t base, int32_t *index) {
    const __m256d cw = _mm256_set1_pd(c);
    const __m256d sw = _mm256_set1_pd(s);
    const __m256d half = _mm256_set1_pd(0.5);
    const __m128i b = _mm_set1_epi32(base);
    int32_t i = 0;
#pragma GCC unroll 2
    for (; i + 4 <= count; i += 4) {
        const __m256d v = _mm256_add_pd(
            _mm256_add_pd(_mm256_mul_pd(_mm256_loadu_pd(xs + i), cw), _mm256_mul_pd(_mm256_loadu_pd(ys + i), sw)), half);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(index + i), _mm_sub_epi32(_mm256_cvttpd_epi32(v), b));
    }
    for (; i < count; i += 2) {
        const __m128d v = _mm_add_pd(_mm_add_pd(_mm_mul_pd(_mm_loadu_pd(xs + i), _mm256_castpd256_pd128(cw)),
                                                _mm_mul_pd(_mm_loadu_pd(ys + i), _mm256_castpd256_pd128(sw))),
                                     _mm256_castpd256_pd128(half));
        _mm_storel_epi64(reinterpret_cast<__m128i *>(index + i), _mm_sub_epi32(_mm_cvttpd_epi32(v), b));
    }
}
#define NXPDF417_SKEW_WIDE 1
#endif

#if defined(__SSE2__) && defined(__FLT_EVAL_METHOD__) && __FLT_EVAL_METHOD__ == 0
// The vote one angle at a time: the distances of all points at that angle
// two at a time (four with AVX2 where every vote is counted) (the same operations as the plain form, so the same
// doubles and the same truncation), counted in four interleaved histograms
// of the distances rLo .. rHi (four, so that the runs of equal distances a
// straight edge gives do not wait on one counter), then summed. Each angle
// keeps its largest count and the first distance in the plain search's
// order with that count; the angles in rising order then give the plain
// winner. At an angle where the corners of the points' box land within
// rLo .. rHi every point does, and no point is tested. A vote beyond
// rLo .. rHi (never expected) hands the whole vote to the plain form.
int32_t VoteByAngle(const int32_t *profile, int32_t width, int32_t height, int32_t loDeg, int32_t hiDeg, int32_t n, int32_t below, int32_t lo, int32_t hi,
                    int64_t rLo, int64_t rHi, double *angle) {
    const SkewTables &tables = Tables();
    int32_t points = 0;
    for (int32_t x = 0; x < width; ++x) points += profile[x] >= 0;
    const int32_t pairs = (points + 1) / 2;
    const int32_t distances = static_cast<int32_t>(rHi >= rLo ? rHi - rLo + 1 : 1);
    // Counters 0 .. distances - 1, one more for the votes that fall outside
    // the plane's distances, rounded up to whole vectors.
    const size_t stride = (static_cast<size_t>(distances) + 1 + 3) & ~size_t{3};
    const size_t doubles = 4 * static_cast<size_t>(pairs);
    const size_t bytes = doubles * sizeof(double) + (4 * stride + 4 * static_cast<size_t>(pairs)) * sizeof(int32_t);
    // Written nearly whole (the points, the cleared counters, the indices).
    const size_t words = (bytes + sizeof(double) - 1) / sizeof(double);
    WorkPtr<double> block = AllocateWork<double>(words, words);
    if (!block) return -1;
    double *xs = block.get();
    double *ys = xs + 2 * pairs;
    int32_t *hist = reinterpret_cast<int32_t *>(ys + 2 * pairs);
    int32_t *index = hist + 4 * stride;
    std::memset(hist, 0, 4 * stride * sizeof(int32_t));
    // The box around the points: at each angle the positions of its
    // corners bound those of all points (rounding keeps the order of
    // products and sums).
    int32_t xLo = 0, xHi = 0, yLo = 0, yHi = 0;
    {
        int32_t k = 0;
        for (int32_t x = 0; x < width; ++x) {
            const int32_t y = profile[x];
            if (y < 0) continue;
            if (k == 0) {
                xLo = x;
                yLo = y;
                yHi = y;
            }
            xHi = x;
            yLo = std::min(yLo, y);
            yHi = std::max(yHi, y);
            xs[k] = x;
            ys[k] = y;
            ++k;
        }
        if (k & 1) {  // a point outside every distance fills the last pair
            xs[k] = 0.0;
            ys[k] = std::numeric_limits<double>::quiet_NaN();
        }
    }

    const __m128d low = _mm_set1_pd(-static_cast<double>(below) - 1.0);
    const __m128d high = _mm_set1_pd(static_cast<double>(n));
    const __m128d half = _mm_set1_pd(0.5);
    const __m128i base = _mm_set1_epi32(static_cast<int32_t>(rLo));
    const __m128i dump = _mm_set1_epi32(distances);
    const __m128i top = _mm_set1_epi32(distances - 1);
    const int32_t zeroAt = static_cast<int32_t>(-rLo);  // distance 0, when counted
    int32_t most = 0, mostKey = 0, mostAngle = 0;
    int32_t start = 0;
    bool outside = false;
#if defined(NXPDF417_SKEW_WIDE)
    const bool wide = ReadingWideVectors();
#else
    const bool wide = false;
#endif
    for (int32_t j = lo; j < hi; ++j) {
        const __m128d c = _mm_set1_pd(tables.cosine[j]);
        const __m128d sn = _mm_set1_pd(tables.sine[j]);
        const double cj = tables.cosine[j], sj = tables.sine[j];
        const double vLo = static_cast<double>(cj >= 0 ? xLo : xHi) * cj + static_cast<double>(sj >= 0 ? yLo : yHi) * sj + 0.5;
        const double vHi = static_cast<double>(cj >= 0 ? xHi : xLo) * cj + static_cast<double>(sj >= 0 ? yHi : yLo) * sj + 0.5;
        const bool allCounted = points > 0 && vLo > -static_cast<double>(below) - 1.0 && vHi < static_cast<double>(n) &&
                                static_cast<int64_t>(vLo) >= rLo && static_cast<int64_t>(vHi) <= rHi;
        __m128i beyond = _mm_setzero_si128();
        if (allCounted && wide) {
#if defined(NXPDF417_SKEW_WIDE)
            DistancesWide(xs, ys, 2 * pairs, cj, sj, static_cast<int32_t>(rLo), index);
#endif
            if (points & 1) index[points] = distances;  // the filling point
        } else if (allCounted) {
            // Every vote lands in rLo .. rHi: no tests per point.
            for (int32_t i = 0; i < pairs; ++i) {
                const __m128d x = _mm_loadu_pd(xs + 2 * i);
                const __m128d y = _mm_loadu_pd(ys + 2 * i);
                const __m128d v = _mm_add_pd(_mm_add_pd(_mm_mul_pd(x, c), _mm_mul_pd(y, sn)), half);
                _mm_storel_epi64(reinterpret_cast<__m128i *>(index + 2 * i), _mm_sub_epi32(_mm_cvttpd_epi32(v), base));
            }
            if (points & 1) index[points] = distances;  // the filling point
        }
        for (int32_t i = 0; i < pairs && !allCounted; ++i) {
            const __m128d x = _mm_loadu_pd(xs + 2 * i);
            const __m128d y = _mm_loadu_pd(ys + 2 * i);
            const __m128d v = _mm_add_pd(_mm_add_pd(_mm_mul_pd(x, c), _mm_mul_pd(y, sn)), half);
            const __m128d in = _mm_and_pd(_mm_cmpgt_pd(v, low), _mm_cmplt_pd(v, high));
            // The lane masks of the two doubles, as two 32-bit lanes.
            const __m128i inLanes = _mm_shuffle_epi32(_mm_castpd_si128(in), _MM_SHUFFLE(3, 3, 2, 0));
            const __m128i at = _mm_sub_epi32(_mm_cvttpd_epi32(v), base);
            beyond = _mm_or_si128(beyond, _mm_and_si128(inLanes, _mm_or_si128(_mm_cmplt_epi32(at, _mm_setzero_si128()),
                                                                            _mm_cmpgt_epi32(at, top))));
            const __m128i slot = _mm_or_si128(_mm_and_si128(inLanes, at), _mm_andnot_si128(inLanes, dump));
            _mm_storel_epi64(reinterpret_cast<__m128i *>(index + 2 * i), slot);
        }
        if (_mm_movemask_epi8(beyond) & 0xFF) {
            outside = true;
            break;
        }
        int32_t *h0 = hist, *h1 = hist + stride, *h2 = hist + 2 * stride, *h3 = hist + 3 * stride;
        const int32_t votes = 2 * pairs;
        int32_t i = 0;
        for (; i + 8 <= votes; i += 8) {
            ++h0[index[i]];
            ++h1[index[i + 1]];
            ++h2[index[i + 2]];
            ++h3[index[i + 3]];
            ++h0[index[i + 4]];
            ++h1[index[i + 5]];
            ++h2[index[i + 6]];
            ++h3[index[i + 7]];
        }
        for (; i + 4 <= votes; i += 4) {
            ++h0[index[i]];
            ++h1[index[i + 1]];
            ++h2[index[i + 2]];
            ++h3[index[i + 3]];
        }
        for (; i < votes; ++i) ++h0[index[i]];
        // Summed into h0 (the others cleared), the largest count found: at
        // an angle where every vote is counted only the slots between the
        // distances of the box's corners (whole vectors of them) can hold
        // votes, the rest stay 0.
        size_t from = 0, to = stride;
        if (allCounted) {
            from = static_cast<size_t>(static_cast<int64_t>(vLo) - rLo) & ~size_t{3};
            to = std::min(stride, (static_cast<size_t>(static_cast<int64_t>(vHi) - rLo) + 4) & ~size_t{3});
        }
        __m128i largest = _mm_setzero_si128();
        const __m128i zero = _mm_setzero_si128();
        for (size_t d = from; d < to; d += 4) {
            __m128i sum = _mm_loadu_si128(reinterpret_cast<const __m128i *>(h0 + d));
            sum = _mm_add_epi32(sum, _mm_loadu_si128(reinterpret_cast<const __m128i *>(h1 + d)));
            sum = _mm_add_epi32(sum, _mm_loadu_si128(reinterpret_cast<const __m128i *>(h2 + d)));
            sum = _mm_add_epi32(sum, _mm_loadu_si128(reinterpret_cast<const __m128i *>(h3 + d)));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(h0 + d), sum);
            _mm_storeu_si128(reinterpret_cast<__m128i *>(h1 + d), zero);
            _mm_storeu_si128(reinterpret_cast<__m128i *>(h2 + d), zero);
            _mm_storeu_si128(reinterpret_cast<__m128i *>(h3 + d), zero);
        }
        // The votes outside the plane's distances (the filling point's).
        h0[distances] = h1[distances] = h2[distances] = h3[distances] = 0;
        for (size_t d = from; d < to; d += 4) {
            const __m128i sum = _mm_loadu_si128(reinterpret_cast<const __m128i *>(h0 + d));
            const __m128i more = _mm_cmpgt_epi32(sum, largest);
            largest = _mm_or_si128(_mm_and_si128(more, sum), _mm_andnot_si128(more, largest));
        }
        int32_t lanes[4];
        _mm_storeu_si128(reinterpret_cast<__m128i *>(lanes), largest);
        const int32_t peak = std::max(std::max(lanes[0], lanes[1]), std::max(lanes[2], lanes[3]));
        if (j == 0 && zeroAt >= 0 && zeroAt < distances) start = h0[zeroAt];
        if (peak > 0 && peak >= most) {
            // The first cell of the plain order with the peak: distances
            // 0, 1, ... first, then -1, -2, ...
            int32_t key = -1;
            for (int32_t d = std::max(zeroAt, 0); d < distances; ++d) {
                if (h0[d] == peak) {
                    key = d - zeroAt;
                    break;
                }
            }
            if (key < 0) {
                for (int32_t d = std::min(zeroAt, distances) - 1; d >= 0; --d) {
                    if (h0[d] == peak) {
                        key = n - 1 - (d - zeroAt);
                        break;
                    }
                }
            }
            if (peak > most || key < mostKey) {
                most = peak;
                mostKey = key;
                mostAngle = j;
            }
        }
        std::memset(h0 + from, 0, (to - from) * sizeof(int32_t));
    }
    block.reset();
    if (outside) return EstimateSkewPlain(profile, width, height, loDeg, hiDeg, angle);
    if (lo != 0 || hi <= 0 || n <= 0) start = 0;
    int32_t best = start;
    int32_t bestAngle = 0;
    if (most > start) {
        best = most;
        bestAngle = mostAngle;
    }
    *angle = bestAngle * kRadiansPerStep * kDegreesPerRadian;
    return best;
}
#endif
}  // namespace

const double *SkewSinTable() { return Tables().sine; }
const double *SkewCosTable() { return Tables().cosine; }

int32_t EstimateSkew(const int32_t *profile, int32_t width, int32_t height, int32_t loDeg, int32_t hiDeg,
                     double *angle) {
    const SkewTables &tables = Tables();
    if (profile == nullptr || angle == nullptr || width < 0 || height < 0) return -1;
    const int64_t w = width;
    const int64_t h = height;
    const int32_t n = static_cast<int32_t>(std::sqrt(static_cast<double>(w * w + h * h)));
    const int32_t lo = static_cast<int32_t>(loDeg * 5.0);
    const int32_t hi = static_cast<int32_t>(hiDeg * 5.0);
    if (lo < 0 || hi < 0 || lo > kAngleCount || hi > kAngleCount) return -1;

    double lowestCos = 0.0, lowestSin = 0.0;
    double cosMin = 0.0, cosMax = 0.0, sinMin = 0.0, sinMax = 0.0;
    for (int32_t j = lo; j < hi; ++j) {
        lowestCos = std::min(lowestCos, tables.cosine[j]);
        lowestSin = std::min(lowestSin, tables.sine[j]);
        cosMin = j == lo ? tables.cosine[j] : std::min(cosMin, tables.cosine[j]);
        cosMax = j == lo ? tables.cosine[j] : std::max(cosMax, tables.cosine[j]);
        sinMin = j == lo ? tables.sine[j] : std::min(sinMin, tables.sine[j]);
        sinMax = j == lo ? tables.sine[j] : std::max(sinMax, tables.sine[j]);
    }
    const double reach = -((w > 0 ? w - 1 : 0) * lowestCos + (h > 0 ? h - 1 : 0) * lowestSin);
    const int32_t below = n > 0 ? static_cast<int32_t>(std::min<double>(n - 1, CeilOf(reach) + 1)) : 0;
    const int32_t angles = hi > lo ? hi - lo : 1;

    // The distances the points can reach at the angles searched (with a
    // margin for rounding), within -below .. n - 1: only these rows of cells
    // are counted. Every other cell would count 0 and never win.
    int32_t xMin = -1, xMax = -1, yMin = 0, yMax = 0;
    for (int32_t x = 0; x < width; ++x) {
        const int32_t y = profile[x];
        if (y < 0) continue;
        if (xMin < 0) {
            xMin = x;
            yMin = y;
            yMax = y;
        }
        xMax = x;
        yMin = std::min(yMin, y);
        yMax = std::max(yMax, y);
    }
    int64_t rLo = 0, rHi = -1;
    if (xMin >= 0 && hi > lo) {
        double vMin = 0, vMax = 0;
        bool first = true;
        for (const double x : {static_cast<double>(xMin), static_cast<double>(xMax)}) {
            for (const double y : {static_cast<double>(yMin), static_cast<double>(yMax)}) {
                for (const double c : {cosMin, cosMax}) {
                    for (const double sn : {sinMin, sinMax}) {
                        const double v = x * c + y * sn + 0.5;
                        vMin = first ? v : std::min(vMin, v);
                        vMax = first ? v : std::max(vMax, v);
                        first = false;
                    }
                }
            }
        }
        rLo = std::max<int64_t>(-static_cast<int64_t>(below), static_cast<int64_t>(FloorOf(vMin)) - 2);
        rHi = std::min<int64_t>(static_cast<int64_t>(n) - 1, static_cast<int64_t>(CeilOf(vMax)) + 2);
    }
    // Refused as the plain form refuses: no cells at all, or more than
    // memory can count.
    const uint64_t allCells = (static_cast<uint64_t>(n) + below) * static_cast<uint64_t>(angles);
    if (allCells == 0 || allCells > SIZE_MAX / sizeof(int32_t)) return -1;
    const int64_t distances = rHi >= rLo ? rHi - rLo + 1 : 1;
    const uint64_t cells = static_cast<uint64_t>(distances) * static_cast<uint64_t>(angles);
    if (cells > SIZE_MAX / sizeof(int32_t)) return -1;
#if defined(__SSE2__) && defined(__FLT_EVAL_METHOD__) && __FLT_EVAL_METHOD__ == 0
    return VoteByAngle(profile, width, height, loDeg, hiDeg, n, below, lo, hi, rLo, rHi, angle);
#else
    WorkPtr<int32_t> votes = AllocateZeroed<int32_t>(static_cast<size_t>(cells));
    if (!votes) return -1;

    // The votes, the positions of one point computed two angles at a time
    // with the same operations as one at a time; the largest count kept.
    typedef double Pair __attribute__((vector_size(16)));
    int32_t most = 0;
    bool outside = false;
    for (int32_t x = 0; x < width && !outside && hi > lo; ++x) {
        const int32_t y = profile[x];
        if (y < 0) continue;
        const double dx = x, dy = y;
        for (int32_t j = lo; j < hi; j += 2) {
            Pair c, sn;
            if (j + 1 < hi) {
                std::memcpy(&c, tables.cosine + j, sizeof c);
                std::memcpy(&sn, tables.sine + j, sizeof sn);
            } else {
                c = Pair{tables.cosine[j], 0.0};
                sn = Pair{tables.sine[j], 0.0};
            }
            const Pair v = dx * c + dy * sn + 0.5;
            for (int32_t l = 0; l < 2 && j + l < hi; ++l) {
                const double vl = v[l];
                if (!(vl > -static_cast<double>(below) - 1.0 && vl < static_cast<double>(n))) continue;
                const int64_t r = static_cast<int64_t>(vl);  // toward zero
                if (r < rLo || r > rHi) {
                    outside = true;
                    break;
                }
                int32_t &count = votes[static_cast<size_t>((r - rLo) * angles + (j + l - lo))];
                if (++count > most) most = count;
            }
        }
    }
    // Never expected: a vote beyond the bound; the plain form counts it.
    if (outside) return EstimateSkewPlain(profile, width, height, loDeg, hiDeg, angle);

    // The plain search's winner: the first cell in its order (distances 0,
    // 1, ..., then -1, -2, ...; angles rising) with the largest count, when
    // that count beats the cell at distance 0 and angle 0 it starts from.
    auto countAt = [&](int64_t r, int32_t j) -> int32_t {
        if (r < rLo || r > rHi) return 0;
        return votes[static_cast<size_t>((r - rLo) * angles + (j - lo))];
    };
    const int32_t start = lo == 0 && hi > 0 && n > 0 ? countAt(0, 0) : 0;
    int32_t best = start;
    int32_t bestAngle = 0;
    if (most > start) {
        best = most;
        bool found = false;
        for (int64_t r = std::max<int64_t>(0, rLo); r <= rHi && !found; ++r) {
            for (int32_t j = lo; j < hi; ++j) {
                if (countAt(r, j) == most) {
                    bestAngle = j;
                    found = true;
                    break;
                }
            }
        }
        for (int64_t r = std::min<int64_t>(-1, rHi); r >= rLo && !found; --r) {
            for (int32_t j = lo; j < hi; ++j) {
                if (countAt(r, j) == most) {
                    bestAngle = j;
                    found = true;
                    break;
                }
            }
        }
    }
    *angle = bestAngle * kRadiansPerStep * kDegreesPerRadian;
    return best;
#endif
}

int32_t EstimateSkewPlain(const int32_t *profile, int32_t width, int32_t height, int32_t loDeg, int32_t hiDeg,
                     double *angle) {
    const SkewTables &tables = Tables();
    if (profile == nullptr || angle == nullptr || width < 0 || height < 0) return -1;
    const int64_t w = width;
    const int64_t h = height;
    const int32_t n = static_cast<int32_t>(std::sqrt(static_cast<double>(w * w + h * h)));
    const int32_t lo = static_cast<int32_t>(loDeg * 5.0);
    const int32_t hi = static_cast<int32_t>(hiDeg * 5.0);
    if (lo < 0 || hi < 0 || lo > kAngleCount || hi > kAngleCount) return -1;

    // Distances 0 .. n - 1, and below 0 as far as a point of the plane can
    // reach at the angles searched: a line that descends to the right and
    // passes above the origin has a negative distance at its normal angle,
    // and a symbol turned clockwise near the top of its plane has such a top
    // edge.
    double lowestCos = 0.0, lowestSin = 0.0;
    for (int32_t j = lo; j < hi; ++j) {
        lowestCos = std::min(lowestCos, tables.cosine[j]);
        lowestSin = std::min(lowestSin, tables.sine[j]);
    }
    const double reach = -((w > 0 ? w - 1 : 0) * lowestCos + (h > 0 ? h - 1 : 0) * lowestSin);
    const int32_t below = n > 0 ? static_cast<int32_t>(std::min<double>(n - 1, CeilOf(reach) + 1)) : 0;
    // Only the angles searched get counters: a cell outside them never
    // receives a vote, so it counts 0 when the peak search starts from the
    // cell at distance 0 and angle 0.
    const int32_t angles = hi > lo ? hi - lo : 1;
    const uint64_t cells = (static_cast<uint64_t>(n) + below) * static_cast<uint64_t>(angles);
    if (cells > SIZE_MAX / sizeof(int32_t)) return -1;
    WorkPtr<int32_t> votes = AllocateZeroed<int32_t>(static_cast<size_t>(cells));
    if (!votes) return -1;
    // The cell of distance r (from -below up) and angle j.
    auto cell = [&](int64_t r, int32_t j) -> int32_t & {
        return votes[static_cast<size_t>((r + below) * angles + (j - lo))];
    };

    for (int32_t x = 0; x < width; ++x) {
        const int32_t y = profile[x];
        if (y < 0) continue;
        for (int32_t j = lo; j < hi; ++j) {
            const double v = x * tables.cosine[j] + y * tables.sine[j] + 0.5;
            if (!(v > -static_cast<double>(below) - 1.0 && v < static_cast<double>(n))) continue;
            const int64_t r = static_cast<int64_t>(v);  // toward zero
            ++cell(r, j);
        }
    }

    // Among equal counts the smallest distance wins, then the smallest angle;
    // negative distances come after all the others and win only with a
    // strictly larger count.
    int32_t best = lo == 0 && hi > 0 && n > 0 ? cell(0, 0) : 0;
    int32_t bestAngle = 0;
    for (int64_t i = 0; i < static_cast<int64_t>(n) + below; ++i) {
        const int64_t r = i < n ? i : n - 1 - i;
        for (int32_t j = lo; j < hi; ++j) {
            if (cell(r, j) > best) {
                best = cell(r, j);
                bestAngle = j;
            }
        }
    }
    *angle = bestAngle * kRadiansPerStep * kDegreesPerRadian;
    return best;
}

namespace {

// Builds the turned plane: every output pixel (x, y) takes sample(sx, sy,
// value) at the input position (x, y) turned by +angle about (cx, cy); a
// pixel whose sample declines stays white. A turn in place is built in a
// white work plane that is then copied over dst; otherwise dst is whitened
// and filled directly. The fast form computes the positions of a row two at
// a time with the same operations in the same order as the plain form,
// pixel by pixel, and so finds the same samples.
template <bool kFast, typename Sample>
int32_t RotatePlane(const uint8_t *src, int32_t width, int32_t height, uint8_t *dst, double angle, double cx,
                    double cy, Sample sample) {
    if (src == nullptr || dst == nullptr || width <= 0 || height <= 0) return -1;
    const size_t size = static_cast<size_t>(width) * static_cast<size_t>(height);
    WorkPtr<uint8_t> work;
    if (src == dst) {
        work = AllocateWork<uint8_t>(size);
        if (!work) return -1;
    }
    uint8_t *out = work ? work.get() : dst;
    std::memset(out, 255, size);
    const double s = std::sin(angle);
    const double c = std::cos(angle);
#if defined(__FLT_EVAL_METHOD__) && __FLT_EVAL_METHOD__ == 0
    if constexpr (kFast) {
        typedef double Pair __attribute__((vector_size(16)));
        constexpr int32_t kPiece = 256;
        double xs[kPiece], ys[kPiece];
        for (int32_t y = 0; y < height; ++y) {
            const double dy = y - cy;
            for (int32_t x0 = 0; x0 < width; x0 += kPiece) {
                const int32_t n = width - x0 < kPiece ? width - x0 : kPiece;
                for (int32_t i = 0; i < n; i += 2) {
                    const Pair x = {static_cast<double>(x0 + i), static_cast<double>(x0 + i + 1)};
                    const Pair dx = x - cx;
                    const Pair sx = dx * c - dy * s + cx;
                    const Pair sy = dx * s + dy * c + cy;
                    std::memcpy(xs + i, &sx, sizeof sx);
                    std::memcpy(ys + i, &sy, sizeof sy);
                }
                uint8_t *row = out + static_cast<size_t>(y) * width + x0;
                for (int32_t i = 0; i < n; ++i) sample(xs[i], ys[i], row[i]);
            }
        }
        if (work) std::memcpy(dst, out, size);
        return 1;
    }
#endif
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            const double sx = (x - cx) * c - (y - cy) * s + cx;
            const double sy = (x - cx) * s + (y - cy) * c + cy;
            sample(sx, sy, out[static_cast<size_t>(y) * width + x]);
        }
    }
    if (work) std::memcpy(dst, out, size);
    return 1;
}

template <bool kFast>
int32_t RotateTwoLevelAs(const uint8_t *src, int32_t width, int32_t height, uint8_t *dst, double angle, double cx,
                         double cy) {
    return RotatePlane<kFast>(src, width, height, dst, angle, cx, cy, [&](double sx, double sy, uint8_t &value) {
        int32_t ix, iy;
        if (TruncatedIndex(sx + 0.5, width, &ix) && TruncatedIndex(sy + 0.5, height, &iy)) {
            value = src[static_cast<size_t>(iy) * width + ix];
        }
    });
}

template <bool kFast>
int32_t RotateGreyAs(const uint8_t *src, int32_t width, int32_t height, uint8_t *dst, double angle, double cx,
                     double cy) {
    return RotatePlane<kFast>(src, width, height, dst, angle, cx, cy, [&](double sx, double sy, uint8_t &value) {
        int32_t ix, iy;
        // The whole 2 x 2 neighbourhood must lie inside the plane.
        if (!TruncatedIndex(sx, width - 1, &ix) || !TruncatedIndex(sy, height - 1, &iy)) return;
        const double a = sx - ix;
        const double b = sy - iy;
        const uint8_t *p0 = src + static_cast<size_t>(iy) * width + ix;
        const int p = p0[0];
        const int pr = p0[1];
        const int pd = p0[width];
        const int prd = p0[width + 1];
        const double v = (((p - pr - pd + prd) * a + (pd - p)) * b + (pr - p) * a) + p;
        int level = static_cast<int>(v);
        if (level < 0) level = 0;
        if (level > 255) level = 255;
        value = static_cast<uint8_t>(level);
    });
}

}  // namespace

int32_t RotateTwoLevel(const uint8_t *src, int32_t width, int32_t height, uint8_t *dst, double angle, double cx,
                       double cy) {
    return RotateTwoLevelAs<true>(src, width, height, dst, angle, cx, cy);
}

int32_t RotateGrey(const uint8_t *src, int32_t width, int32_t height, uint8_t *dst, double angle, double cx,
                   double cy) {
    return RotateGreyAs<true>(src, width, height, dst, angle, cx, cy);
}

int32_t RotateTwoLevelPlain(const uint8_t *src, int32_t width, int32_t height, uint8_t *dst, double angle, double cx,
                            double cy) {
    return RotateTwoLevelAs<false>(src, width, height, dst, angle, cx, cy);
}

int32_t RotateGreyPlain(const uint8_t *src, int32_t width, int32_t height, uint8_t *dst, double angle, double cx,
                        double cy) {
    return RotateGreyAs<false>(src, width, height, dst, angle, cx, cy);
}
