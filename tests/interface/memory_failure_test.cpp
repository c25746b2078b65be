// Memory of whole decodes: every single allocation of a decode made to fail
// in turn, on a page of three symbols and on a file of several pages, ends
// the call as out of memory (768 and "alloc mem error" once) or as the
// designed outcome, never as a success with symbols missing, and every entry
// still in the list is one of the normal decode's entries, bytes and corners
// alike. The large work blocks a thread keeps between calls are reused,
// given up when a call no longer needs them, and released when the thread
// ends (the sanitizer build checks that nothing leaks).
//
// This program replaces operator new: inside a page decode, each allocation
// made with new counts in the same window as the library's own allocations,
// so that the readers' vectors fail too (as std::bad_alloc).
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "NxPDF417Decode.h"
#include "entry/decode_from_file.h"
#include "pages.h"
#include "support/work_memory.h"

// The replacements pair malloc with free throughout.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void *operator new(std::size_t bytes) {
    if (InPageDecodeForTesting() && NextAllocationFailsForTesting()) throw std::bad_alloc();
    if (void *block = std::malloc(bytes ? bytes : 1)) return block;
    throw std::bad_alloc();
}
void *operator new[](std::size_t bytes) { return ::operator new(bytes); }
void *operator new(std::size_t bytes, const std::nothrow_t &) noexcept {
    try {
        return ::operator new(bytes);
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}
void *operator new[](std::size_t bytes, const std::nothrow_t &tag) noexcept { return ::operator new(bytes, tag); }
void operator delete(void *block) noexcept { std::free(block); }
void operator delete[](void *block) noexcept { std::free(block); }
void operator delete(void *block, std::size_t) noexcept { std::free(block); }
void operator delete[](void *block, std::size_t) noexcept { std::free(block); }
void operator delete(void *block, const std::nothrow_t &) noexcept { std::free(block); }
void operator delete[](void *block, const std::nothrow_t &) noexcept { std::free(block); }

namespace {

// Counts the messages without allocating (a handler that allocated would
// take part in the failures it counts).
struct MessageCount {
    int allocMem = 0;
    int other = 0;
    static void Take(const char *text, void *context) {
        auto *self = static_cast<MessageCount *>(context);
        ++(std::strcmp(text, "alloc mem error") == 0 ? self->allocMem : self->other);
    }
};

struct CountedMessages {
    MessageCount count;
    CountedMessages() { NxPDF417SetMessageHandler(&MessageCount::Take, &count); }
    ~CountedMessages() { NxPDF417SetMessageHandler(nullptr, nullptr); }
};

bool SameEntry(const DecodedSymbol &a, const DecodedSymbol &b) {
    if (a.bytes != b.bytes) return false;
    for (int k = 0; k < 4; ++k)
        if (a.corners[k].x != b.corners[k].x || a.corners[k].y != b.corners[k].y) return false;
    return true;
}

// Corner points found by another way of reading (a failed allocation may
// leave a symbol to the whole-plane attempt or the scan-line reader) lie
// within this distance of the drawn ones: a third of a codeword of 3-pixel
// modules.
constexpr double kCornerTolerance = 17;

// Each entry of found has the bytes of one of the page's symbols, each
// symbol at most once, and its corners: those of the normal decode's entry,
// or at least near the drawn ones.
void ExpectEntriesOf(const std::vector<DecodedSymbol> &found, const std::vector<DecodedSymbol> &normal,
                     const TestPage &page) {
    std::vector<bool> used(page.symbols.size(), false);
    for (const DecodedSymbol &entry : found) {
        bool matched = false;
        for (size_t i = 0; i < page.symbols.size() && !matched; ++i) {
            if (used[i] || entry.bytes != page.symbols[i].bytes) continue;
            used[i] = matched = true;
            bool asNormal = false;
            for (const DecodedSymbol &n : normal) asNormal = asNormal || SameEntry(entry, n);
            if (!asNormal) {
                EXPECT_LE(CornerError(entry, page.symbols[i]), kCornerTolerance) << entry.bytes;
            }
        }
        EXPECT_TRUE(matched) << "not a symbol of the page, or twice: " << entry.bytes;
    }
}

std::vector<DecodedSymbol> EntriesOf(const NxDecodeResult &list) {
    std::vector<DecodedSymbol> found;
    for (uint32_t i = 0; i < list.count; ++i) {
        DecodedSymbol entry;
        entry.bytes.assign(reinterpret_cast<const char *>(list.items[i].data), static_cast<size_t>(list.items[i].length));
        std::copy(list.items[i].corners, list.items[i].corners + 4, entry.corners);
        found.push_back(entry);
    }
    return found;
}

// The list holds exactly the normal decode's entries, in its order.
void ExpectSameEntries(const NxDecodeResult &list, const std::vector<DecodedSymbol> &normal) {
    const std::vector<DecodedSymbol> found = EntriesOf(list);
    ASSERT_EQ(found.size(), normal.size());
    for (size_t i = 0; i < found.size(); ++i) EXPECT_TRUE(SameEntry(found[i], normal[i])) << found[i].bytes;
}

TestPage ThreeSymbolPage() {
    TestPage page = BlankPage(900, 700);
    PlaceSymbol(page, "text", 10, 250, 200, 2, 6);
    PlaceSymbol(page, "digits", 125, 650, 250, 2, 6);
    PlaceSymbol(page, "bytes", 250, 400, 520, 2, 6);
    return page;
}

// Three symbols on a page of over a million pixels: located in its active
// regions.
TestPage LargeThreeSymbolPage() {
    TestPage page = BlankPage(1280, 900);
    PlaceSymbol(page, "text", 0, 340, 220, 2, 6);
    PlaceSymbol(page, "digits", 180, 960, 450, 2, 6);
    PlaceSymbol(page, "bytes", 0, 400, 700, 2, 6);
    return page;
}

// The short symbol, read only as a whole plane: the scan-line reader's
// vectors are among its allocations.
TestPage WholePlanePage() { return ShortSymbolCrop(); }

}  // namespace

TEST(MemoryFailures, EveryFailedAllocationOfAPageGives768OrItsDesignedOutcome) {
    // An 8-bit grey image, of any size, is read from the caller's rows; a
    // 24-bit one is first copied into a page plane, the call's first
    // allocation.
    const struct {
        const char *what;
        TestPage page;
        size_t symbols;
        uint16_t bitsPerPixel;
    } cases[] = {{"three symbols", ThreeSymbolPage(), 3, 8},
                 {"three symbols, 24 bits", ThreeSymbolPage(), 3, 24},
                 {"three symbols, over a million pixels", LargeThreeSymbolPage(), 3, 8},
                 {"three symbols, over a million pixels, 24 bits", LargeThreeSymbolPage(), 3, 24},
                 {"one symbol read as a whole", WholePlanePage(), 1, 8},
                 {"one symbol read as a whole, 24 bits", WholePlanePage(), 1, 24}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        TestBitmap bitmap = BitmapFromPlane(c.page.plane, c.bitsPerPixel);
        const long planes = c.bitsPerPixel == 24 ? 1 : 0;
        // The first decode of a thread also makes the thread's own work
        // areas; the calls below count without them.
        DecodeBitmap(bitmap, NxDecodeParam{0, 0, 0, 0, 0});
        long total = 0;
        DecodeOutcome normal;
        {
            AllocationFailureForTesting counting(LONG_MAX);
            normal = DecodeBitmap(bitmap, NxDecodeParam{0, 0, 0, 0, 0});
            total = counting.Allocations();
        }
        ASSERT_EQ(normal.status, 1);
        ASSERT_EQ(normal.symbols.size(), c.symbols);
        ASSERT_GT(total, 10);

        for (long k = 0; k < total; ++k) {
            SCOPED_TRACE("allocation " + std::to_string(k) + " of " + std::to_string(total));
            CountedMessages messages;
            NxDecodeParam param{0, 0, 0, 0, 0};
            NxImage image = bitmap.Image();
            NxDecodeResult list{reinterpret_cast<NxBarcodeInfo *>(&param), 12345};
            int32_t status;
            {
                AllocationFailureForTesting failing(k, 1);
                status = NxPDF417Decode(&image, &param, &list);
            }
            // Success only with every entry of the normal decode (an
            // allocation whose failure has a fallback of the same result,
            // as a sort without its temporary buffer); otherwise 768.
            if (status == NXPDF417_STATUS_OK) {
                EXPECT_EQ(messages.count.allocMem, 0);
                ExpectSameEntries(list, normal.symbols);
                NxPDF417DecodeFree(&list);
                continue;
            }
            EXPECT_EQ(status, NXPDF417_STATUS_NO_MEMORY);
            if (k < planes) {
                // No page plane: the list untouched, no message.
                EXPECT_EQ(list.items, reinterpret_cast<NxBarcodeInfo *>(&param));
                EXPECT_EQ(list.count, 12345u);
                EXPECT_EQ(messages.count.allocMem, 0);
                continue;
            }
            if (k == planes) {
                // No result array: the list empty, no message.
                EXPECT_EQ(list.items, nullptr);
                EXPECT_EQ(list.count, 0u);
                EXPECT_EQ(messages.count.allocMem, 0);
                continue;
            }
            EXPECT_EQ(messages.count.allocMem, 1);
            ASSERT_NE(list.items, nullptr);
            ASSERT_LE(list.count, c.symbols);
            const std::vector<DecodedSymbol> found = EntriesOf(list);
            NxPDF417DecodeFree(&list);
            ExpectEntriesOf(found, normal.symbols, c.page);
        }
    }
}

namespace {

// A file of stand-in pages: each page is a bitmap in memory, decoded by the
// real NxPDF417Decode.
std::vector<TestBitmap> *gPages = nullptr;

int32_t PageCount(const char *) { return static_cast<int32_t>(gPages->size()); }
void InitPage(NxImage *page) { std::memset(page, 0, sizeof *page); }
int32_t LoadPage(const char *, NxImage *page, int32_t index) {
    *page = (*gPages)[static_cast<size_t>(index)].Image();
    return 1;
}
void FreePage(NxImage *page) { std::memset(page, 0, sizeof *page); }

struct FileOutcome {
    int32_t status = 0;
    std::vector<DecodedSymbol> symbols;
    bool itemsNull = false;
};

FileOutcome DecodeFile(std::vector<TestBitmap> &pages) {
    gPages = &pages;
    FileDecodeCallsForTesting calls(FileDecodeCalls{&PageCount, &InitPage, &LoadPage, &FreePage, &NxPDF417Decode});
    NxDecodeParam param{0, 0, 0, 0, 0};
    NxDecodeResult list;
    NxPDF417DecodeInit(&list);
    FileOutcome outcome;
    outcome.status = NxPDF417DecodeFromFile("pages", &param, &list);
    outcome.itemsNull = list.items == nullptr;
    for (uint32_t i = 0; i < list.count; ++i) {
        DecodedSymbol entry;
        entry.bytes.assign(reinterpret_cast<const char *>(list.items[i].data), static_cast<size_t>(list.items[i].length));
        std::copy(list.items[i].corners, list.items[i].corners + 4, entry.corners);
        outcome.symbols.push_back(entry);
    }
    NxPDF417DecodeFree(&list);
    gPages = nullptr;
    return outcome;
}

}  // namespace

TEST(MemoryFailures, EveryFailedAllocationOfAFileDecodeGives768WithTheEntriesBeforeIt) {
    // Three pages: one symbol, two symbols, one symbol.
    TestPage first = BlankPage(560, 300);
    PlaceSymbol(first, "ticket", 5, 280, 150);
    TestPage second = BlankPage(900, 600);
    PlaceSymbol(second, "digits", 30, 250, 300);
    PlaceSymbol(second, "compact", -60, 680, 300);
    TestPage third = BlankPage(700, 400);
    PlaceSymbol(third, "text", 180, 350, 200);
    std::vector<TestBitmap> pages;
    for (const TestPage *page : {&first, &second, &third}) pages.push_back(BitmapFromPlane(page->plane, 8));

    DecodeFile(pages);  // the thread's own work areas made
    long total = 0;
    FileOutcome normal;
    {
        AllocationFailureForTesting counting(LONG_MAX);
        normal = DecodeFile(pages);
        total = counting.Allocations();
    }
    ASSERT_EQ(normal.status, 1);
    ASSERT_EQ(normal.symbols.size(), 4u);
    // The page and the drawn symbol of each normal entry.
    std::vector<size_t> pageOf;
    std::vector<PlacedSymbol> placed;
    const TestPage *drawn[] = {&first, &second, &third};
    for (const DecodedSymbol &entry : normal.symbols) {
        for (size_t p = 0; p < 3; ++p) {
            for (const PlacedSymbol &symbol : drawn[p]->symbols) {
                if (symbol.bytes != entry.bytes) continue;
                pageOf.push_back(p);
                placed.push_back(symbol);
            }
        }
    }
    ASSERT_EQ(placed.size(), 4u);

    for (long k = 0; k < total; ++k) {
        SCOPED_TRACE("allocation " + std::to_string(k) + " of " + std::to_string(total));
        CountedMessages messages;
        FileOutcome outcome;
        {
            AllocationFailureForTesting failing(k, 1);
            outcome = DecodeFile(pages);
        }
        if (outcome.status == NXPDF417_STATUS_OK) {
            // Only with every entry (a failure with a fallback of the same
            // result).
            EXPECT_EQ(messages.count.allocMem, 0);
            ASSERT_EQ(outcome.symbols.size(), normal.symbols.size());
            for (size_t i = 0; i < normal.symbols.size(); ++i)
                EXPECT_TRUE(SameEntry(outcome.symbols[i], normal.symbols[i])) << normal.symbols[i].bytes;
            continue;
        }
        EXPECT_EQ(outcome.status, NXPDF417_STATUS_NO_MEMORY);
        if (k == 0) {
            // No merged array: the list empty, no message.
            EXPECT_TRUE(outcome.itemsNull);
            EXPECT_EQ(messages.count.allocMem, 0);
            continue;
        }
        EXPECT_EQ(messages.count.allocMem, 1);
        // Each entry merged is one of the pages' symbols, bytes exact,
        // corners as in the normal decode or near the drawn ones, the pages
        // in order (a page stops at its failure, no later page is read).
        std::vector<bool> used(normal.symbols.size(), false);
        size_t lastPage = 0;
        for (const DecodedSymbol &entry : outcome.symbols) {
            size_t i = 0;
            while (i < normal.symbols.size() && (used[i] || normal.symbols[i].bytes != entry.bytes)) ++i;
            ASSERT_LT(i, normal.symbols.size()) << "not a symbol of the file, or twice: " << entry.bytes;
            used[i] = true;
            EXPECT_GE(pageOf[i], lastPage) << entry.bytes;
            lastPage = pageOf[i];
            if (!SameEntry(entry, normal.symbols[i])) {
                EXPECT_LE(CornerError(entry, placed[i]), kCornerTolerance) << entry.bytes;
            }
        }
    }
}

TEST(KeptBlocks, AreReusedByTheNextCallAndGivenUpWhenNotNeeded) {
    TestBitmap large = BitmapFromPlane(ThreeSymbolPage().plane, 8);
    TestBitmap small = BitmapFromPlane(BlankPage(200, 100).plane, 8);
    const DecodeOutcome first = DecodeBitmap(large, NxDecodeParam{0, 0, 0, 0, 0});
    size_t bytes = 0;
    const size_t blocks = KeptBlocksForTesting(&bytes);
    EXPECT_GT(blocks, 0u);
    EXPECT_GE(bytes, 900u * 700u);
    // The same page again: the same blocks, the same result.
    const DecodeOutcome again = DecodeBitmap(large, NxDecodeParam{0, 0, 0, 0, 0});
    size_t bytesAgain = 0;
    EXPECT_EQ(KeptBlocksForTesting(&bytesAgain), blocks);
    EXPECT_EQ(bytesAgain, bytes);
    ASSERT_EQ(again.symbols.size(), first.symbols.size());
    for (size_t i = 0; i < first.symbols.size(); ++i) EXPECT_TRUE(SameEntry(again.symbols[i], first.symbols[i]));
    // Small pages: the large blocks wait through a few calls that do not use
    // them (pages of a few sizes in turn keep theirs), and are given up when
    // kKeptIdleCalls calls in a row have not used them.
    size_t bytesSmall = 0;
    for (int call = 1; call <= kKeptIdleCalls; ++call) {
        EXPECT_EQ(DecodeBitmap(small, NxDecodeParam{0, 0, 0, 0, 0}).status, 1);
        KeptBlocksForTesting(&bytesSmall);
        if (call < kKeptIdleCalls) {
            EXPECT_GT(bytesSmall, bytes - 900u * 700u) << call;
        }
    }
    EXPECT_LT(bytesSmall, bytes - 900u * 700u);
    // The large page after them maps its blocks afresh and reads the same.
    const DecodeOutcome later = DecodeBitmap(large, NxDecodeParam{0, 0, 0, 0, 0});
    ASSERT_EQ(later.symbols.size(), first.symbols.size());
    for (size_t i = 0; i < first.symbols.size(); ++i) EXPECT_TRUE(SameEntry(later.symbols[i], first.symbols[i]));
}

TEST(KeptBlocks, WhatAThreadKeepsAfterALargePageIsBounded) {
    // A4 at 600 dpi: its plane and edge map alone are more than the bound.
    TestPage page = BlankPage(4960, 7016);
    PlaceSymbol(page, "text", 0, 2480, 1800, 6, 18);
    TestBitmap large = BitmapFromPlane(page.plane, 8);
    const DecodeOutcome first = DecodeBitmap(large, NxDecodeParam{0, 0, 0, 0, 0});
    ASSERT_EQ(first.symbols.size(), 1u);
    EXPECT_EQ(first.symbols[0].bytes, page.symbols[0].bytes);
    size_t bytes = 0;
    EXPECT_GT(KeptBlocksForTesting(&bytes), 0u);
    EXPECT_LE(bytes, kKeptBytesBetweenCalls);
    // The blocks kept serve the next call of that size, which reads the same.
    const DecodeOutcome again = DecodeBitmap(large, NxDecodeParam{0, 0, 0, 0, 0});
    ASSERT_EQ(again.symbols.size(), 1u);
    EXPECT_TRUE(SameEntry(again.symbols[0], first.symbols[0]));
    size_t bytesAgain = 0;
    KeptBlocksForTesting(&bytesAgain);
    EXPECT_LE(bytesAgain, kKeptBytesBetweenCalls);
    // Small pages next: the large blocks are given up.
    TestBitmap small = BitmapFromPlane(BlankPage(200, 100).plane, 8);
    for (int call = 0; call < kKeptIdleCalls; ++call)
        EXPECT_EQ(DecodeBitmap(small, NxDecodeParam{0, 0, 0, 0, 0}).status, 1);
    size_t bytesSmall = 0;
    KeptBlocksForTesting(&bytesSmall);
    EXPECT_LT(bytesSmall, size_t{1} << 20);
}

TEST(KeptBlocks, AFailedAllocationWithBlocksKeptGivesTheDesignedOutcome) {
    // 24 bits a pixel: the page is copied into a plane (an 8-bit grey image
    // of this size is read in place).
    TestBitmap large = BitmapFromPlane(ThreeSymbolPage().plane, 24);
    ASSERT_EQ(DecodeBitmap(large, NxDecodeParam{0, 0, 0, 0, 0}).symbols.size(), 3u);
    ASSERT_GT(KeptBlocksForTesting(), 0u);
    // The page plane, which a kept block would have served.
    NxImage image = large.Image();
    NxDecodeParam param{0, 0, 0, 0, 0};
    NxDecodeResult list{nullptr, 7};
    {
        AllocationFailureForTesting failing(0, 1);
        EXPECT_EQ(NxPDF417Decode(&image, &param, &list), NXPDF417_STATUS_NO_MEMORY);
    }
    EXPECT_EQ(list.items, nullptr);
    EXPECT_EQ(list.count, 7u);
    // Every allocation from the third on failing: the array is there, the
    // call says it ran out.
    CountedMessages messages;
    {
        AllocationFailureForTesting failing(2);
        EXPECT_EQ(NxPDF417Decode(&image, &param, &list), NXPDF417_STATUS_NO_MEMORY);
    }
    EXPECT_EQ(messages.count.allocMem, 1);
    ASSERT_NE(list.items, nullptr);
    EXPECT_EQ(list.count, 0u);
    NxPDF417DecodeFree(&list);
    // And the next call is whole again.
    EXPECT_EQ(DecodeBitmap(large, NxDecodeParam{0, 0, 0, 0, 0}).symbols.size(), 3u);
}

TEST(KeptBlocks, AThreadThatDecodesAndEndsLeavesNothingBehind) {
    // The sanitizer build's leak check sees any block the thread kept.
    TestBitmap large = BitmapFromPlane(ThreeSymbolPage().plane, 8);
    size_t keptInThread = 0;
    size_t symbols = 0;
    std::thread worker([&] {
        symbols = DecodeBitmap(large, NxDecodeParam{0, 0, 0, 0, 0}).symbols.size();
        keptInThread = KeptBlocksForTesting();
    });
    worker.join();
    EXPECT_EQ(symbols, 3u);
    EXPECT_GT(keptInThread, 0u);
}
