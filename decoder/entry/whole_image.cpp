// The whole page plane read as one symbol: the decode entry's last attempt,
// on a copy inside a narrow white margin (so that bars touching the plane's
// edge have white before them). On an image under 150000 pixels the grid
// reader reads the plane upright, whatever it holds but plain white; then,
// when the plane has something dark enough to be a bar (its darkest and
// lightest percent lie far enough apart), the scan-line reader reads it along
// its rows and, turned a quarter, along its columns. A large plane without
// that contrast on which the detection found one candidate (a symbol of
// small modules on a noisy page darkens less than a percent of it, and one
// running off the page's edge shows the detection its start side alone) is
// read along the bands of rows and of columns through the candidate. When none of these reads it, the same
// readings are made of the plane with dark and light exchanged (a symbol
// light on a dark ground); a plane without contrast, such as a blank page,
// is never inverted.
//
// The contrast test counts a histogram of the samples (sparsely on a large
// plane) into four tables by turns, so that a run of equal samples does not
// wait on one counter; their sums are the plain histogram. A quarter turn
// moves blocks of 16 x 16 samples, each transposed in vector registers.
#include "entry/whole_image.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "scanlines/scanlines.h"
#include "support/work_memory.h"

namespace {

// The darkest and lightest percent of counted samples in histogram.
PlaneContrast ContrastOf(const uint32_t *histogram, uint64_t counted) {
    const uint64_t tail = counted / 100 + 1;
    int dark = 0;
    for (uint64_t seen = histogram[0]; seen < tail && dark < 255;) seen += histogram[++dark];
    int light = 255;
    for (uint64_t seen = histogram[255]; seen < tail && light > 0;) seen += histogram[--light];
    // Samples darker than the middle of the two: a quarter of the plane or
    // more is a dark ground.
    uint64_t below = 0;
    for (int v = 0; v < (dark + light) / 2; ++v) below += histogram[v];
    return PlaneContrast{light - dark >= kBarContrast, histogram[255] == counted, 4 * below >= counted};
}

}  // namespace

PlaneContrast MeasureContrastPlain(const GrayImage &plane, int32_t step) {
    uint32_t histogram[256] = {};
    uint64_t counted = 0;
    for (int32_t y = 0; y < plane.height; y += step) {
        const uint8_t *row = PlaneRow(plane, y);
        for (int32_t x = 0; x < plane.width; x += step) ++histogram[row[x]];
        counted += (static_cast<uint64_t>(plane.width) + step - 1) / step;
    }
    return ContrastOf(histogram, counted);
}

PlaneContrast MeasureContrast(const GrayImage &plane, int32_t step) {
    uint32_t tables[4][256] = {};
    uint64_t counted = 0;
    const int32_t w = plane.width;
    for (int32_t y = 0; y < plane.height; y += step) {
        const uint8_t *row = PlaneRow(plane, y);
        int32_t x = 0;
        if (step == 1) {
            for (; x + 4 <= w; x += 4) {
                ++tables[0][row[x]];
                ++tables[1][row[x + 1]];
                ++tables[2][row[x + 2]];
                ++tables[3][row[x + 3]];
            }
        } else {
            for (; x + 3 * step < w; x += 4 * step) {
                ++tables[0][row[x]];
                ++tables[1][row[x + step]];
                ++tables[2][row[x + 2 * step]];
                ++tables[3][row[x + 3 * step]];
            }
        }
        for (; x < w; x += step) ++tables[0][row[x]];
        counted += (static_cast<uint64_t>(w) + step - 1) / step;
    }
    uint32_t histogram[256];
    for (int v = 0; v < 256; ++v) histogram[v] = tables[0][v] + tables[1][v] + tables[2][v] + tables[3][v];
    return ContrastOf(histogram, counted);
}

// The samples of a plane made by TurnPlane from a plane of width x height.
size_t WorkSamples(int32_t width, int32_t height) {
    return (static_cast<size_t>(width) + 2 * kWholeMargin) * (static_cast<size_t>(height) + 2 * kWholeMargin);
}

GrayImage TurnPlanePlain(const GrayImage &source, int quarter, uint8_t *out) {
    const int32_t w = source.width;
    const int32_t h = source.height;
    const bool across = quarter % 2 == 1;
    GrayImage turned{out, (across ? h : w) + 2 * kWholeMargin, (across ? w : h) + 2 * kWholeMargin, source.depth};
    std::memset(out, 255, static_cast<size_t>(turned.width) * turned.height);
    uint8_t *inside = out + static_cast<size_t>(kWholeMargin) * turned.width + kWholeMargin;
    const size_t stride = static_cast<size_t>(turned.width);
    if (quarter == 0 || quarter == 2) {
        for (int32_t sy = 0; sy < h; ++sy) {
            const uint8_t *row = source.data + static_cast<size_t>(sy) * w;
            if (quarter == 0) {
                std::memcpy(inside + static_cast<size_t>(sy) * stride, row, static_cast<size_t>(w));
            } else {
                uint8_t *dst = inside + static_cast<size_t>(h - 1 - sy) * stride;
                for (int32_t sx = 0; sx < w; ++sx) dst[w - 1 - sx] = row[sx];
            }
        }
        return turned;
    }
    // A quarter turn, eight source rows at a time: the eight samples of one
    // source column land side by side in one row of the turned plane.
    // Source (sx, sy) goes to (h - 1 - sy, sx) for a quarter turn, to
    // (sy, w - 1 - sx) for three.
    int32_t sy = 0;
    for (; sy + 8 <= h; sy += 8) {
        const uint8_t *rows[8];
        for (int k = 0; k < 8; ++k) rows[k] = source.data + static_cast<size_t>(sy + k) * w;
        for (int32_t sx = 0; sx < w; ++sx) {
            uint8_t block[8];
            if (quarter == 1) {
                for (int k = 0; k < 8; ++k) block[7 - k] = rows[k][sx];
                std::memcpy(inside + static_cast<size_t>(sx) * stride + (h - 8 - sy), block, 8);
            } else {
                for (int k = 0; k < 8; ++k) block[k] = rows[k][sx];
                std::memcpy(inside + static_cast<size_t>(w - 1 - sx) * stride + sy, block, 8);
            }
        }
    }
    for (; sy < h; ++sy) {
        const uint8_t *row = source.data + static_cast<size_t>(sy) * w;
        for (int32_t sx = 0; sx < w; ++sx) {
            if (quarter == 1) {
                inside[static_cast<size_t>(sx) * stride + (h - 1 - sy)] = row[sx];
            } else {
                inside[static_cast<size_t>(w - 1 - sx) * stride + sy] = row[sx];
            }
        }
    }
    return turned;
}

#if defined(__SSE2__)
namespace {

// Transposes sixteen rows of sixteen samples in place: afterwards v[k] holds
// column k. Each round interleaves row j with row j + 8, which rotates the
// eight bits of a sample's (row, column) index by one; four rounds swap row
// and column.
inline void Transpose16(__m128i v[16]) {
#pragma GCC unroll 4
    for (int round = 0; round < 4; ++round) {
        __m128i t[16];
#pragma GCC unroll 8
        for (int j = 0; j < 8; ++j) {
            t[2 * j] = _mm_unpacklo_epi8(v[j], v[j + 8]);
            t[2 * j + 1] = _mm_unpackhi_epi8(v[j], v[j + 8]);
        }
#pragma GCC unroll 16
        for (int j = 0; j < 16; ++j) v[j] = t[j];
    }
}

}  // namespace
#endif

GrayImage TurnPlane(const GrayImage &source, int quarter, uint8_t *out) {
#if defined(__SSE2__)
    if (quarter == 1 || quarter == 3) {
        const int32_t w = source.width;
        const int32_t h = source.height;
        GrayImage turned{out, h + 2 * kWholeMargin, w + 2 * kWholeMargin, source.depth};
        const size_t stride = static_cast<size_t>(turned.width);
        // White margin only: every sample inside is written below.
        std::memset(out, 255, stride * kWholeMargin);
        std::memset(out + stride * (kWholeMargin + w), 255, stride * kWholeMargin);
        for (int32_t y = kWholeMargin; y < kWholeMargin + w; ++y) {
            std::memset(out + stride * y, 255, kWholeMargin);
            std::memset(out + stride * y + kWholeMargin + h, 255, kWholeMargin);
        }
        uint8_t *inside = out + stride * kWholeMargin + kWholeMargin;
        // Source (sx, sy) goes to (h - 1 - sy, sx) for a quarter turn, to
        // (sy, w - 1 - sx) for three. Blocks of 16 x 16 samples: for a
        // quarter turn the block's rows are taken bottom up, so that each
        // column comes out in the order it is stored.
        // Tiles of kTile x kTile samples keep the rows read and the rows
        // written few enough for the caches and the address translation.
        constexpr int32_t kTile = 128;
        const int32_t fullRows = h / 16 * 16, fullColumns = w / 16 * 16;
        for (int32_t ty = 0; ty < fullRows; ty += kTile)
        for (int32_t tx = 0; tx < fullColumns; tx += kTile)
        for (int32_t sy = ty; sy < std::min(fullRows, ty + kTile); sy += 16) {
            for (int32_t sx = tx; sx < std::min(fullColumns, tx + kTile); sx += 16) {
                __m128i v[16];
#pragma GCC unroll 16
                for (int k = 0; k < 16; ++k) {
                    const int32_t row = quarter == 1 ? sy + 15 - k : sy + k;
                    v[k] = _mm_loadu_si128(
                        reinterpret_cast<const __m128i *>(source.data + static_cast<size_t>(row) * w + sx));
                }
                Transpose16(v);
#pragma GCC unroll 16
                for (int k = 0; k < 16; ++k) {
                    uint8_t *dst = quarter == 1 ? inside + static_cast<size_t>(sx + k) * stride + (h - 16 - sy)
                                                : inside + static_cast<size_t>(w - 1 - sx - k) * stride + sy;
                    _mm_storeu_si128(reinterpret_cast<__m128i *>(dst), v[k]);
                }
            }
        }
        // The samples outside whole blocks: the last columns of the block
        // rows, then the last rows.
        for (int32_t sy = 0; sy < h; ++sy) {
            const uint8_t *row = source.data + static_cast<size_t>(sy) * w;
            for (int32_t sx = sy < fullRows ? fullColumns : 0; sx < w; ++sx) {
                if (quarter == 1) {
                    inside[static_cast<size_t>(sx) * stride + (h - 1 - sy)] = row[sx];
                } else {
                    inside[static_cast<size_t>(w - 1 - sx) * stride + sy] = row[sx];
                }
            }
        }
        return turned;
    }
#endif
    return TurnPlanePlain(source, quarter, out);
}

namespace {

int32_t ClampToInt32(int64_t v) {
    if (v < INT32_MIN) return INT32_MIN;
    if (v > INT32_MAX) return INT32_MAX;
    return static_cast<int32_t>(v);
}

// Takes corner points found on a plane made by TurnPlane (quarter) from a
// plane of width x height back into that plane's coordinates.
void CornersToPage(int32_t corners[8], int quarter, int32_t width, int32_t height) {
    for (int k = 0; k < 4; ++k) {
        const int64_t x = static_cast<int64_t>(corners[2 * k]) - kWholeMargin;
        const int64_t y = static_cast<int64_t>(corners[2 * k + 1]) - kWholeMargin;
        int64_t sx = x, sy = y;
        if (quarter == 1) {
            sx = y;
            sy = height - 1 - x;
        } else if (quarter == 2) {
            sx = width - 1 - x;
            sy = height - 1 - y;
        } else if (quarter == 3) {
            sx = width - 1 - y;
            sy = x;
        }
        corners[2 * k] = ClampToInt32(sx);
        corners[2 * k + 1] = ClampToInt32(sy);
    }
}

// Reads source turned by quarter quarter turns (0..3) as one symbol with the
// given reader, in work (room for WorkSamples of source). On success the
// corner points, in page coordinates, are in corners and the bytes in text /
// output.
bool ReadWholePlane(const GrayImage &source, int quarter, uint8_t *work,
                    int32_t (*reader)(const GrayImage *, SymbolCandidate *, NxBarcodeInfo *), uint8_t *text,
                    NxBarcodeInfo *output, int32_t corners[8]) {
    // The scan-line reader counts the ends of its lines as light: the page
    // as it is needs no copy in a margin.
    const bool asIs = quarter == 0 && reader == DecodeWholeByLines;
    GrayImage turned = asIs ? source : TurnPlane(source, quarter, work);
    SymbolCandidate whole{};
    std::memset(text, 0, kTextBufferSize);
    std::memset(output, 0, sizeof(*output));
    output->data = text;
    reader(&turned, &whole, output);
    if (output->length <= 0) return false;
    std::memcpy(corners, whole.corners, sizeof(whole.corners));
    if (!asIs) CornersToPage(corners, quarter, source.width, source.height);
    return true;
}

// The scan-line reader on the two bands of the page through a candidate:
// the rows it spans and the columns it spans, each widened by the
// candidate's shorter side on both ends. A symbol whose stop side runs off
// the page is found by the detection as its start side alone; its rows run
// on along the one band or the other.
bool ReadBandsThrough(const GrayImage &page, const SymbolCandidate &candidate, uint8_t *text, NxBarcodeInfo *output,
                      int32_t corners[8]) {
    int64_t x0 = candidate.corners[0], x1 = x0, y0 = candidate.corners[1], y1 = y0;
    for (int k = 1; k < 4; ++k) {
        x0 = std::min<int64_t>(x0, candidate.corners[2 * k]);
        x1 = std::max<int64_t>(x1, candidate.corners[2 * k]);
        y0 = std::min<int64_t>(y0, candidate.corners[2 * k + 1]);
        y1 = std::max<int64_t>(y1, candidate.corners[2 * k + 1]);
    }
    const int64_t reach = std::min(x1 - x0, y1 - y0);
    const int64_t top = std::clamp<int64_t>(y0 - reach, 0, page.height - 1);
    const int64_t bottom = std::clamp<int64_t>(y1 + reach, 0, page.height - 1);
    const int64_t left = std::clamp<int64_t>(x0 - reach, 0, page.width - 1);
    const int64_t right = std::clamp<int64_t>(x1 + reach, 0, page.width - 1);

    // The rows: a part of the page as it is.
    const GrayImage rows{page.data + static_cast<size_t>(top) * page.width, page.width,
                         static_cast<int32_t>(bottom - top + 1), page.depth};
    if (ReadWholePlane(rows, 0, nullptr, DecodeWholeByLines, text, output, corners)) {
        for (int k = 0; k < 4; ++k) corners[2 * k + 1] = ClampToInt32(corners[2 * k + 1] + top);
        return true;
    }
    // The columns: copied out, then turned a quarter.
    const int32_t bandWidth = static_cast<int32_t>(right - left + 1);
    WorkPtr<uint8_t> band = AllocateWork<uint8_t>(static_cast<size_t>(bandWidth) * page.height);
    WorkPtr<uint8_t> work = AllocateWork<uint8_t>(WorkSamples(bandWidth, page.height));
    if (!band || !work) return false;
    for (int32_t y = 0; y < page.height; ++y) {
        std::memcpy(band.get() + static_cast<size_t>(y) * bandWidth,
                    page.data + static_cast<size_t>(y) * page.width + left, static_cast<size_t>(bandWidth));
    }
    const GrayImage columns{band.get(), bandWidth, page.height, page.depth};
    if (!ReadWholePlane(columns, 1, work.get(), DecodeWholeByLines, text, output, corners)) return false;
    for (int k = 0; k < 4; ++k) corners[2 * k] = ClampToInt32(corners[2 * k] + left);
    return true;
}

}  // namespace

// The whole plane read as one symbol. small: the image is small enough for
// the grid reader's upright attempt, made whatever the plane holds. True
// when an attempt yields bytes. Without work memory for the turned copies,
// nothing is read.
bool ReadWholeAsSymbol(const GrayImage &viewed, bool small, const SymbolCandidate *only, uint8_t *text,
                       NxBarcodeInfo *output, int32_t corners[8]) {
    int32_t step = 1;
    while (((viewed.width + step - 1) / step) * static_cast<int64_t>((viewed.height + step - 1) / step) >
           kContrastSamples) {
        ++step;
    }
    const PlaneContrast seen = MeasureContrast(viewed, step);
    // The bars of the detection's one candidate are contrast enough, however
    // small a part of a large page they cover (its darkest percent may all
    // be noise): the bands of the page through the candidate are read.
    const bool bands = !small && !seen.contrast && only != nullptr;
    const bool contrast = seen.contrast;
    if (!bands && !small && !contrast) return false;
    // A plane of nothing but white, in its white margin, has no sample at or
    // below the grid reader's threshold (1 on a plane of one level, 128 on
    // a two-level plane), and turned it stays white: the grid reader finds
    // no edge and reads nothing. Without contrast the scan-line reader is
    // not asked either.
    if (!bands && step == 1 && seen.white) return false;
    // The readers below take a plane of its own rows: a view of the
    // caller's rows is copied now that it is to be read.
    WorkPtr<uint8_t> rows;
    GrayImage page = viewed;
    if (viewed.stride != 0) {
        const size_t w = static_cast<size_t>(viewed.width);
        const size_t samples = w * static_cast<size_t>(viewed.height);
        rows = AllocateWork<uint8_t>(samples, samples);
        if (!rows) return false;
        for (int32_t y = 0; y < viewed.height; ++y) std::memcpy(rows.get() + y * w, PlaneRow(viewed, y), w);
        page = GrayImage{rows.get(), viewed.width, viewed.height, viewed.depth};
    }
    if (bands) return ReadBandsThrough(page, *only, text, output, corners);

    WorkPtr<uint8_t> work = AllocateWork<uint8_t>(WorkSamples(page.width, page.height));
    if (!work) return false;
    if (small && ReadWholePlane(page, 0, work.get(), DecodeSymbolByGrid, text, output, corners)) return true;
    // Memory that ran out ends the attempt: the decode ends as out of memory.
    if (!contrast || AllocationFailedInCall()) return false;
    // The scan-line reader, at the page's full resolution (its modules may
    // be a pixel wide), along the rows and, turned a quarter, along the
    // columns; each reading takes both directions of its lines. It looks
    // for start and stop patterns on a few lines first, so a page without
    // them costs little.
    for (int quarter : {0, 1}) {
        if (ReadWholePlane(page, quarter, work.get(), DecodeWholeByLines, text, output, corners)) return true;
        if (AllocationFailedInCall()) return false;
    }
    // A symbol light on a dark ground, which the detection did not find (or
    // found only as its dark spaces): the same readings of the page with
    // dark and light exchanged, when a quarter of the page or more is dark
    // (the ground of such a symbol; a light-on-dark plate on a light page is
    // found by the detection instead): a blank page, a page of text and one
    // whose contrast is only the detection's candidate cost nothing more.
    if (AllocationFailedInCall() || !seen.contrast || !seen.darkGround) return false;
    const size_t samples = static_cast<size_t>(page.width) * static_cast<size_t>(page.height);
    WorkPtr<uint8_t> negativeData = AllocateWork<uint8_t>(samples);
    if (!negativeData) return false;
    for (size_t i = 0; i < samples; ++i) negativeData[i] = static_cast<uint8_t>(255 - page.data[i]);
    const GrayImage negative{negativeData.get(), page.width, page.height, page.depth};
    if (small && ReadWholePlane(negative, 0, work.get(), DecodeSymbolByGrid, text, output, corners)) return true;
    if (AllocationFailedInCall()) return false;
    for (int quarter : {0, 1}) {
        if (ReadWholePlane(negative, quarter, work.get(), DecodeWholeByLines, text, output, corners)) return true;
        if (AllocationFailedInCall()) return false;
    }
    return false;
}

