// The decode entry: one call decodes every symbol inside the caller's search
// rectangle. The rectangle is fitted to the image and turned into a grey page
// plane (a caller's grey plane serves as it is, decode_gray.cpp); the detection proposes candidate regions, each is cut out upright and
// decoded, and every candidate that yields bytes becomes one entry of the
// caller's list with the candidate's corner points (a symbol that two
// candidates yield, once).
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
// Everything allocated here is released before the call returns, except the
// result array (room for 500 entries) and the entries' data, which pass to the
// caller's list and are released by NxPDF417DecodeFree; the thread keeps its
// large work blocks for its next call (work_memory.h). When any allocation of
// the call failed after the result array was made, the call returns 768
// (with the message "alloc mem error", once) and the entries it made; no
// candidate after the failure and no whole-image attempt is tried. Calls
// share no mutable state, so different threads may decode at the same time.
#include <cstdint>
#include <cstring>

#include "entry/interface.h"
#include "entry/repeated_symbol.h"
#include "entry/symbol_details.h"
#include "entry/whole_image.h"
#include "support/error_message.h"
#include "support/work_memory.h"

namespace {

// On an image of 150000 pixels or more the whole plane is read only when the
// detection proposed at most this many candidates: such a page most likely
// holds one symbol, which the cut-out may have misjudged (no quiet zone, rows
// cut off), while a page of many unreadable candidates is no single symbol.
constexpr uint32_t kWholeAfterCandidates = 1;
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

}  // namespace

int32_t DecodePagePlane(const GrayImage &page, NxDecodeParam *param, NxDecodeResult *list, uint64_t imagePixels,
                        const WorkCall &call) {
    list->items = nullptr;
    list->count = 0;
    list->items = AllocateResultItems();
    if (!list->items) return NXPDF417_STATUS_NO_MEMORY;

    const uint32_t maximum = ResultLimit(param->maxCount);

    // The candidates live in work memory rather than on the stack: the
    // stages below then run in stack pages that are most likely there
    // already, and only the entries the detection writes are touched.
    WorkPtr<SymbolCandidate> candidateBlock = AllocateWork<SymbolCandidate>(maximum);
    if (!candidateBlock) {
        ReportAllocationFailure();
        return NXPDF417_STATUS_NO_MEMORY;
    }
    SymbolCandidate *candidates = candidateBlock.get();
    uint32_t found = 0;
    // A detection without memory (768) proposes what it has; the call then
    // ends as out of memory below.
    LocateSymbols(&page, param, candidates, maximum, &found);
    if (found > maximum) found = maximum;
    list->count = 0;

    // The candidates to be tried late come after all others.
    uint32_t early = 0;
    while (early < found && !candidates[early].late) ++early;

    uint8_t text[kTextBufferSize];
    NxBarcodeInfo output;
    // Tries candidates from..to - 1; false when the list is full or memory
    // ran out.
    auto tryCandidates = [&](uint32_t from, uint32_t to) {
        for (uint32_t i = from; i < to; ++i) {
            // Memory that ran out ends the decode: no later candidate is tried.
            if (call.AllocationFailed()) return false;
            ClearTextOutput(text, &output);
            SymbolCandidate work{};
            GrayImage cut{};
            CutOutSymbol(&page, &candidates[i], &cut, &work);
            DecodeSymbol(&cut, &work, &output);
            WorkFree(cut.data);
            if (output.length <= 0) continue;
            // A symbol that an earlier candidate gave is reported once.
            if (FoundBefore(list, text, output.length, candidates[i].corners)) continue;

            if (!FillEntry(&list->items[list->count], text, output.length, candidates[i].corners)) {
                ReportAllocationFailure();
                return false;
            }
            AttachSymbolDetails(list->items, list->count);
            ++list->count;
            if (list->count >= maximum) return false;
        }
        return true;
    };
    const bool goOn = tryCandidates(0, early);

    if (list->count == 0 && goOn) {
        // The limit is on the caller's whole image, whatever the rectangle.
        const bool small = imagePixels < kWholeRectangleLimit;
        if ((small || early <= kWholeAfterCandidates) && !call.AllocationFailed()) {
            int32_t corners[8];
            if (ReadWholeAsSymbol(page, small, early == 1 ? &candidates[0] : nullptr, text, &output, corners) &&
                FillEntry(&list->items[0], text, output.length, corners)) {
                AttachSymbolDetails(list->items, 0);
                list->count = 1;
            }
        }
    }
    // The late candidates when nothing else gave a symbol.
    if (list->count == 0 && goOn) tryCandidates(early, found);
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

    const uint64_t imagePixels = static_cast<uint64_t>(image->width) * image->height;
    return DecodePagePlane(page, param, list, imagePixels, call);
}
