// The decode entry: one call decodes every symbol inside the caller's search
// rectangle. The rectangle is fitted to the image and turned into a grey page
// plane (a caller's grey plane serves as it is, decode_gray.cpp; so do the
// rows of an 8-bit image with the grey ramp, seen upward from the
// rectangle's top row); the detection proposes candidate regions, each is
// cut out upright and decoded, and every candidate that yields bytes
// becomes one entry of the caller's list with the candidate's corner points
// (a symbol that two candidates yield, once).
//
// When no candidate yields bytes, the whole plane is read as a single symbol,
// each attempt on a copy inside a narrow white margin (so that bars touching
// the plane's edge have white before them): on an image under 150000 pixels
// first by the grid reader, upright, whatever the plane holds unless it is
// plain white (the reader would find no edge in it); then, when the
// plane has something dark enough to be a bar (its darkest and lightest
// percent lie far enough apart) and, on a larger image, the detection
// proposed at most one candidate, by the scan-line reader along the plane's
// rows and along its columns, each in both directions (on a large page
// without that contrast, where the one candidate may be all that a symbol of
// small modules shows, only along the bands of rows and of columns through
// the candidate), and then the same attempts with dark and light exchanged
// when a quarter of the page or more is dark (a symbol light on a dark
// ground). The first attempt that yields bytes gives the one entry, its
// corner points taken back into page coordinates. Candidates the detection
// marks late (a wide bar and a far thin bar, no pattern seen whole) are tried
// last, when neither the others nor the whole plane gave a symbol, and do not
// count among the candidates above. The scan-line reader looks
// for start and stop patterns on a few lines before it reads anything, so a
// page without a symbol costs little more than its detection.
//
// A page too busy to be read whole (more than one candidate on a large
// image) may hold a symbol whose start side runs off its left or right
// edge: the detection finds the stop side, whose cut-out cannot be read.
// When nothing else read, the bands of rows through the first two upright
// candidates, each from the page's nearer edge to just beyond the
// candidate, are read by the scan-line reader as whole symbols, a lost
// start side included. A page read whole has had that reading already.
//
// Last, the page's dark plates (location/dark_plates.cpp:
// groups of blocks much darker than the paper whose light is shut in by
// dark, or the whole page when its ground is dark) are each located and
// their candidates decoded with dark and light exchanged, each plate on a
// copy of its own (and read as a whole, like the page, when it has
// candidates and they give nothing). A compact symbol light on a dark
// ground ends in a single light bar, and its dark spaces run into the dark
// ground around it: the detection proposes nothing for it, and the whole
// page read with dark and light exchanged misses a small plate and a symbol
// turned far from the page's rows and columns. Exchanged, it is an ordinary
// compact symbol on a light ground. The plates are found from the blocks
// the detection measured (on a page under a million pixels, from every
// eighth row); a blank page and a page of print have none (large bold print
// may have a small one, located but not read as a whole), so neither pays
// a second detection of the page. On a page where symbols read, the blocks
// they cover are no plate's and a page dark as a whole gives none: only a
// plate beside them (a compact light-on-dark symbol next to an ordinary
// one) is located again, and only on a page whose blocks the detection
// kept (a large page located in parts), so that any other page whose
// symbols read pays nothing more.
//
// Last of all, when still nothing read and the detection found a few bars
// as large as a pattern's wide bar (not the hundreds of large bold print),
// the page is sharpened along its rows and located and read again the same
// way (candidates, whole plane, late candidates), and then, when such a bar
// lies nearer the rows than the columns, along its columns: a symbol smeared along its rows by 6 or 7
// pixels of motion has the thin bars of both patterns joined to the wide
// ones, so the first detection finds no pattern whole. A blank page has no
// such bar and pays nothing.
//
// Everything allocated here is released before the call returns, except the
// result array (room for 500 entries) and the entries' data, which pass to the
// caller's list and are released by NxPDF417DecodeFree; the thread keeps its
// large work blocks for its next call (work_memory.h). When any allocation of
// the call failed after the result array was made, the call returns 768
// (with the message "alloc mem error", once) and the entries it made; no
// candidate after the failure and no whole-image attempt is tried. Calls
// share no mutable state, so different threads may decode at the same time.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "entry/interface.h"
#include "entry/repeated_symbol.h"
#include "entry/symbol_details.h"
#include "entry/whole_image.h"
#include "location/location.h"
#include "scanlines/scanlines.h"
#include "support/error_message.h"
#include "support/work_memory.h"

namespace {

// On an image of 150000 pixels or more the whole plane is read only when the
// detection proposed at most this many candidates: such a page most likely
// holds one symbol, which the cut-out may have misjudged (no quiet zone, rows
// cut off), while a page of many unreadable candidates is no single symbol.
constexpr uint32_t kWholeAfterCandidates = 1;
// A page is located again sharpened only when the detection found at most
// this many bars as wide as a pattern's wide bar: a smeared symbol shows a
// few (its patterns' wide bars, thin bars joined to them), a page of large
// bold print hundreds (its letters' strokes), and would pay two more
// detections of the whole page for nothing.
constexpr int32_t kMostWideBarsToSharpen = 24;
// Copies the decoded text into a new data buffer of length + 1 bytes (the
// last one zero) and fills entry. False when the buffer cannot be allocated.
bool FillEntry(NxBarcodeInfo *entry, const uint8_t *text, int32_t length, const int32_t corners[8]) {
    WorkPtr<uint8_t> data(static_cast<uint8_t *>(WorkAllocResult(static_cast<size_t>(length) + 1)));
    if (!data) return false;
    std::memcpy(data.get(), text, static_cast<size_t>(length));
    data[length] = 0;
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

// Each candidate cut out of page and decoded; every one that yields bytes
// not given before becomes an entry of list (at most maximum in all), its
// corners moved by (offsetX, offsetY) into the caller's page.
void DecodeCandidates(const GrayImage &page, const SymbolCandidate *candidates, uint32_t found, uint32_t maximum,
                      int32_t offsetX, int32_t offsetY, const WorkCall &call, NxDecodeResult *list, uint8_t *text,
                      NxBarcodeInfo *output) {
    for (uint32_t i = 0; i < found && list->count < maximum; ++i) {
        // Memory that ran out ends the decode: no later candidate is tried.
        if (call.AllocationFailed()) break;
        ClearTextOutput(text, output);
        SymbolCandidate work{};
        GrayImage cut{};
        CutOutSymbol(&page, &candidates[i], &cut, &work);
        DecodeSymbol(&cut, &work, output);
        WorkFree(cut.data);
        if (output->length <= 0) continue;
        int32_t corners[8];
        for (int k = 0; k < 8; ++k) corners[k] = candidates[i].corners[k] + (k % 2 == 0 ? offsetX : offsetY);
        // A symbol that an earlier candidate gave is reported once.
        if (FoundBefore(list, text, output->length, corners)) continue;

        if (!FillEntry(&list->items[list->count], text, output->length, corners)) {
            ReportAllocationFailure();
            break;
        }
        AttachSymbolDetails(list->items, list->count);
        ++list->count;
    }
}

// Plates on which a symbol may stand light on a dark ground, at most.
constexpr int32_t kMostPlates = 16;

// Each dark plate of page (blocks: what the location measured of it),
// located and its candidates decoded with dark and light exchanged, on a
// copy of its own: a light-on-dark symbol whose stop side shows the
// detection no dark bar (a compact symbol ends in a single light bar on its
// dark ground) is not proposed at all; exchanged, it is an ordinary symbol
// on light paper. A plate whose candidates give nothing is read as a whole
// (ReadWholeAsSymbol). Without memory nothing more is read.
void DecodeDarkPlates(const GrayImage &page, const PageBlocks &blocks, NxDecodeParam *param,
                      SymbolCandidate *candidates, uint32_t maximum, const WorkCall &call, NxDecodeResult *list,
                      uint8_t *text, NxBarcodeInfo *output) {
    // The boxes of the symbols read so far, each grown by a block: no plate
    // is looked for on them. Beside symbols read, a page is looked at only
    // from the blocks the detection kept of it (a large page located in
    // parts): any other page is not sampled again.
    const int32_t readCount = static_cast<int32_t>(list->count);
    if (readCount > 0 && !(blocks.page == page.data && blocks.width == page.width && blocks.height == page.height &&
                           blocks.means))
        return;
    // (a page where nothing read allocates nothing for them)
    WorkPtr<PageRegion> read;
    if (readCount > 0) {
        read = AllocateWork<PageRegion>(static_cast<size_t>(readCount));
        if (!read) return;
    }
    for (int32_t i = 0; i < readCount; ++i) {
        const NxBarcodeInfo &e = list->items[i];
        int64_t x0 = e.corners[0].x, x1 = x0, y0 = e.corners[0].y, y1 = y0;
        for (int k = 1; k < 4; ++k) {
            x0 = std::min<int64_t>(x0, e.corners[k].x);
            x1 = std::max<int64_t>(x1, e.corners[k].x);
            y0 = std::min<int64_t>(y0, e.corners[k].y);
            y1 = std::max<int64_t>(y1, e.corners[k].y);
        }
        x0 = std::clamp<int64_t>(x0 - kRegionBlock, 0, page.width - 1);
        y0 = std::clamp<int64_t>(y0 - kRegionBlock, 0, page.height - 1);
        x1 = std::clamp<int64_t>(x1 + kRegionBlock, 0, page.width - 1);
        y1 = std::clamp<int64_t>(y1 + kRegionBlock, 0, page.height - 1);
        read[i] = PageRegion{static_cast<int32_t>(x0), static_cast<int32_t>(y0), static_cast<int32_t>(x1 - x0 + 1),
                             static_cast<int32_t>(y1 - y0 + 1)};
    }
    PageRegion plates[kMostPlates];
    const int32_t count = FindDarkPlates(page.data, page.width, page.height, &blocks, plates, kMostPlates, page.stride,
                                         read.get(), readCount);
    for (int32_t k = 0; k < count && list->count < maximum && !call.AllocationFailed(); ++k) {
        const PageRegion &r = plates[k];
        const size_t samples = static_cast<size_t>(r.width) * static_cast<size_t>(r.height);
        WorkPtr<uint8_t> negativeData = AllocateWork<uint8_t>(samples, samples);
        if (!negativeData) return;
        for (int32_t y = 0; y < r.height; ++y) {
            const uint8_t *from = PlaneRow(page, r.y + y) + r.x;
            uint8_t *to = negativeData.get() + static_cast<size_t>(y) * static_cast<size_t>(r.width);
            for (int32_t x = 0; x < r.width; ++x) to[x] = static_cast<uint8_t>(255 - from[x]);
        }
        const GrayImage negative{negativeData.get(), r.width, r.height, page.depth};
        uint32_t found = 0;
        LocateSymbols(&negative, param, candidates, maximum, &found);
        if (found > maximum) found = maximum;
        const uint32_t before = list->count;
        DecodeCandidates(negative, candidates, found, maximum, r.x, r.y, call, list, text, output);
        // A plate whose candidates gave nothing is read as a whole, as the
        // page is when its candidates give nothing; a plate on which the
        // detection proposed nothing (the counters of large bold print) is
        // not.
        if (found == 0 || list->count > before || call.AllocationFailed()) continue;
        int32_t corners[8];
        const bool small = static_cast<uint64_t>(samples) < kWholeRectangleLimit;
        if (ReadWholeAsSymbol(negative, small, found == 1 ? &candidates[0] : nullptr, text, output, corners)) {
            for (int c = 0; c < 8; ++c) corners[c] += c % 2 == 0 ? r.x : r.y;
            if (FoundBefore(list, text, output->length, corners)) continue;
            if (!FillEntry(&list->items[list->count], text, output->length, corners)) {
                ReportAllocationFailure();
                return;
            }
            AttachSymbolDetails(list->items, list->count);
            ++list->count;
        }
    }
}

// Candidates of a page too busy to be read whole that are read once more
// as a symbol whose start side runs off the page, at most.
constexpr uint32_t kMostLostStartBands = 2;

// A symbol whose start side runs off the page's left or right edge, on a
// page that held too many candidates to be read whole: the detection finds
// its stop side, whose cut-out holds no start pattern and no left row
// indicators to read. For each of the first candidates whose bars run
// within about 27 degrees of the page's columns, the band of rows through
// it (widened by half its height above and below) from the nearer edge of
// the page to half its height beyond its far side is read by the scan-line
// reader as a whole symbol, a lost start side included (the stop pattern
// and the right row indicators give the rows, the columns and the level;
// the missing cells are erasures). True with the bytes in text / output and
// the corners in page coordinates when one reads.
bool ReadLostStartSides(const GrayImage &page, const SymbolCandidate *candidates, uint32_t count, uint8_t *text,
                        NxBarcodeInfo *output, int32_t corners[8]) {
    uint32_t tried = 0;
    for (uint32_t i = 0; i < count && tried < kMostLostStartBands; ++i) {
        const int32_t *c = candidates[i].corners;
        bool upright = true;
        for (int side = 0; side < 2; ++side) {
            const int64_t dx = static_cast<int64_t>(c[4 * side + 2]) - c[4 * side];
            const int64_t dy = static_cast<int64_t>(c[4 * side + 3]) - c[4 * side + 1];
            upright = upright && 2 * (dx < 0 ? -dx : dx) <= (dy < 0 ? -dy : dy);
        }
        if (!upright) continue;
        int64_t x0 = c[0], x1 = c[0], y0 = c[1], y1 = c[1];
        for (int k = 1; k < 4; ++k) {
            x0 = std::min<int64_t>(x0, c[2 * k]);
            x1 = std::max<int64_t>(x1, c[2 * k]);
            y0 = std::min<int64_t>(y0, c[2 * k + 1]);
            y1 = std::max<int64_t>(y1, c[2 * k + 1]);
        }
        const int64_t margin = (y1 - y0) / 2;
        const bool fromLeft = x0 <= page.width - 1 - x1;
        const int64_t left = fromLeft ? 0 : std::clamp<int64_t>(x0 - margin, 0, page.width - 1);
        const int64_t right = fromLeft ? std::clamp<int64_t>(x1 + margin, 0, page.width - 1) : page.width - 1;
        const int64_t top = std::clamp<int64_t>(y0 - margin, 0, page.height - 1);
        const int64_t bottom = std::clamp<int64_t>(y1 + margin, 0, page.height - 1);
        const int32_t w = static_cast<int32_t>(right - left + 1), h = static_cast<int32_t>(bottom - top + 1);
        if (w < 20 || h < 8) continue;
        ++tried;
        const size_t samples = static_cast<size_t>(w) * static_cast<size_t>(h);
        WorkPtr<uint8_t> band = AllocateWork<uint8_t>(samples, samples);
        if (!band) return false;
        for (int32_t y = 0; y < h; ++y)
            std::memcpy(band.get() + static_cast<size_t>(y) * w, PlaneRow(page, static_cast<int32_t>(top) + y) + left,
                        static_cast<size_t>(w));
        const GrayImage plane{band.get(), w, h, page.depth};
        SymbolCandidate record{};
        ClearTextOutput(text, output);
        DecodeWholeByLines(&plane, &record, output);
        if (output->length <= 0) {
            if (AllocationFailedInCall()) return false;
            continue;
        }
        for (int k = 0; k < 8; ++k) corners[k] = record.corners[k] + static_cast<int32_t>(k % 2 == 0 ? left : top);
        return true;
    }
    return false;
}

// The candidates the detection found on page (found of them, the late ones
// last) decoded, and, when none gave a symbol, the whole page read as one
// symbol (on a small image, or when the detection proposed at most one
// candidate) and then the late candidates. small: the caller's whole image
// is under kWholeRectangleLimit pixels.
void DecodeLocated(const GrayImage &page, const SymbolCandidate *candidates, uint32_t found, uint32_t maximum,
                   bool small, const WorkCall &call, NxDecodeResult *list, uint8_t *text, NxBarcodeInfo *output) {
    // The candidates to be tried late come after all others.
    uint32_t early = 0;
    while (early < found && !candidates[early].late) ++early;
    DecodeCandidates(page, candidates, early, maximum, 0, 0, call, list, text, output);

    if (list->count == 0 && (small || early <= kWholeAfterCandidates) && !call.AllocationFailed()) {
        int32_t corners[8];
        if (ReadWholeAsSymbol(page, small, early == 1 ? &candidates[0] : nullptr, text, output, corners) &&
            FillEntry(&list->items[0], text, output->length, corners)) {
            AttachSymbolDetails(list->items, 0);
            list->count = 1;
        }
    }
    // The late candidates when nothing else gave a symbol.
    if (list->count == 0 && !call.AllocationFailed()) {
        DecodeCandidates(page, candidates + early, found - early, maximum, 0, 0, call, list, text, output);
    }
}

// The page with its rows (alongRows) or its columns sharpened, located and
// decoded again as DecodeLocated does, on a copy of its own: a symbol
// smeared along its rows (a camera moved along them) blurs the thin bars of
// its start and stop patterns into their wide bars and into one another, so
// that the detection sees neither pattern whole; sharpened, the one-module
// bars and spaces stand apart again. Nothing is read without memory for the
// copy (the call notes the failure).
void DecodeSharpenedPage(const GrayImage &page, bool alongRows, NxDecodeParam *param, SymbolCandidate *candidates,
                         uint32_t maximum, bool small, const WorkCall &call, NxDecodeResult *list, uint8_t *text,
                         NxBarcodeInfo *output) {
    const size_t samples = static_cast<size_t>(page.width) * static_cast<size_t>(page.height);
    WorkPtr<uint8_t> sharpData = AllocateWork<uint8_t>(samples, samples);
    if (!sharpData) return;
    if (alongRows) {
        SharpenRows(page, sharpData.get());
    } else if (!SharpenColumns(page, sharpData.get())) {
        return;
    }
    const GrayImage sharp{sharpData.get(), page.width, page.height, page.depth};
    uint32_t found = 0;
    LocateSymbols(&sharp, param, candidates, maximum, &found);
    if (found > maximum) found = maximum;
    DecodeLocated(sharp, candidates, found, maximum, small, call, list, text, output);
}

}  // namespace

int32_t DecodePagePlane(const GrayImage &page, NxDecodeParam *param, NxDecodeResult *list, uint64_t imagePixels,
                        const WorkCall &call) {
    list->items = nullptr;
    list->count = 0;
    list->items = AllocateResultItems();
    if (!list->items) return NXPDF417_STATUS_NO_MEMORY;

    const uint32_t maximum = ResultLimit(param->maxCount);

    // The candidates, and before them the readers' text buffer, live in work
    // memory rather than on the stack: the stages below then run in stack
    // pages that are most likely there already, and only the entries the
    // detection writes and the text the readers leave are touched, in the
    // block's first pages.
    constexpr std::size_t kTextRoom = (kTextBufferSize + alignof(SymbolCandidate) - 1) / alignof(SymbolCandidate) *
                                      alignof(SymbolCandidate);
    WorkPtr<unsigned char> candidateBlock =
        AllocateWork<unsigned char>(kTextRoom + static_cast<std::size_t>(maximum) * sizeof(SymbolCandidate));
    if (!candidateBlock) {
        ReportAllocationFailure();
        return NXPDF417_STATUS_NO_MEMORY;
    }
    uint8_t *text = candidateBlock.get();
    auto *candidates = reinterpret_cast<SymbolCandidate *>(candidateBlock.get() + kTextRoom);
    uint32_t found = 0;
    // A detection without memory (768) proposes what it has; the call then
    // ends as out of memory below. The blocks it measures on a large page
    // are kept for the look for dark plates.
    PageBlocks blocks{};
    {
        KeepPageBlocks keep(&blocks);
        LocateSymbols(&page, param, candidates, maximum, &found);
    }
    if (found > maximum) found = maximum;
    list->count = 0;

    const bool small = imagePixels < kWholeRectangleLimit;
    NxBarcodeInfo output;
    DecodeLocated(page, candidates, found, maximum, small, call, list, text, &output);
    // The candidates to be tried late come after all others; a page whose
    // early candidates are few, or a small image, was read whole above.
    uint32_t early = 0;
    while (early < found && !candidates[early].late) ++early;
    const bool readWhole = small || early <= kWholeAfterCandidates;
    // A page too busy to be read whole: the bands through its first
    // candidates, from the page's nearer edge, as symbols whose start side
    // runs off the page.
    if (list->count == 0 && !readWhole && !call.AllocationFailed()) {
        int32_t corners[8];
        if (ReadLostStartSides(page, candidates, early, text, &output, corners) &&
            FillEntry(&list->items[0], text, output.length, corners)) {
            AttachSymbolDetails(list->items, 0);
            list->count = 1;
        }
    }
    // Last, the dark plates with dark and light exchanged: on a page where
    // nothing read, or beside the symbols read. A blank page and a page of
    // text have none, nor does a page whose only dark blocks are its
    // symbols'.
    if (list->count < maximum && !call.AllocationFailed()) {
        DecodeDarkPlates(page, blocks, param, candidates, maximum, call, list, text, &output);
    }
    // Last of all, when nothing read although the detection found a bar as
    // large as a pattern's wide bar, and only a few (a blank page and most
    // pages of text have none, large bold print very many), the page with
    // its rows sharpened, and then, when such a bar lies nearer the rows
    // than the columns, with its columns sharpened.
    const bool grey = page.depth != 1;
    for (const bool alongRows : {true, false}) {
        const int32_t bars = blocks.lyingWideBars + (alongRows ? blocks.standingWideBars : 0);
        if (list->count != 0 || call.AllocationFailed() || !grey || bars == 0) continue;
        if (blocks.lyingWideBars + blocks.standingWideBars > kMostWideBarsToSharpen) break;
        DecodeSharpenedPage(page, alongRows, param, candidates, maximum, small, call, list, text, &output);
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
    const uint64_t imagePixels = static_cast<uint64_t>(image->width) * image->height;
    // As the conversion does: a rectangle of a single column or row is refused.
    if (param->left < param->right && param->top < param->bottom && IsGreyRampImage(image)) {
        // The caller's rows, bottom-up in memory, seen from the top row of
        // the rectangle; the stages only read them.
        const uint64_t rowBytes = (static_cast<uint64_t>(image->width) * 8 + 31) / 32 * 4;
        const uint64_t topRow = image->height - 1 - static_cast<uint64_t>(param->top);
        GrayImage view{image->pixels + static_cast<size_t>(rowBytes * topRow) + param->left,
                       static_cast<int32_t>(width), static_cast<int32_t>(height), 8,
                       -static_cast<std::ptrdiff_t>(rowBytes)};
        return DecodePagePlane(view, param, list, imagePixels, call);
    }
    // One sample a pixel: no stage writes beyond the plane. The conversion
    // writes all of it at once.
    WorkPtr<uint8_t> planeData = AllocateWork<uint8_t>(static_cast<size_t>(samples), static_cast<size_t>(samples));
    if (!planeData) return NXPDF417_STATUS_NO_MEMORY;

    GrayImage page{planeData.get(), 0, 0, image->bitsPerPixel};
    if (ConvertToGrayPlane(&page, static_cast<int32_t>(samples), image, static_cast<int32_t>(param->left),
                           static_cast<int32_t>(param->top), static_cast<int32_t>(param->right),
                           static_cast<int32_t>(param->bottom)) != 1) {
        return NXPDF417_STATUS_NO_MEMORY;
    }

    return DecodePagePlane(page, param, list, imagePixels, call);
}
