// Decoding every page of an image file.
//
// The page reader NxImageRW counts the file's pages and loads them one at a
// time; each page is decoded whole (the caller's rectangle is reset to zeros
// before every page, so the decode searches the whole page and writes that
// page's rectangle back) and its entries are merged into the caller's list:
// each merged entry gets a 3000-byte data buffer of its own, zeros after the
// decoded bytes, and the page's list is released at once. The merged list
// holds at most 500 entries. A page that does not load ends the file and is
// never taken for its end: the status is 0 (the entries of the pages before
// it stay, and for a page after the first a message names the page and the
// reader's reason), or 768 with "alloc mem error" when the reader ran out of
// memory (also while counting the pages); otherwise the status is that of the
// last page's decode. Only one page is in memory at a time. The pixels loaded
// are bounded by the file's budget (NxImageRWFilePixelBudget): a page that
// would pass it ends the file like a page that does not load, with the
// message "pixel budget of the file used up". A blank page (every pixel the
// same) is not decoded: it holds no symbol, and its rectangle is fitted as
// the decode would fit it.
// When an allocation fails during a page's decode (the page then gives
// 768) or while its entries are merged, the entries the page gave are
// merged, no later page is tried, and the file's status is 768 with the
// message "alloc mem error" (once); a page that gives 768 for another reason
// (a rectangle the conversion refuses) is passed over like any failed page.
#include "entry/decode_from_file.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "NxImageRW.h"
#include "entry/interface.h"
#include "entry/symbol_details.h"
#include "support/error_message.h"
#include "support/work_memory.h"

namespace {

thread_local const FileDecodeCalls *tCallsForTesting = nullptr;

FileDecodeCalls ActiveCalls() { return tCallsForTesting ? *tCallsForTesting : LibraryFileDecodeCalls(); }

// Copies page entry j into merged slot list->count + j with a buffer of its
// own. false when the buffer is not there (the slot is then not counted).
bool MergeEntry(const NxBarcodeInfo &pageEntry, NxBarcodeInfo *slot) {
    *slot = pageEntry;
    auto *buffer = static_cast<unsigned char *>(WorkAllocResult(kMergedDataSize));
    slot->data = buffer;
    if (!buffer) return false;
    std::memset(buffer, 0, kMergedDataSize);
    // A page entry always fits its buffer with its terminator; the bound keeps
    // the copy inside the buffer whatever the length says.
    int32_t length = std::clamp<int32_t>(pageEntry.length, 0, kMergedDataSize - 1);
    if (length > 0 && pageEntry.data) std::memcpy(buffer, pageEntry.data, static_cast<size_t>(length));
    slot->length = length;
    return true;
}

// Names page index (counted from 1 in the text) that did not load, with the
// reader's reason. Built without allocating: memory may have run out.
void ReportLostPage(const FileDecodeCalls &calls, int32_t index) {
    const char *reason = calls.lastReason ? calls.lastReason() : nullptr;
    char text[600];
    if (reason && *reason) {
        std::snprintf(text, sizeof text, "page %d of the file cannot be read: %s", static_cast<int>(index) + 1, reason);
    } else {
        std::snprintf(text, sizeof text, "page %d of the file cannot be read", static_cast<int>(index) + 1);
    }
    ShowErrorMessage(text);
}

}  // namespace

FileDecodeCalls LibraryFileDecodeCalls() {
    return FileDecodeCalls{&NxImageRWGetPageCount,    &NxImageRWInit,        &NxImageRWLoadPage,
                           &NxImageRWFree,            &NxPDF417Decode,       &NxImageRWFilePixelBudget,
                           &NxImageRWPageIsBlank,     &NxImageRWLastReason};
}

FileDecodeCallsForTesting::FileDecodeCallsForTesting(const FileDecodeCalls &calls)
    : calls_(calls), previous_(tCallsForTesting) {
    tCallsForTesting = &calls_;
}

FileDecodeCallsForTesting::~FileDecodeCallsForTesting() { tCallsForTesting = previous_; }

extern "C" NXPDF417_API int32_t NxPDF417DecodeFromFile(const char *fileName, NxDecodeParam *param,
                                                       NxDecodeResult *list) {
    if (!fileName || !param || !list) return NXPDF417_STATUS_NULL_ARGUMENT;
    const FileDecodeCalls calls = ActiveCalls();
    WorkCall call;

    NxPDF417DecodeInit(list);
    list->items = AllocateResultItems();
    if (!list->items) return NXPDF417_STATUS_NO_MEMORY;

    const int32_t pages = calls.getPageCount(fileName);
    if (pages == NXIMAGERW_NO_MEMORY) {
        // The file may well be readable: it is not reported as one that is not.
        ReportAllocationFailure();
        return NXPDF417_STATUS_NO_MEMORY;
    }
    if (pages < 0) {
        NxPDF417DecodeFree(list);
        return 0;
    }

    const uint64_t budget = calls.pixelBudget ? calls.pixelBudget(fileName) : UINT64_MAX;
    uint64_t loadedPixels = 0;
    int32_t status = 0;
    for (int32_t i = 0; i < pages; ++i) {
        NxImage page;
        calls.initPage(&page);
        const int32_t loaded = calls.loadPage(fileName, &page, i);
        if (loaded != NXIMAGERW_LOADED) {
            calls.freePage(&page);
            // A later page that does not load is named: the list then lacks
            // its symbols and those of the pages after it.
            if (loaded == NXIMAGERW_NO_MEMORY) ReportAllocationFailure();
            if (i > 0) ReportLostPage(calls, i);
            return loaded == NXIMAGERW_NO_MEMORY ? NXPDF417_STATUS_NO_MEMORY : 0;
        }
        const uint64_t pixels = static_cast<uint64_t>(page.width) * page.height;
        if (pixels > budget - loadedPixels) {
            ShowErrorMessage("pixel budget of the file used up");
            calls.freePage(&page);
            return 0;
        }
        loadedPixels += pixels;

        NxDecodeResult pageList;
        NxPDF417DecodeInit(&pageList);
        param->left = param->top = param->right = param->bottom = 0;
        if (calls.pageIsBlank && calls.pageIsBlank(&page) == 1) {
            ClampSearchRect(param, page.width, page.height);
            status = NXPDF417_STATUS_OK;
            calls.freePage(&page);
            continue;
        }
        status = calls.decodePage(&page, param, &pageList);

        // A page short of memory keeps what it decoded; it is the last page.
        const bool noMemory = status == NXPDF417_STATUS_NO_MEMORY && call.AllocationFailed();
        if ((status == NXPDF417_STATUS_OK || noMemory) && pageList.count > 0 && pageList.items) {
            for (uint32_t j = 0; j < pageList.count; ++j) {
                if (list->count + j >= NXPDF417_MAX_RESULTS) {
                    list->count += j;
                    NxPDF417DecodeFree(&pageList);
                    calls.freePage(&page);
                    if (!noMemory) return NXPDF417_STATUS_OK;
                    ReportAllocationFailure();
                    return NXPDF417_STATUS_NO_MEMORY;
                }
                if (!MergeEntry(pageList.items[j], &list->items[list->count + j])) {
                    ReportAllocationFailure();
                    list->count += j;
                    NxPDF417DecodeFree(&pageList);
                    calls.freePage(&page);
                    return NXPDF417_STATUS_NO_MEMORY;
                }
                MoveSymbolDetails(pageList.items, j, list->items, list->count + j);
            }
            list->count += pageList.count;
        }
        NxPDF417DecodeFree(&pageList);
        calls.freePage(&page);
        if (noMemory) {
            ReportAllocationFailure();
            return NXPDF417_STATUS_NO_MEMORY;
        }
    }
    return status;
}
