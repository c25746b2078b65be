// The decode entry: one call decodes every symbol inside the caller's search
// rectangle. The rectangle is fitted to the image and turned into a grey page
// plane; the detection proposes candidate regions, each is cut out upright and
// decoded, and every candidate that yields bytes becomes one entry of the
// caller's list with the candidate's corner points.
//
// When no candidate yields bytes, the whole plane is read as a single symbol,
// each attempt on a copy inside a narrow white margin (so that bars touching
// the plane's edge have white before them): on an image under 150000 pixels
// first by the grid reader, upright, whatever the plane holds; then, when the
// plane has something dark enough to be a bar (its darkest and lightest
// percent lie far enough apart) and, on a larger image, the detection
// proposed at most one candidate, by the scan-line reader along the plane's
// rows and along its columns, each in both directions. The first attempt that
// yields bytes gives the one entry, its corner points taken back into page
// coordinates. The scan-line reader looks for start and stop patterns on a
// few lines before it reads anything, so a page without a symbol costs
// little more than its detection.
//
// Everything allocated here is released before the call returns, except the
// result array (room for 500 entries) and the entries' data, which pass to the
// caller's list and are released by NxPDF417DecodeFree; the thread keeps its
// large work blocks for its next call (work_memory.h). When any allocation of
// the call failed after the result array was made, the call returns 768
// (with the message "alloc mem error", once) and the entries it made. Calls
// share no mutable state, so different threads may decode at the same time.
#include <cstdint>
#include <cstring>

#include "entry/interface.h"
#include "entry/symbol_details.h"
#include "support/error_message.h"
#include "support/work_memory.h"

namespace {

// On an image of 150000 pixels or more the whole plane is read only when the
// detection proposed at most this many candidates: such a page most likely
// holds one symbol, which the cut-out may have misjudged (no quiet zone, rows
// cut off), while a page of many unreadable candidates is no single symbol.
constexpr uint32_t kWholeAfterCandidates = 1;
// The contrast test samples a plane of more than this many samples sparsely.
constexpr int64_t kContrastSamples = 400000;
// The darkest and the lightest percent of a plane must lie at least this many
// grey levels apart for the plane to hold anything worth reading as a whole.
constexpr int kBarContrast = 32;
// White added around the plane read as a whole: a symbol printed without a
// quiet zone, or cropped to its bars, then has white before its first bar.
constexpr int32_t kWholeMargin = 4;

// Copies the decoded text into a new data buffer of length + 1 bytes (the
// last one zero) and fills entry. False when the buffer cannot be allocated.
bool FillEntry(NxBarcodeInfo *entry, const uint8_t *text, int32_t length, const int32_t corners[8]) {
    WorkPtr<uint8_t> data = AllocateZeroed<uint8_t>(static_cast<size_t>(length) + 1);
    if (!data) return false;
    std::memcpy(data.get(), text, static_cast<size_t>(length));
    for (int k = 0; k < 4; ++k) {
        entry->corners[k].x = corners[2 * k];
        entry->corners[k].y = corners[2 * k + 1];
    }
    entry->data = data.release();
    entry->length = length;
    return true;
}

// Sets the text buffer and its output descriptor up for one DecodeSymbol call.
void ClearTextOutput(uint8_t *text, NxBarcodeInfo *output) {
    std::memset(text, 0, kTextBufferSize);
    std::memset(output, 0, sizeof(*output));
    output->data = text;
    output->length = 0;
}

// True when the plane holds something dark enough to be a bar against a
// light enough ground: over every step-th sample of every step-th row, the
// level under which the darkest percent lies and the level over which the
// lightest percent lies are at least kBarContrast apart.
bool HasBarContrast(const GrayImage &plane, int32_t step) {
    uint32_t histogram[256] = {};
    uint64_t counted = 0;
    for (int32_t y = 0; y < plane.height; y += step) {
        const uint8_t *row = plane.data + static_cast<size_t>(y) * plane.width;
        for (int32_t x = 0; x < plane.width; x += step) ++histogram[row[x]];
        counted += (static_cast<uint64_t>(plane.width) + step - 1) / step;
    }
    const uint64_t tail = counted / 100 + 1;
    int dark = 0;
    for (uint64_t seen = histogram[0]; seen < tail && dark < 255;) seen += histogram[++dark];
    int light = 255;
    for (uint64_t seen = histogram[255]; seen < tail && light > 0;) seen += histogram[--light];
    return light - dark >= kBarContrast;
}

// A copy of source turned clockwise by quarter quarter turns (0..3) into out,
// inside a white margin of kWholeMargin samples on every side; out has room
// for that many samples (WorkSamples).
GrayImage TurnPlane(const GrayImage &source, int quarter, uint8_t *out) {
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

int32_t ClampToInt32(int64_t v) {
    if (v < INT32_MIN) return INT32_MIN;
    if (v > INT32_MAX) return INT32_MAX;
    return static_cast<int32_t>(v);
}

// The samples of a plane made by TurnPlane from a plane of width x height.
size_t WorkSamples(int32_t width, int32_t height) {
    return (static_cast<size_t>(width) + 2 * kWholeMargin) * (static_cast<size_t>(height) + 2 * kWholeMargin);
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
    const bool asIs = quarter == 0 && reader == DecodeSymbolByLines;
    GrayImage turned = asIs ? source : TurnPlane(source, quarter, work);
    SymbolCandidate whole{};
    ClearTextOutput(text, output);
    reader(&turned, &whole, output);
    if (output->length <= 0) return false;
    std::memcpy(corners, whole.corners, sizeof(whole.corners));
    if (!asIs) CornersToPage(corners, quarter, source.width, source.height);
    return true;
}

// The whole plane read as one symbol. small: the image is small enough for
// the grid reader's upright attempt, made whatever the plane holds. True
// when an attempt yields bytes. Without work memory for the turned copies,
// nothing is read.
bool ReadWholeAsSymbol(const GrayImage &page, bool small, uint8_t *text, NxBarcodeInfo *output, int32_t corners[8]) {
    int32_t step = 1;
    while (((page.width + step - 1) / step) * static_cast<int64_t>((page.height + step - 1) / step) >
           kContrastSamples) {
        ++step;
    }
    const bool contrast = HasBarContrast(page, step);
    if (!small && !contrast) return false;

    WorkPtr<uint8_t> work = AllocateWork<uint8_t>(WorkSamples(page.width, page.height));
    if (!work) return false;
    if (small && ReadWholePlane(page, 0, work.get(), DecodeSymbolByGrid, text, output, corners)) return true;
    if (!contrast) return false;
    // The scan-line reader, at the page's full resolution (its modules may
    // be a pixel wide), along the rows and, turned a quarter, along the
    // columns; each reading takes both directions of its lines. It looks
    // for start and stop patterns on a few lines first, so a page without
    // them costs little.
    for (int quarter : {0, 1}) {
        if (ReadWholePlane(page, quarter, work.get(), DecodeSymbolByLines, text, output, corners)) return true;
    }
    return false;
}

}  // namespace

extern "C" NXPDF417_API int32_t NxPDF417Decode(const NxImage *image, NxDecodeParam *param, NxDecodeResult *list) {
    if (!image || !param || !list) return NXPDF417_STATUS_NULL_ARGUMENT;
    if (!image->pixels || image->width == 0 || image->height == 0) return NXPDF417_STATUS_NO_PIXELS;
    WorkCall call(true);

    ClampSearchRect(param, image->width, image->height);

    // The plane's sizes and coordinates are signed 32-bit values and its
    // samples are indexed with them: a rectangle beyond that range cannot
    // become a plane. The sizes are multiplied in 64 bits, so no rectangle
    // wraps round to a small buffer.
    if (param->right > INT32_MAX || param->bottom > INT32_MAX) return NXPDF417_STATUS_NO_MEMORY;
    const uint64_t width = static_cast<uint64_t>(param->right) - param->left + 1;
    const uint64_t height = static_cast<uint64_t>(param->bottom) - param->top + 1;
    const uint64_t samples = width * height;
    if (samples > INT32_MAX) return NXPDF417_STATUS_NO_MEMORY;
    // One sample a pixel: no stage writes beyond the plane.
    WorkPtr<uint8_t> planeData = AllocateWork<uint8_t>(static_cast<size_t>(samples));
    if (!planeData) return NXPDF417_STATUS_NO_MEMORY;

    GrayImage page{planeData.get(), 0, 0, image->bitsPerPixel};
    if (ConvertToGrayPlane(&page, static_cast<int32_t>(samples), image, static_cast<int32_t>(param->left),
                           static_cast<int32_t>(param->top), static_cast<int32_t>(param->right),
                           static_cast<int32_t>(param->bottom)) != 1) {
        return NXPDF417_STATUS_NO_MEMORY;
    }

    list->items = nullptr;
    list->count = 0;
    list->items = AllocateResultItems();
    if (!list->items) return NXPDF417_STATUS_NO_MEMORY;

    const uint32_t maximum = ResultLimit(param->maxCount);

    SymbolCandidate candidates[NXPDF417_MAX_RESULTS];
    uint32_t found = 0;
    // A detection without memory (768) proposes what it has; the call then
    // ends as out of memory below.
    LocateSymbols(&page, param, candidates, maximum, &found);
    if (found > maximum) found = maximum;
    list->count = 0;

    uint8_t text[kTextBufferSize];
    NxBarcodeInfo output;
    for (uint32_t i = 0; i < found; ++i) {
        ClearTextOutput(text, &output);
        SymbolCandidate work{};
        GrayImage cut{};
        CutOutSymbol(&page, &candidates[i], &cut, &work);
        DecodeSymbol(&cut, &work, &output);
        WorkFree(cut.data);
        if (output.length <= 0) continue;

        if (!FillEntry(&list->items[list->count], text, output.length, candidates[i].corners)) {
            ReportAllocationFailure();
            break;
        }
        AttachSymbolDetails(list->items, list->count);
        ++list->count;
        if (list->count >= maximum) break;
    }

    if (list->count == 0) {
        // The limit is on the caller's whole image, whatever the rectangle.
        const uint64_t imagePixels = static_cast<uint64_t>(image->width) * image->height;
        const bool small = imagePixels < kWholeRectangleLimit;
        if (small || found <= kWholeAfterCandidates) {
            int32_t corners[8];
            if (ReadWholeAsSymbol(page, small, text, &output, corners) &&
                FillEntry(&list->items[0], text, output.length, corners)) {
                AttachSymbolDetails(list->items, 0);
                list->count = 1;
            }
        }
    }
    // Any allocation that failed on the way (in the detection, a cut-out, a
    // reader, an entry) may have cost a symbol: the entries made are kept,
    // and the caller learns that the list may be incomplete.
    if (call.AllocationFailed()) {
        ReportAllocationFailure();
        return NXPDF417_STATUS_NO_MEMORY;
    }
    return NXPDF417_STATUS_OK;
}
