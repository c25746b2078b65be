// Decoding image files page by page: the merging of the pages' entries, the
// stop rules and the statuses, first against stand-in pages and page decodes
// (which count every call), then on real files of zint symbols.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "NxImageRW.h"
#include "NxPDF417Decode.h"
#include "entry/decode_from_file.h"
#include "support/error_message.h"
#include "support/work_memory.h"
#include "support/test_images.h"

namespace {

// Fixture names are relative to the imagerw folder, so "grey.png" is looked up as
// "imagerw/grey.png".
std::string Fixture(const std::string &name) { return FixturePath("imagerw/" + name); }

// ---------------------------------------------------------------------------
// Stand-in pages. A page either fails to load, or loads as a record without
// pixels that carries its index in the reserved field; the stand-in decode
// reports the page's entries and status. A page may also be a real file's
// page, decoded by the real NxPDF417Decode.

struct StandInPage {
    // A page with loads set to false is turned down before realFile is looked at, so its other
    // fields play no part.
    bool loads = true;
    int32_t status = NXPDF417_STATUS_OK;  // of the stand-in decode
    std::vector<std::string> texts;       // its entries
    uint32_t width = 640, height = 480;
    // The file's page 0 is loaded whatever index was asked for. The record then has pixels, and
    // that is what sends it to the real decoder and the real blank test later on.
    const char *realFile = nullptr;       // load this file's first page instead
    bool blank = false;                   // what the stand-in blank test says of it
};

struct StandInFile {
    int32_t pageCount = 0;
    std::vector<StandInPage> pages;
    // What the calls saw.
    int countCalls = 0, initCalls = 0, freeCalls = 0;
    // Page indexes in the order they were asked for, counted from 0. An index is noted before the
    // load is tried, so a page that fails to load is listed too.
    std::vector<int32_t> loaded;
    std::vector<NxDecodeParam> paramsSeen;  // at the start of every page decode
    // The file's pixel budget, and whether the budget and the blank test are
    // handed to the file decode at all.
    uint64_t budget = UINT64_MAX;
    // When false, FileRun leaves pixelBudget and pageIsBlank at their defaults, and the budget and
    // the pages' blank flags are never asked for. A test that uses either must set this.
    bool budgetCalls = false;
};

// The calls are plain function pointers without a context argument, so they find their file
// through this pointer. It must be set before a decode starts and must outlive it.
StandInFile *gFile = nullptr;

int32_t StandInCount(const char *) {
    ++gFile->countCalls;
    return gFile->pageCount;
}

void StandInInit(NxImage *page) {
    ++gFile->initCalls;
    std::memset(page, 0, sizeof *page);
}

int32_t StandInLoad(const char *, NxImage *page, int32_t index) {
    gFile->loaded.push_back(index);
    // The at() call throws if the file decode asks for an index beyond the scripted pages, instead
    // of reading outside the vector.
    const StandInPage &p = gFile->pages.at(static_cast<size_t>(index));
    if (!p.loads) return NXIMAGERW_NOT_LOADED;
    if (p.realFile) return NxImageRWLoadPage(Fixture(p.realFile).c_str(), page, 0);
    page->width = p.width;
    page->height = p.height;
    page->bitsPerPixel = 8;
    // Stored as index + 1, so page 0 carries 1 and page 16 carries 17. StandInDecode and
    // StandInBlank take the 1 off again, and the three must change together.
    page->reserved = static_cast<uint16_t>(index + 1);
    return NXIMAGERW_LOADED;
}

void StandInFree(NxImage *page) {
    ++gFile->freeCalls;
    NxImageRWFree(page);
}

// Like the decode entry: the rectangle becomes the whole page, the list gets
// a 500-slot array and entries whose data has length + 1 bytes. Entry j of
// page i has the corners (i, j) four times.
int32_t StandInDecode(const NxImage *image, NxDecodeParam *param, NxDecodeResult *list) {
    // Recorded before anything is written to param, so paramsSeen shows what the file decode
    // passed in and not the rectangle filled in below.
    gFile->paramsSeen.push_back(*param);
    if (image->pixels) return NxPDF417Decode(image, param, list);
    const int index = image->reserved - 1;
    const StandInPage &p = gFile->pages.at(static_cast<size_t>(index));
    param->left = param->top = 0;
    param->right = image->width - 1;
    param->bottom = image->height - 1;
    // The rectangle is already written here, so a failing page still reports its own size, but its
    // texts are dropped and the list stays as it was handed in.
    if (p.status != NXPDF417_STATUS_OK) return p.status;
    // WorkAlloc is used so that these blocks count in the allocation numbering that the
    // MemoryFailures test relies on. One more or one fewer allocation here would shift the numbers
    // given there.
    list->items = static_cast<NxBarcodeInfo *>(WorkAlloc(NXPDF417_MAX_RESULTS * sizeof(NxBarcodeInfo)));
    list->count = 0;
    if (!list->items) return NXPDF417_STATUS_NO_MEMORY;
    for (const std::string &text : p.texts) {
        NxBarcodeInfo &entry = list->items[list->count];
        // The count has not been raised yet, so it is this entry's index within its page. The
        // first entry of page 2 gets (2, 0), which lets a test trace a merged entry back to its
        // page and place.
        for (NxPoint &corner : entry.corners) corner = NxPoint{index, static_cast<int32_t>(list->count)};
        entry.length = static_cast<int32_t>(text.size());
        entry.data = static_cast<unsigned char *>(WorkAlloc(text.size() + 1));
        // Copying by size keeps zero bytes inside the text. For "A\0B" the length is 3 and four
        // bytes are copied, the last being the terminator.
        std::memcpy(entry.data, text.c_str(), text.size() + 1);
        ++list->count;
    }
    return NXPDF417_STATUS_OK;
}

uint64_t StandInBudget(const char *) { return gFile->budget; }

int32_t StandInBlank(const NxImage *page) {
    // A page from a real file has no index in its reserved field that could be trusted here, so it
    // is judged by its pixels. Only a record without pixels is looked up in the script.
    if (page->pixels) return NxImageRWPageIsBlank(page);
    return gFile->pages.at(static_cast<size_t>(page->reserved - 1)).blank ? 1 : 0;
}

// Runs NxPDF417DecodeFromFile over the stand-in file; the list is released
// when the run ends.
struct FileRun {
    // A copy of the file the test built. The counters are raised in this copy, so tests read
    // run.file and not their own local variable, which stays at zero.
    StandInFile file;
    NxDecodeParam param{};
    NxDecodeResult list{};
    // No test expects -1, so a run that was never decoded cannot pass for one with a status of 0
    // or 1.
    int32_t status = -1;

    // The list is set up before any decode, so the destructor can release it even when Decode was
    // never called or failed early.
    explicit FileRun(StandInFile f) : file(std::move(f)) { NxPDF417DecodeInit(&list); }
    ~FileRun() {
        NxPDF417DecodeFree(&list);
        gFile = nullptr;
    }
    int32_t Decode() {
        gFile = &file;
        FileDecodeCalls standIns{&StandInCount, &StandInInit, &StandInLoad, &StandInFree, &StandInDecode};
        if (file.budgetCalls) {
            standIns.pixelBudget = &StandInBudget;
            standIns.pageIsBlank = &StandInBlank;
        }
        FileDecodeCallsForTesting calls(standIns);
        status = NxPDF417DecodeFromFile("stand-in.tif", &param, &list);
        return status;
    }
    // Each string is built from pointer and length, so bytes after an embedded zero are kept. An
    // empty list gives an empty vector without touching items, which may be null.
    std::vector<std::string> Texts() const {
        std::vector<std::string> texts;
        for (uint32_t i = 0; i < list.count; ++i) {
            texts.emplace_back(reinterpret_cast<const char *>(list.items[i].data), list.items[i].length);
        }
        return texts;
    }
};

StandInPage PageOf(std::vector<std::string> texts) {
    StandInPage page;
    page.texts = std::move(texts);
    return page;
}

StandInPage FailingPage() {
    StandInPage page;
    page.loads = false;
    return page;
}

// The page count follows from the vector, so a count that does not match it, such as the -1 of an
// unreadable file, has to be set by hand.
StandInFile FileOf(std::vector<StandInPage> pages) {
    StandInFile file;
    file.pageCount = static_cast<int32_t>(pages.size());
    file.pages = std::move(pages);
    return file;
}

// Every merged entry owns a buffer of 3000 bytes: its data, then zeros.
void ExpectMergedBuffers(const NxDecodeResult &list) {
    // Holds the buffer addresses seen so far. Inserting an address a second time reports false,
    // which shows that two entries share one buffer.
    std::set<const unsigned char *> buffers;
    for (uint32_t i = 0; i < list.count; ++i) {
        const NxBarcodeInfo &entry = list.items[i];
        ASSERT_NE(entry.data, nullptr) << "entry " << i;
        EXPECT_TRUE(buffers.insert(entry.data).second) << "entry " << i << " shares its buffer";
        ASSERT_GE(entry.length, 0);
        // Starts at the entry's length, so the data itself is not checked. A text of 5 bytes has
        // bytes 5 to 2999 checked, one of 2999 bytes only the last. A failed ASSERT leaves this
        // helper but not the test that called it.
        for (int k = entry.length; k < kMergedDataSize; ++k) {
            ASSERT_EQ(entry.data[k], 0) << "entry " << i << ", byte " << k;
        }
    }
}

TEST(DecodeFromFile, NullArgumentsGive770AndTouchNothing) {
    NxBarcodeInfo slots[1] = {};
    const NxDecodeParam callerParam{1, 2, 3, 4, 5};
    // Each round leaves out one argument: 0 the file name, 1 param, 2 the list. The other two are
    // valid, so each null is noticed on its own.
    for (int missing = 0; missing < 3; ++missing) {
        SCOPED_TRACE(missing);
        StandInFile file = FileOf({PageOf({"a"})});
        gFile = &file;
        FileDecodeCallsForTesting calls(
            FileDecodeCalls{&StandInCount, &StandInInit, &StandInLoad, &StandInFree, &StandInDecode});
        NxDecodeParam param = callerParam;
        // Recognisable values that a reset would wipe out. The slots live on the stack, so this
        // list must not be passed to NxPDF417DecodeFree.
        NxDecodeResult list{slots, 7};
        int32_t status = NxPDF417DecodeFromFile(missing == 0 ? nullptr : "file.tif", missing == 1 ? nullptr : &param,
                                                missing == 2 ? nullptr : &list);
        EXPECT_EQ(status, NXPDF417_STATUS_NULL_ARGUMENT);
        EXPECT_EQ(std::memcmp(&param, &callerParam, sizeof param), 0);
        EXPECT_EQ(list.items, slots);
        EXPECT_EQ(list.count, 7u);
        // No page count was asked for, so the arguments are checked before the file is touched.
        EXPECT_EQ(file.countCalls, 0);
        gFile = nullptr;
    }
}

TEST(DecodeFromFile, AFileThatCannotBeReadGives0AndAnEmptyList) {
    StandInFile file;
    file.pageCount = -1;
    FileRun run(file);
    EXPECT_EQ(run.Decode(), 0);
    EXPECT_EQ(run.list.items, nullptr);
    EXPECT_EQ(run.list.count, 0u);
    EXPECT_EQ(run.file.initCalls, 0);
}

// Differs from an unreadable file only in the list: a count of -1 leaves items null, while a count
// of 0 leaves an allocated array with no entries. The status is 0 for both.
TEST(DecodeFromFile, AFileWithoutPagesGives0AndAFilledList) {
    FileRun run(FileOf({}));
    EXPECT_EQ(run.Decode(), 0);
    EXPECT_NE(run.list.items, nullptr);
    EXPECT_EQ(run.list.count, 0u);
    EXPECT_EQ(run.file.initCalls, 0);
}

TEST(DecodeFromFile, APageThatDoesNotLoadEndsTheFile) {
    struct Case {
        const char *name;
        std::vector<StandInPage> pages;
        int32_t status;
        std::vector<std::string> texts;
        std::vector<int32_t> loaded;
    };
    const Case cases[] = {
        {"first of two", {FailingPage(), PageOf({"b"})}, 0, {}, {0}},
        // A later page is never taken for the end of the file: 0, its
        // number named, the entries before it kept.
        {"second of three", {PageOf({"a1", "a2"}), FailingPage(), PageOf({"c"})}, 0, {"a1", "a2"}, {0, 1}},
        {"second of three, first without symbols", {PageOf({}), FailingPage(), PageOf({"c"})}, 0, {}, {0, 1}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FileRun run(FileOf(c.pages));
        MessageCapture messages;
        EXPECT_EQ(run.Decode(), c.status);
        // The first page that does not load leaves an empty list: no message.
        const std::vector<std::string> expected =
            c.loaded.size() > 1 ? std::vector<std::string>{"page 2 of the file cannot be read"} : std::vector<std::string>{};
        EXPECT_EQ(messages.Texts(), expected);
        EXPECT_NE(run.list.items, nullptr);
        EXPECT_EQ(run.Texts(), c.texts);
        EXPECT_EQ(run.file.loaded, c.loaded);
        // Every page record set up is released, also the one that failed.
        EXPECT_EQ(run.file.initCalls, static_cast<int>(c.loaded.size()));
        EXPECT_EQ(run.file.freeCalls, run.file.initCalls);
    }
}

// The pixels a file's pages may have in all: a page that would pass the
// budget ends the file like a page that does not load, with a message, and
// the entries of the pages before it stay.
TEST(DecodeFromFile, APageBeyondTheFilesPixelBudgetEndsTheFile) {
    const uint64_t page = 640 * 480;
    struct Case {
        const char *name;
        uint64_t budget;
        int32_t status;
        std::vector<std::string> texts;
        size_t decoded;  // pages decoded; one more is loaded when the budget ends the file
        bool message;
    };
    const Case cases[] = {
        {"three pages fit exactly", 3 * page, 1, {"a", "b", "c"}, 3, false},
        {"the third page passes the budget", 3 * page - 1, 0, {"a", "b"}, 2, true},
        {"the first page passes the budget", page - 1, 0, {}, 0, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        StandInFile file = FileOf({PageOf({"a"}), PageOf({"b"}), PageOf({"c"})});
        file.budget = c.budget;
        file.budgetCalls = true;
        MessageCapture messages;
        FileRun run(file);
        EXPECT_EQ(run.Decode(), c.status);
        EXPECT_NE(run.list.items, nullptr);
        EXPECT_EQ(run.Texts(), c.texts);
        EXPECT_EQ(run.file.paramsSeen.size(), c.decoded);
        // A page's size is known only once it is loaded, so the page that passes the budget
        // appears in loaded but not in paramsSeen. Two decoded pages mean three loads, none
        // decoded means one, and three decoded stay at three because the file ends there.
        EXPECT_EQ(run.file.loaded.size(), std::min<size_t>(3, c.decoded + 1));
        EXPECT_EQ(run.file.freeCalls, run.file.initCalls);
        EXPECT_EQ(messages.Count("pixel budget of the file used up"), c.message ? 1 : 0);
        // The total is checked besides the named message, so an additional message of another kind
        // fails the test too.
        EXPECT_EQ(messages.Texts().size(), c.message ? 1u : 0u);
    }
}

// A blank page is loaded and counted against the budget but not decoded; the
// rectangle it leaves is the whole page, as its decode would have fitted it,
// and the status is that of a decode without symbols.
TEST(DecodeFromFile, BlankPagesAreNotDecoded) {
    StandInPage blank = PageOf({"never decoded"});
    blank.blank = true;
    blank.width = 300;
    blank.height = 200;
    StandInPage failing = PageOf({});
    failing.status = NXPDF417_STATUS_NO_MEMORY;
    {
        SCOPED_TRACE("a blank page between two pages of symbols, then a blank last page");
        // The budget keeps its default of UINT64_MAX, so only the blank test acts here. The
        // failing page comes just before the last one to show that a blank page replaces an
        // earlier status of 768 with 1.
        StandInFile file = FileOf({PageOf({"a"}), blank, PageOf({"c"}), failing, blank});
        file.budgetCalls = true;
        FileRun run(file);
        run.param = NxDecodeParam{1, 2, 3, 4, 9};
        EXPECT_EQ(run.Decode(), NXPDF417_STATUS_OK);
        EXPECT_EQ(run.Texts(), (std::vector<std::string>{"a", "c"}));
        EXPECT_EQ(run.file.loaded, (std::vector<int32_t>{0, 1, 2, 3, 4}));
        // Pages 0, 2 and 3 reach the decoder, the failing one included. The two blank pages do
        // not.
        EXPECT_EQ(run.file.paramsSeen.size(), 3u);
        EXPECT_EQ(run.file.freeCalls, run.file.initCalls);
        EXPECT_EQ(run.param.left, 0u);
        EXPECT_EQ(run.param.top, 0u);
        EXPECT_EQ(run.param.right, 299u);
        EXPECT_EQ(run.param.bottom, 199u);
        EXPECT_EQ(run.param.maxCount, 9u);
    }
    {
        SCOPED_TRACE("blank pages count against the budget");
        StandInFile file = FileOf({blank, blank, PageOf({"c"})});
        file.budgetCalls = true;
        // The blank pages use 120000 pixels and the third page needs 307200, together 427200, one
        // more than this budget of 427199. Were blank pages left out of the sum, the third page
        // would fit and "c" would be found.
        file.budget = 2 * 300 * 200 + 640 * 480 - 1;
        MessageCapture messages;
        FileRun run(file);
        EXPECT_EQ(run.Decode(), 0);
        EXPECT_EQ(run.Texts(), std::vector<std::string>{});
        EXPECT_EQ(run.file.paramsSeen.size(), 0u);
        EXPECT_EQ(messages.Count("pixel budget of the file used up"), 1);
    }
}

TEST(DecodeFromFile, TheStatusIsThatOfTheLastPageDecoded) {
    auto failing = [](int32_t status, std::vector<std::string> texts = {}) {
        StandInPage page = PageOf(std::move(texts));
        page.status = status;
        return page;
    };
    struct Case {
        const char *name;
        std::vector<StandInPage> pages;
        int32_t status;
        std::vector<std::string> texts;
    };
    const Case cases[] = {
        {"memory fails on the last page", {PageOf({"a"}), failing(NXPDF417_STATUS_NO_MEMORY)}, 768, {"a"}},
        {"memory fails on the first page", {failing(NXPDF417_STATUS_NO_MEMORY), PageOf({"b"})}, 1, {"b"}},
        {"no pixels on the last page", {PageOf({"a"}), failing(NXPDF417_STATUS_NO_PIXELS)}, 769, {"a"}},
        {"pages without symbols", {PageOf({}), PageOf({})}, 1, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FileRun run(FileOf(c.pages));
        EXPECT_EQ(run.Decode(), c.status);
        EXPECT_EQ(run.Texts(), c.texts);
        EXPECT_EQ(run.file.loaded.size(), c.pages.size());
    }
}

TEST(DecodeFromFile, ARealPageWithoutPixelsAfterARealSymbolGives769) {
    StandInPage symbol;
    symbol.realFile = "grey.png";
    StandInPage empty;
    empty.width = 0;  // loads, but the record says there is no picture
    empty.status = NXPDF417_STATUS_OK;
    FileRun run(FileOf({symbol, empty}));
    // The second page is a stand-in record without pixels: decode it for real.
    gFile = &run.file;
    // FileRun::Decode is not used because it would install StandInDecode, which takes the status
    // from the script. Here the real decoder sees the record of width 0. The run still owns the
    // list and clears gFile at the end.
    FileDecodeCallsForTesting calls(
        FileDecodeCalls{&StandInCount, &StandInInit, &StandInLoad, &StandInFree, &NxPDF417Decode});
    run.status = NxPDF417DecodeFromFile("stand-in.tif", &run.param, &run.list);
    EXPECT_EQ(run.status, NXPDF417_STATUS_NO_PIXELS);
    EXPECT_EQ(run.Texts(), std::vector<std::string>{"grey PNG"});
}

TEST(DecodeFromFile, MergingStopsAt500Entries) {
    auto pages = [](int count, int perPage) {
        std::vector<StandInPage> out;
        for (int i = 0; i < count; ++i) {
            std::vector<std::string> texts;
            for (int j = 0; j < perPage; ++j) texts.push_back("page " + std::to_string(i) + " symbol " + std::to_string(j));
            out.push_back(PageOf(texts));
        }
        return out;
    };
    {
        SCOPED_TRACE("20 pages of 30: the first 16 pages whole, 20 of the 17th");
        // 16 pages of 30 give 480 entries, so 20 more fit from the page with index 16. That makes
        // 17 loads, and the last three pages are not read.
        FileRun run(FileOf(pages(20, 30)));
        EXPECT_EQ(run.Decode(), 1);
        ASSERT_EQ(run.list.count, 500u);
        EXPECT_EQ(run.file.loaded.size(), 17u);
        EXPECT_EQ(run.file.freeCalls, run.file.initCalls);
        for (uint32_t i = 0; i < 500; ++i) {
            // Entry 499 has page index 499 / 30 = 16 and place 499 % 30 = 19, the corners
            // StandInDecode gave it. This shows that the merge keeps both the page order and the
            // order within a page.
            ASSERT_EQ(run.list.items[i].corners[0].x, static_cast<int32_t>(i / 30)) << i;
            ASSERT_EQ(run.list.items[i].corners[3].y, static_cast<int32_t>(i % 30)) << i;
        }
        EXPECT_EQ(run.Texts()[499], "page 16 symbol 19");
        ExpectMergedBuffers(run.list);
    }
    {
        SCOPED_TRACE("500 exactly, then a page without symbols: every page is decoded");
        // Two pages of 250 fill the array exactly. A full array alone does not end the file; that
        // takes an entry for which there is no room.
        std::vector<StandInPage> file = pages(2, 250);
        file.push_back(PageOf({}));
        FileRun run(FileOf(file));
        EXPECT_EQ(run.Decode(), 1);
        EXPECT_EQ(run.list.count, 500u);
        EXPECT_EQ(run.file.loaded.size(), 3u);
    }
    {
        SCOPED_TRACE("500 exactly, then a page with one more: that page is the last");
        std::vector<StandInPage> file = pages(2, 250);
        file.push_back(PageOf({"one too many"}));
        file.push_back(PageOf({"never read"}));
        FileRun run(FileOf(file));
        EXPECT_EQ(run.Decode(), 1);
        EXPECT_EQ(run.list.count, 500u);
        // Three loads out of four pages: the third page has to be decoded before its surplus entry
        // is found, and the fourth is then left alone.
        EXPECT_EQ(run.file.loaded.size(), 3u);
    }
}

TEST(DecodeFromFile, EveryPageIsSearchedWholeWithTheCallersMaximum) {
    StandInPage small = PageOf({"a"}), large = PageOf({"b"});
    small.width = 100;
    small.height = 50;
    large.width = 2000;
    large.height = 1500;
    // The large page comes first on purpose. Its decode leaves 1999 and 1499 in param, so the
    // zeros expected for the small page prove that the rectangle is reset before each page.
    FileRun run(FileOf({large, small}));
    run.param = NxDecodeParam{10, 10, 50, 50, 2};
    EXPECT_EQ(run.Decode(), 1);
    ASSERT_EQ(run.file.paramsSeen.size(), 2u);
    for (const NxDecodeParam &seen : run.file.paramsSeen) {
        EXPECT_EQ(seen.left, 0u);
        EXPECT_EQ(seen.top, 0u);
        EXPECT_EQ(seen.right, 0u);
        EXPECT_EQ(seen.bottom, 0u);
        EXPECT_EQ(seen.maxCount, 2u);
    }
    // Afterwards the record holds the last page's whole rectangle.
    EXPECT_EQ(run.param.left, 0u);
    EXPECT_EQ(run.param.top, 0u);
    EXPECT_EQ(run.param.right, 99u);
    EXPECT_EQ(run.param.bottom, 49u);
    EXPECT_EQ(run.param.maxCount, 2u);
}

TEST(DecodeFromFile, MergedEntriesKeepCornersAndBytesInBuffersOfTheirOwn) {
    // The length is given because a string built from the literal alone would end at the zero
    // byte.
    const std::string withZero("A\0B", 3);
    // 2999 bytes is one less than a merged buffer holds, so exactly one zero byte remains after
    // the text.
    FileRun run(FileOf({PageOf({"first", withZero}), PageOf({}), PageOf({std::string(2999, 'x')})}));
    EXPECT_EQ(run.Decode(), 1);
    EXPECT_EQ(run.Texts(), (std::vector<std::string>{"first", withZero, std::string(2999, 'x')}));
    ASSERT_EQ(run.list.count, 3u);
    EXPECT_EQ(run.list.items[1].corners[2].x, 0);
    EXPECT_EQ(run.list.items[1].corners[2].y, 1);
    // The third merged entry comes from page index 2, as page 1 had no symbols. The corner holds
    // the page's index, not the entry's place in the merged list.
    EXPECT_EQ(run.list.items[2].corners[0].x, 2);
    ExpectMergedBuffers(run.list);
}

TEST(DecodeFromFile, MemoryFailures) {
    {
        SCOPED_TRACE("no memory for the merged array: 768, the list empty, the file not opened");
        FileRun run(FileOf({PageOf({"a"})}));
        // Number 0 is the first allocation of the decode. That the pages were not even counted
        // shows the merged array is obtained before the file is looked at.
        AllocationFailureForTesting failure(0, 1);
        EXPECT_EQ(run.Decode(), NXPDF417_STATUS_NO_MEMORY);
        EXPECT_EQ(run.list.items, nullptr);
        EXPECT_EQ(run.list.count, 0u);
        EXPECT_EQ(run.file.countCalls, 0);
    }
    {
        // Allocations: 0 the merged array; 1 the page's array, 2-4 its
        // entries' data; 5-7 the merged buffers. The second buffer fails.
        SCOPED_TRACE("no memory for a merged buffer: message, 768, the entries before it stay");
        FileRun run(FileOf({PageOf({"a", "b", "c"}), PageOf({"d"})}));
        MessageCapture messages;
        // Set up last, just before the decode, so the numbering above starts with the merged
        // array. Number 5 is the buffer of "a" and number 6 that of "b", so only "a" reaches the
        // list and page two is not read.
        AllocationFailureForTesting failure(6, 1);
        EXPECT_EQ(run.Decode(), NXPDF417_STATUS_NO_MEMORY);
        EXPECT_EQ(messages.Texts(), std::vector<std::string>{"alloc mem error"});
        EXPECT_EQ(run.Texts(), std::vector<std::string>{"a"});
        EXPECT_EQ(run.file.loaded, std::vector<int32_t>{0});
        EXPECT_EQ(run.file.freeCalls, run.file.initCalls);
    }
    {
        // Allocations: 0 the merged array; 1 page one's array, 2 its entry's
        // data; 3 the merged buffer; 4 the page plane of page two, a real
        // page decoded by NxPDF417Decode.
        SCOPED_TRACE("a page's decode runs out of memory: message, 768, no later page is read");
        StandInPage real;
        real.realFile = "grey.png";
        FileRun run(FileOf({PageOf({"a"}), real, PageOf({"c"})}));
        MessageCapture messages;
        // Loading page two takes no number in this count, so number 4 falls inside its decode. The
        // load therefore succeeds and index 1 appears in loaded, while page three is never asked
        // for.
        AllocationFailureForTesting failure(4, 1);
        EXPECT_EQ(run.Decode(), NXPDF417_STATUS_NO_MEMORY);
        EXPECT_EQ(messages.Texts(), std::vector<std::string>{"alloc mem error"});
        EXPECT_EQ(run.Texts(), std::vector<std::string>{"a"});
        EXPECT_EQ(run.file.loaded, (std::vector<int32_t>{0, 1}));
        EXPECT_EQ(run.file.freeCalls, run.file.initCalls);
    }
}

// ---------------------------------------------------------------------------
// Real files through the real page reader and decoder.

struct FileResult {
    NxDecodeParam param{};
    NxDecodeResult list{};
    int32_t status = -1;
    FileResult(const std::string &file, uint32_t maxCount = 0) {
        NxPDF417DecodeInit(&list);
        param.maxCount = maxCount;
        status = NxPDF417DecodeFromFile(file.c_str(), &param, &list);
    }
    ~FileResult() { NxPDF417DecodeFree(&list); }
    std::vector<std::string> Texts() const {
        std::vector<std::string> texts;
        for (uint32_t i = 0; i < list.count; ++i) {
            texts.emplace_back(reinterpret_cast<const char *>(list.items[i].data), list.items[i].length);
        }
        return texts;
    }
};

TEST(DecodeRealFiles, SymbolsOfEveryFileKindDecodeToTheirBytes) {
    struct Case {
        const char *file;
        std::vector<std::string> texts;
        // The size of the file's last page, since param holds that page's rectangle after the
        // decode. A width of 230 is expected as a right edge of 229.
        uint32_t lastWidth, lastHeight;
    };
    const Case cases[] = {
        {"pages.tif", {"TIFF page 1 grey", "TIFF page 2 colour", "TIFF page 3 fax"}, 230, 78},
        {"grey.png", {"grey PNG"}, 230, 72},
        {"palette.png", {"palette PNG"}, 230, 72},
        {"transparent.png", {"transparent PNG"}, 230, 78},
        {"transparent.gif", {"transparent GIF"}, 230, 78},
        {"colour.jpg", {"colour JPEG"}, 230, 72},
        {"bits1.bmp", {"BMP 1 bit"}, 230, 72},
        {"bits4.bmp", {"BMP 4 bits"}, 230, 72},
        {"bits8.bmp", {"BMP 8 bits"}, 230, 72},
        {"bits24.bmp", {"BMP 24 bits"}, 230, 72},
        {"symbol.pbm", {"PBM"}, 230, 60},
        {"symbol.pgm", {"PGM"}, 230, 60},
        {"symbol.ppm", {"PPM"}, 230, 60},
        {"symbol.webp", {"WebP"}, 230, 60},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        FileResult result(Fixture(c.file));
        EXPECT_EQ(result.status, NXPDF417_STATUS_OK);
        EXPECT_EQ(result.Texts(), c.texts);
        ExpectMergedBuffers(result.list);
        EXPECT_EQ(result.param.left, 0u);
        EXPECT_EQ(result.param.top, 0u);
        EXPECT_EQ(result.param.right, c.lastWidth - 1);
        EXPECT_EQ(result.param.bottom, c.lastHeight - 1);
    }
}

TEST(DecodeRealFiles, ATiffWhoseSecondPageIsDamagedGivesTheFirstPageAndSaysSo) {
    MessageCapture messages;
    FileResult result(Fixture("damaged.tif"));
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.Texts(), std::vector<std::string>{"damaged 1"});
    ASSERT_EQ(messages.Texts().size(), 1u);
    // Searching backwards from position 0 can only match at the start, so this asks whether the
    // message begins with the text. Whatever detail follows is left open and printed on failure.
    EXPECT_EQ(messages.Texts()[0].rfind("page 2 of the file cannot be read: the TIFF page's pixels cannot be read", 0), 0u)
        << messages.Texts()[0];
}

TEST(DecodeRealFiles, MaxCountLimitsEveryPageOnItsOwn) {
    // A limit of 2 on each of two pages gives four entries; a limit for the whole file would give
    // two. Which two of a page's three symbols are found is left open, so the test asks only for
    // two different ones from the right page.
    FileResult result(Fixture("three_each.tif"), 2);
    EXPECT_EQ(result.status, 1);
    std::vector<std::string> texts = result.Texts();
    ASSERT_EQ(texts.size(), 4u);
    const std::set<std::string> page1{"p1 s1", "p1 s2", "p1 s3"}, page2{"p2 s1", "p2 s2", "p2 s3"};
    EXPECT_TRUE(page1.count(texts[0]) && page1.count(texts[1]) && texts[0] != texts[1]) << texts[0] << ", " << texts[1];
    EXPECT_TRUE(page2.count(texts[2]) && page2.count(texts[3]) && texts[2] != texts[3]) << texts[2] << ", " << texts[3];
    // Without a maximum every symbol of both pages is there.
    FileResult all(Fixture("three_each.tif"));
    std::vector<std::string> every = all.Texts();
    // Sorted because the order of the symbols within a page is not part of what is checked.
    std::sort(every.begin(), every.end());
    EXPECT_EQ(every, (std::vector<std::string>{"p1 s1", "p1 s2", "p1 s3", "p2 s1", "p2 s2", "p2 s3"}));
}

TEST(DecodeRealFiles, FilesWithoutAPageGive0) {
    {
        SCOPED_TRACE("missing file: no pages at all, the list empty");
        FileResult result(Fixture("no such file.png"));
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.list.items, nullptr);
        EXPECT_EQ(result.list.count, 0u);
    }
    {
        SCOPED_TRACE("a page too large to load: the list filled, count 0");
        FileResult result(Fixture("huge.png"));
        EXPECT_EQ(result.status, 0);
        EXPECT_NE(result.list.items, nullptr);
        EXPECT_EQ(result.list.count, 0u);
    }
}

}  // namespace
