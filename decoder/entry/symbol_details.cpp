// Symbol details: keeping the readers' notes of each symbol with the result
// list, and handing them out through NxPDF417GetSymbolDetails.
//
// The list's entries array is allocated with room behind its 500 entries for
// a marked block of 500 detail records. A list is known to carry details when
// its array's allocation is large enough for that block and the block bears
// the mark: an array of bare entries (a list made by other means) is never
// read past its end. Each record's texts (file ID, file name, sender,
// addressee) and ECI designators are one allocation of their own.
//
// The orientation is the direction from the start-pattern edge's
// corners to the opposite edge's corners; the module width is the length of
// that direction over the modules of a row.
#include "entry/symbol_details.h"

#include <malloc.h>

#include <cmath>
#include <cstring>

#include "support/stage_contracts.h"
#include "support/work_memory.h"
#include "support/lengths.h"

namespace {

constexpr uint64_t kDetailsMark = 0x4E78444554414C53ull;  // "NxDETALS"

struct StoredDetails {
    NxSymbolDetails details;
    char *texts;              // owned: the texts details points into
    NxEciDesignator *eci;     // owned
    int32_t present;
};

// Entries below extent are set (zero when they hold no details); the memory
// of the others is not written until an entry there is wanted, so that a
// call pays only for the entries it fills.
struct DetailsBlock {
    uint64_t mark;
    uint64_t extent;  // entries at and beyond this index are not set
    StoredDetails entries[NXPDF417_MAX_RESULTS];
};

constexpr size_t ItemsBytes() {
    return (NXPDF417_MAX_RESULTS * sizeof(NxBarcodeInfo) + alignof(DetailsBlock) - 1) / alignof(DetailsBlock) *
           alignof(DetailsBlock);
}
constexpr size_t kBlockBytes = ItemsBytes() + sizeof(DetailsBlock);

DetailsBlock *BlockOf(const NxBarcodeInfo *items) {
    if (items == nullptr) return nullptr;
    if (malloc_usable_size(const_cast<NxBarcodeInfo *>(items)) < kBlockBytes) return nullptr;
    auto *block = reinterpret_cast<DetailsBlock *>(reinterpret_cast<uintptr_t>(items) + ItemsBytes());
    return block->mark == kDetailsMark ? block : nullptr;
}

void ReleaseEntry(StoredDetails &e) {
    WorkFree(e.texts);
    WorkFree(e.eci);
    std::memset(static_cast<void *>(&e), 0, sizeof e);
}

// The entry at index (below NXPDF417_MAX_RESULTS), with the entries up to it
// set to zero where they were not set before.
StoredDetails &ReachEntry(DetailsBlock *block, uint32_t index) {
    if (block->extent <= index) {
        std::memset(static_cast<void *>(&block->entries[block->extent]), 0,
                    (index + 1 - block->extent) * sizeof(StoredDetails));
        block->extent = index + 1;
    }
    return block->entries[index];
}

}  // namespace

NxBarcodeInfo *AllocateResultItems() {
    // An entry of the array is written when it is made, a record behind it
    // when it is first reached: a call touches only the memory of the
    // entries it makes, and the caller reads the first count.
    auto *block = static_cast<unsigned char *>(WorkAllocResult(kBlockBytes));
    if (block == nullptr) return nullptr;
    auto *details = reinterpret_cast<DetailsBlock *>(block + ItemsBytes());
    details->mark = kDetailsMark;
    details->extent = 0;
    return reinterpret_cast<NxBarcodeInfo *>(block);
}

bool AttachSymbolDetails(NxBarcodeInfo *items, uint32_t index) {
    DetailsBlock *block = BlockOf(items);
    const DecodedSymbol *last = LastDecodedSymbol();
    if (block == nullptr || index >= NXPDF417_MAX_RESULTS || last == nullptr) return false;
    StoredDetails &e = ReachEntry(block, index);
    ReleaseEntry(e);
    NxSymbolDetails &d = e.details;
    d.size = sizeof(NxSymbolDetails);
    d.rows = last->rows;
    d.columns = last->columns;
    d.ecLevel = last->ecLevel;
    d.compact = last->compact;
    d.errorsCorrected = last->errorsCorrected;
    d.erasuresCorrected = last->erasuresCorrected;
    e.present = 1;

    const NxPoint *p = items[index].corners;
    const double dx = 0.5 * ((p[2].x - p[0].x) + (p[3].x - p[1].x));
    const double dy = 0.5 * ((p[2].y - p[0].y) + (p[3].y - p[1].y));
    int32_t degrees = static_cast<int32_t>(RoundHalfAway(Direction(-dy, dx) * 180.0 / M_PI));
    d.orientation = (degrees % 360 + 360) % 360;
    const int32_t modules = 17 * last->columns + (last->compact ? 35 : 69);
    d.moduleWidth = static_cast<float>(Length(dx, dy) / modules);

    const SymbolContent &c = last->content;
    d.readerInit = c.readerInit;
    d.macroFields = c.macroFields;
    d.segmentIndex = c.segmentIndex;
    d.segmentCount = c.segmentCount;
    d.lastSegment = (c.macroFields & kMacroLastSegment) != 0 ? 1 : 0;
    d.checksum = c.checksum;
    d.timeStampLow = static_cast<uint32_t>(static_cast<uint64_t>(c.timeStamp));
    d.timeStampHigh = static_cast<uint32_t>(static_cast<uint64_t>(c.timeStamp) >> 32);
    d.fileSizeLow = static_cast<uint32_t>(static_cast<uint64_t>(c.fileSize));
    d.fileSizeHigh = static_cast<uint32_t>(static_cast<uint64_t>(c.fileSize) >> 32);

    if (c.textUsed > 0) {
        e.texts = static_cast<char *>(WorkAllocResult(static_cast<size_t>(c.textUsed)));
        if (e.texts == nullptr) return false;
        std::memcpy(e.texts, c.text, static_cast<size_t>(c.textUsed));
        const char **fields[4] = {&d.fileId, &d.fileName, &d.sender, &d.addressee};
        for (int t = 0; t < 4; ++t)
            if (c.textStart[t] >= 0 && c.textStart[t] < c.textUsed) *fields[t] = e.texts + c.textStart[t];
    }
    if (c.eciCount > 0) {
        e.eci = static_cast<NxEciDesignator *>(WorkAllocResult(sizeof(NxEciDesignator) * static_cast<size_t>(c.eciCount)));
        if (e.eci == nullptr) return false;
        for (int32_t i = 0; i < c.eciCount; ++i)
            e.eci[i] = NxEciDesignator{static_cast<uint32_t>(c.eci[i].eci), c.eci[i].offset};
        d.eci = e.eci;
        d.eciCount = static_cast<uint32_t>(c.eciCount);
    }
    return true;
}

void MoveSymbolDetails(NxBarcodeInfo *fromItems, uint32_t from, NxBarcodeInfo *toItems, uint32_t to) {
    DetailsBlock *target = BlockOf(toItems);
    if (target == nullptr || to >= NXPDF417_MAX_RESULTS) return;
    StoredDetails &entry = ReachEntry(target, to);
    ReleaseEntry(entry);
    DetailsBlock *source = BlockOf(fromItems);
    if (source == nullptr || from >= NXPDF417_MAX_RESULTS || from >= source->extent) return;
    entry = source->entries[from];
    std::memset(static_cast<void *>(&source->entries[from]), 0, sizeof(StoredDetails));
}

void ReleaseSymbolDetails(NxBarcodeInfo *items) {
    DetailsBlock *block = BlockOf(items);
    if (block == nullptr) return;
    const uint64_t extent = block->extent < NXPDF417_MAX_RESULTS ? block->extent : NXPDF417_MAX_RESULTS;
    for (uint64_t i = 0; i < extent; ++i) ReleaseEntry(block->entries[i]);
    block->extent = 0;
}

extern "C" NXPDF417_API int32_t NxPDF417GetSymbolDetails(const NxDecodeResult *list, uint32_t index,
                                                         NxSymbolDetails *details) {
    if (list == nullptr || details == nullptr) return NXPDF417_STATUS_NULL_ARGUMENT;
    if (details->size < sizeof(NxSymbolDetails) || index >= list->count || index >= NXPDF417_MAX_RESULTS)
        return NXPDF417_STATUS_BAD_ARGUMENT;
    const DetailsBlock *block = BlockOf(list->items);
    if (block == nullptr || index >= block->extent || !block->entries[index].present)
        return NXPDF417_STATUS_BAD_ARGUMENT;
    const uint32_t size = details->size;
    *details = block->entries[index].details;
    details->size = size < sizeof(NxSymbolDetails) ? size : static_cast<uint32_t>(sizeof(NxSymbolDetails));
    return NXPDF417_STATUS_OK;
}
