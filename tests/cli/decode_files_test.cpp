// pdf417decode's decoding loop against a stand-in page reader and decoder:
// output forms, exit statuses, page handling and the release of everything
// loaded.
#include "decode_files.h"

#include "NxImageRW.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>
#include <tuple>

namespace {

namespace fs = std::filesystem;

struct FakeSymbol {
    std::string data;
    NxPoint corners[4] = {};
    bool hasDetails = false;  // the details call answers for this symbol
    NxSymbolDetails details = {};
    // The details call gives out a pointer into this vector, so the symbol must stay unchanged in
    // FakeReader::files while the tool may still read it.
    std::vector<NxEciDesignator> eci;  // given through details.eci
};

constexpr int32_t kLoaded = NXIMAGERW_LOADED;

// The tests fill this by position: what the load returns, what the decode returns, then the
// symbols. A page with a failing status can still carry symbols, which the decode delivers along
// with the failure.
struct FakePage {
    int32_t loads = NXIMAGERW_LOADED;  // what loading the page returns
    int32_t status = NXPDF417_STATUS_OK;
    std::vector<FakeSymbol> symbols;
};

// Files by name: a page count (negative: unreadable) and the pages.
struct FakeFile {
    // Set independently of pages.size(). A count larger than the vector is allowed, since loading
    // an index that has no entry answers NXIMAGERW_NOT_LOADED.
    int32_t pageCount = 1;
    std::vector<FakePage> pages;
};

// Safe to call from several threads, as the tool does with -j.
class FakeReader {
public:
    // Raw pointers to the pages in here are kept while the tool runs, so tests add or change files
    // only between runs.
    std::map<std::string, FakeFile> files;
    // Every attempt to load is recorded, including those that fail, in the order in which the
    // calls get the mutex.
    std::vector<std::pair<std::string, int32_t>> loads;  // file, page index
    std::vector<NxDecodeParam> params;                    // as each decode received it
    // The tests compare these in pairs. They are not reset between runs, so a page or list leaked
    // by an early run still shows at the end of the test.
    int pagesInitialised = 0, pagesFreed = 0, listsFreed = 0, listsMade = 0;

    // Builds the table of calls the tool works through. The lambdas capture this, so the reader
    // must outlive the returned value. pixelBudget and pageIsBlank are not given here; tests that
    // need them set them on the returned object.
    ToolLibrary Library() {
        // The page count call takes no lock because it only reads files, which does not change
        // during a run. The other calls that touch members hold mutex_.
        return ToolLibrary{
            [this](const char *name) { return files.at(name).pageCount; },
            [this](NxImage *page) {
                std::lock_guard<std::mutex> lock(mutex_);
                ++pagesInitialised;
                // Zeroing leaves reserved at 0 until a load succeeds, which is how the decode
                // below notices a page that was never loaded.
                std::memset(page, 0, sizeof *page);
            },
            [this](const char *name, NxImage *page, int32_t index) -> int32_t {
                std::lock_guard<std::mutex> lock(mutex_);
                // Recorded before the checks below, so a page that fails to load counts as tried.
                // Tests rely on this to show where the tool stopped.
                loads.emplace_back(name, index);
                const FakeFile &file = files.at(name);
                if (index >= static_cast<int32_t>(file.pages.size())) {
                    return NXIMAGERW_NOT_LOADED;
                }
                if (file.pages[index].loads != NXIMAGERW_LOADED) {
                    return file.pages[index].loads;
                }
                // Every loaded page has 100 x 80 = 8000 pixels, the figure on which the pixel
                // budget tests build. No pixel memory is attached.
                page->width = 100;
                page->height = 80;
                page->bitsPerPixel = 8;
                // Remember the page through the reserved field.
                page->reserved = static_cast<uint16_t>(index + 1);
                // Keyed by the address of the image, so the tool must decode the same object it
                // loaded. Loading another page into that object replaces the entry.
                pageOfImage_[page] = &file.pages[index];
                return 1;
            },
            [this](NxImage *) {
                std::lock_guard<std::mutex> lock(mutex_);
                ++pagesFreed;
            },
            [](NxDecodeResult *list) {
                list->items = nullptr;
                list->count = 0;
                return list;
            },
            [this](const NxImage *image, NxDecodeParam *param, NxDecodeResult *list) -> int32_t {
                std::lock_guard<std::mutex> lock(mutex_);
                // Copied before the rectangle is changed below, so the tests see what the tool
                // passed in and not what the decode wrote back.
                params.push_back(*param);
                EXPECT_NE(image->reserved, 0);
                const FakePage &page = *pageOfImage_.at(image);
                // The decode writes the fitted rectangle back.
                if (param->left == param->right) {
                    param->left = 0;
                    param->right = 99;
                }
                if (param->top == param->bottom) {
                    param->top = 0;
                    param->bottom = 79;
                }
                // Allocated for each decode, also when the page has no symbols or reports a
                // failure, so the tool has to release the list in those cases too. The array has a
                // fixed size: a page must not hold more than NXPDF417_MAX_RESULTS symbols.
                auto *items = static_cast<NxBarcodeInfo *>(std::calloc(NXPDF417_MAX_RESULTS, sizeof(NxBarcodeInfo)));
                list->items = items;
                pageOfList_[items] = &page;
                ++listsMade;
                for (const FakeSymbol &s : page.symbols) {
                    NxBarcodeInfo &entry = items[list->count++];
                    std::memcpy(entry.corners, s.corners, sizeof entry.corners);
                    // The extra byte gives empty data an allocation of its own and puts a zero
                    // after the data. The length below leaves it out, so data may itself hold zero
                    // bytes.
                    entry.data = static_cast<unsigned char *>(std::calloc(s.data.size() + 1, 1));
                    std::memcpy(entry.data, s.data.data(), s.data.size());
                    entry.length = static_cast<int32_t>(s.data.size());
                }
                // Returned after the list has been filled, so a failing status can come with
                // symbols that were already decoded.
                return page.status;
            },
            [this](NxDecodeResult *list) {
                std::lock_guard<std::mutex> lock(mutex_);
                // A list that was never filled, or was released before, has null items and is not
                // counted. Releasing twice therefore neither frees twice nor upsets the comparison
                // with listsMade.
                if (list->items != nullptr) {
                    ++listsFreed;
                    for (uint32_t i = 0; i < list->count; ++i) std::free(list->items[i].data);
                    std::free(list->items);
                }
                list->items = nullptr;
                list->count = 0;
            },
            [this](const NxDecodeResult *list, uint32_t index, NxSymbolDetails *details) -> int32_t {
                std::lock_guard<std::mutex> lock(mutex_);
                ++detailsAsked;
                // The lookup goes by the items pointer, so details have to be asked for while the
                // list is still held. After the release that pointer is null and at() throws.
                const FakePage &page = *pageOfList_.at(list->items);
                EXPECT_LT(index, list->count);
                // The caller must fill in size before the call; this checks that the tool does.
                EXPECT_EQ(details->size, sizeof(NxSymbolDetails));
                const FakeSymbol &symbol = page.symbols.at(index);
                // Stands for a library that has no details for the symbol. The tool is then
                // expected to write the record without the layout fields and not to treat it as
                // trouble.
                if (!symbol.hasDetails) {
                    return NXPDF417_STATUS_BAD_ARGUMENT;
                }
                *details = symbol.details;
                // The assignment above also copied the size stored in the symbol, which the tests
                // do not fill in, so it is set again here.
                details->size = sizeof(NxSymbolDetails);
                // Count and pointer are taken from the vector at the time of the call. An empty
                // vector gives a count of 0 and a null pointer.
                details->eciCount = static_cast<uint32_t>(symbol.eci.size());
                details->eci = symbol.eci.empty() ? nullptr : symbol.eci.data();
                return NXPDF417_STATUS_OK;
            },
        };
    }

    // Counts every call, including those that are answered with NXPDF417_STATUS_BAD_ARGUMENT.
    int detailsAsked = 0;

private:
    // Guards the counters, the two logs and both maps below.
    std::mutex mutex_;
    // The pointers lead into files. Entries are not removed when a page is freed; a later load at
    // the same address overwrites them.
    std::map<const NxImage *, const FakePage *> pageOfImage_;
    std::map<const NxBarcodeInfo *, const FakePage *> pageOfList_;
};

// Real, empty files that the tool can open; the stand-in reader gives their content.
class DecodeFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process ID keeps test processes that run at the same time out of each other's
        // directory.
        dir_ = fs::temp_directory_path() / ("pdf417decode_test_" + std::to_string(::getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Creates the file on disk, because the tool checks that a path exists before it asks the
    // reader. The full path is also the key in files, so tests must pass the returned string to
    // the tool unchanged.
    std::string AddFile(const std::string &base, FakeFile file) {
        std::string path = (dir_ / base).string();
        std::ofstream(path) << "x";
        reader_.files[path] = std::move(file);
        return path;
    }

    // One page after another unless the arguments say otherwise: what is
    // loaded and decoded is then the same on every run.
    int Run(std::vector<std::string> args, bool terminal = false) {
        // The streams start empty on each run, so a test sees only the output of its latest run.
        // The logs and counters of reader_ carry on, and tests that run twice clear the logs
        // themselves.
        out_.str("");
        err_.str("");
        args.insert(args.begin(), "-j1");
        return RunDecodeTool(args, reader_.Library(), out_, err_, terminal);
    }

    // Compares the totals of all runs so far. A page whose load failed was initialised too, and so
    // must be freed like the others.
    void ExpectEverythingReleased() {
        EXPECT_EQ(reader_.pagesFreed, reader_.pagesInitialised);
        EXPECT_EQ(reader_.listsFreed, reader_.listsMade);
    }

    fs::path dir_;
    FakeReader reader_;
    std::ostringstream out_, err_;
};

// The corners go top left, bottom left, top right, bottom right, for a box 60 wide and 20 high.
// The defaults give (10,5), (10,25), (70,5) and (70,25), the numbers expected in the JSON tests.
FakeSymbol Symbol(const std::string &data, int x = 10, int y = 5) {
    FakeSymbol s;
    s.data = data;
    const NxPoint corners[4] = {{x, y}, {x, y + 20}, {x + 60, y}, {x + 60, y + 20}};
    std::copy(corners, corners + 4, s.corners);
    return s;
}

TEST_F(DecodeFilesTest, TextOutputEscapesAndPrefixesWithSeveralFiles) {
    std::string one = AddFile("one.png", {1, {{kLoaded, 1, {Symbol("first"), Symbol("line\nbreak \xFC")}}}});
    std::string two = AddFile("two.png", {1, {{kLoaded, 1, {Symbol("M\xC3\xBCller")}}}});

    EXPECT_EQ(Run({one}), kExitDecoded);
    // The line break inside the second symbol comes out as a backslash and an n, so each symbol
    // stays on one line. The lone byte FC is not valid UTF-8 and is written as an escape.
    EXPECT_EQ(out_.str(), "first\nline\\nbreak \\xFC\n");
    EXPECT_EQ(err_.str(), "");

    // With two files each line gets its file name in front. The bytes C3 BC in the second file are
    // valid UTF-8 and pass through unescaped, although the symbol has no ECI.
    EXPECT_EQ(Run({one, two}), kExitDecoded);
    EXPECT_EQ(out_.str(), one + ": first\n" + one + ": line\\nbreak \\xFC\n" + two + ": M\xC3\xBCller\n");
    ExpectEverythingReleased();
}

TEST_F(DecodeFilesTest, JsonRecordsCountPagesAndSymbolsAndMoveCornersToThePage) {
    // The second symbol of page 1 needs the length 2 given explicitly; built from the literal
    // alone, the string would end at the zero byte.
    FakeFile file{2, {{kLoaded, 1, {Symbol("A1")}}, {kLoaded, 1, {Symbol("B1"), Symbol(std::string("\x00\xFF", 2), 1, 2)}}}};
    std::string path = AddFile("pages \"2\".tif", file);

    // Without an ECI the bytes are read as ISO 8859-1: 00 FF is U+0000 U+00FF.
    EXPECT_EQ(Run({"--json", path}), kExitDecoded);
    // The quotes in the file name have to appear escaped in the JSON string.
    const std::string name = "\"" + dir_.string() + "/pages \\\"2\\\".tif\"";
    // Page and index both count from 0, and index starts again on each page.
    EXPECT_EQ(out_.str(),
              "{\"file\":" + name + ",\"page\":0,\"index\":0,\"corners\":[[10,5],[10,25],[70,5],[70,25]],"
              "\"length\":2,\"base64\":\"QTE=\",\"text\":\"A1\"}\n"
              "{\"file\":" + name + ",\"page\":1,\"index\":0,\"corners\":[[10,5],[10,25],[70,5],[70,25]],"
              "\"length\":2,\"base64\":\"QjE=\",\"text\":\"B1\"}\n"
              "{\"file\":" + name + ",\"page\":1,\"index\":1,\"corners\":[[1,2],[1,22],[61,2],[61,22]],"
              "\"length\":2,\"base64\":\"AP8=\",\"text\":\"\\u0000\xC3\xBF\"}\n");

    // With a rectangle the corners, relative to it, come out in page pixels.
    EXPECT_EQ(Run({"--json", "--rect", "30,40,90,70", path}), kExitDecoded);
    EXPECT_NE(out_.str().find("\"corners\":[[40,45],[40,65],[100,45],[100,65]]"), std::string::npos) << out_.str();
    ExpectEverythingReleased();
}

// Every page gets the rectangle and the count as given, not what the decode
// of the page before wrote back.
TEST_F(DecodeFilesTest, RectangleAndCountGoToEveryPage) {
    std::string path = AddFile("two.tif", {2, {{kLoaded, 1, {}}, {kLoaded, 1, {}}}});

    EXPECT_EQ(Run({"--rect", "5,6,5,60", "--max", "7", path}), kExitNothingDecoded);
    ASSERT_EQ(reader_.params.size(), 2u);
    for (const NxDecodeParam &p : reader_.params) {
        EXPECT_EQ(p.left, 5u);
        EXPECT_EQ(p.top, 6u);
        EXPECT_EQ(p.right, 5u);
        EXPECT_EQ(p.bottom, 60u);
        EXPECT_EQ(p.maxCount, 7u);
    }

    reader_.params.clear();
    EXPECT_EQ(Run({path}), kExitNothingDecoded);
    ASSERT_EQ(reader_.params.size(), 2u);
    // Without options everything is zero. The second page is the telling one, as the decode of the
    // first wrote 99 into right and 79 into bottom.
    EXPECT_EQ(reader_.params[1].left, 0u);
    EXPECT_EQ(reader_.params[1].right, 0u);
    EXPECT_EQ(reader_.params[1].maxCount, 0u);
    ExpectEverythingReleased();
}

TEST_F(DecodeFilesTest, ExitStatusesAndMessages) {
    std::string good = AddFile("good.png", {1, {{kLoaded, 1, {Symbol("ok")}}}});
    std::string blank = AddFile("blank.png", {1, {{kLoaded, 1, {}}}});
    std::string unreadable = AddFile("text.png", {-1, {}});
    std::string empty = AddFile("empty.tif", {0, {}});
    // The second page could be loaded and holds a symbol, so its text would turn up in the output
    // if the tool went on after the bad page.
    std::string firstBad = AddFile("first.tif", {2, {{NXIMAGERW_NOT_LOADED, 1, {}}, {kLoaded, 1, {Symbol("never")}}}});
    std::string huge = AddFile("huge.png", {1, {{NXIMAGERW_TOO_LARGE, 1, {}}}});
    // Two pages are announced but only one is described, which is enough because the tool must
    // stop at the first.
    std::string noRoom = AddFile("noroom.tif", {2, {{NXIMAGERW_NO_MEMORY, 1, {}}}});
    std::string noPixels = AddFile("nopixels.png", {1, {{kLoaded, NXPDF417_STATUS_NO_PIXELS, {}}}});
    std::string noMemory = AddFile("nomemory.png", {1, {{kLoaded, NXPDF417_STATUS_NO_MEMORY, {}}}});
    std::string missing = (dir_ / "missing.png").string();

    // Standard output is compared in full, while errPart need only occur somewhere in the
    // messages. A lone file gets no name before its symbols; with two arguments the name is
    // written even when only one of them has symbols, as with blank and good.
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string out;
        std::string errPart;  // empty: no message at all
    } cases[] = {
        {{good}, kExitDecoded, "ok\n", ""},
        {{blank}, kExitNothingDecoded, "", ""},
        {{blank, good}, kExitDecoded, good + ": ok\n", ""},
        {{missing}, kExitTrouble, "", missing + ": No such file or directory\n"},
        {{dir_.string()}, kExitTrouble, "", ": is a directory\n"},
        {{unreadable}, kExitTrouble, "", unreadable + ": not an image file that can be read\n"},
        {{empty}, kExitTrouble, "", empty + ": the file holds no page\n"},
        {{firstBad}, kExitTrouble, "", firstBad + ": page 1 cannot be read; the pages after it are not tried\n"},
        {{noPixels}, kExitTrouble, "", noPixels + ": the image has no pixels\n"},
        {{huge}, kExitTrouble, "", huge + ": the image is larger than 100000000 pixels\n"},
        {{noRoom}, kExitTrouble, "", noRoom + ": page 1 does not fit in memory; the pages after it are not tried\n"},
        {{noMemory}, kExitTrouble, "", noMemory + ": not enough memory"},
        // Trouble with one file wins over symbols found in another.
        {{good, missing}, kExitTrouble, good + ": ok\n", "missing.png: No such file or directory\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args.back());
        EXPECT_EQ(Run(c.args), c.status);
        EXPECT_EQ(out_.str(), c.out);
        if (c.errPart.empty()) {
            EXPECT_EQ(err_.str(), "");
        } else {
            // rfind with position 0 can match only at the start, so this checks that the first
            // message begins with the program's name.
            EXPECT_EQ(err_.str().rfind("pdf417decode: ", 0), 0u) << err_.str();
            EXPECT_NE(err_.str().find(c.errPart), std::string::npos) << err_.str();
        }
    }
    ExpectEverythingReleased();
}

// A page that does not load ends the file: earlier pages stay, later ones are
// not loaded. A page that fails to decode does not end it; the symbols a page
// decoded before its memory ran out are written with the complaint.
TEST_F(DecodeFilesTest, PageTroubleKeepsEarlierPages) {
    std::string path = AddFile("three.tif", {4,
                                             {{kLoaded, 1, {Symbol("page one")}},
                                              {kLoaded, NXPDF417_STATUS_NO_MEMORY, {Symbol("before memory ran out")}},
                                              {kLoaded, 1, {Symbol("page three")}},
                                              {NXIMAGERW_NOT_LOADED, 1, {}}}});
    // The fifth page is loadable, so the bad fourth page is not the last one and stopping there
    // makes a visible difference.
    reader_.files[path].pages.push_back({kLoaded, 1, {Symbol("page five")}});
    reader_.files[path].pageCount = 5;

    EXPECT_EQ(Run({path}), kExitTrouble);
    EXPECT_EQ(out_.str(), "page one\nbefore memory ran out\npage three\n");
    // Messages count pages from 1, while the load log below counts from 0: page 4 here is index 3
    // there.
    EXPECT_NE(err_.str().find("page 2: not enough memory"), std::string::npos) << err_.str();
    EXPECT_NE(err_.str().find("page 4 cannot be read; the pages after it are not tried"), std::string::npos);
    ASSERT_EQ(reader_.loads.size(), 4u);
    EXPECT_EQ(reader_.loads.back().second, 3);
    ExpectEverythingReleased();
}

// The file's pixel budget (each stand-in page has 100 x 80 pixels) ends the
// file at the page that would pass it, as trouble; a blank page is loaded and
// counted but not decoded.
TEST_F(DecodeFilesTest, PixelBudgetEndsTheFileAndBlankPagesAreNotDecoded) {
    std::string path = AddFile("five.tif", {5,
                                            {{kLoaded, 1, {Symbol("page one")}},
                                             {kLoaded, 1, {Symbol("blank, never decoded")}},
                                             {kLoaded, 1, {Symbol("page three")}},
                                             {kLoaded, 1, {Symbol("over the budget")}},
                                             {kLoaded, 1, {Symbol("never loaded")}}}});
    ToolLibrary library = reader_.Library();
    std::vector<std::string> budgetAsked;
    library.pixelBudget = [&](const char *name) -> uint64_t {
        budgetAsked.push_back(name);
        // Three pages use 24000 of these 31999 pixels. The fourth would bring the sum to 32000,
        // one more than allowed.
        return 3 * 100 * 80 + 7999;
    };
    // The load stores index + 1 in reserved, so 2 is the second page.
    library.pageIsBlank = [](const NxImage *page) -> int32_t { return page->reserved == 2 ? 1 : 0; };
    // Called directly, because Run builds a fresh library without the two calls set above.
    EXPECT_EQ(RunDecodeTool({"-j1", path}, library, out_, err_, false), kExitTrouble);
    EXPECT_EQ(out_.str(), "page one\npage three\n");
    EXPECT_EQ(err_.str(), "pdf417decode: " + path +
                              ": page 4 and the pages after it are not decoded: the file's pages have more than 31999 "
                              "pixels, its budget\n");
    // The budget is asked for once per file, not once per page.
    EXPECT_EQ(budgetAsked, std::vector<std::string>{path});
    // The fourth page is loaded, as its size is known only then, but not decoded. With the blank
    // second page also left out, just pages 1 and 3 reach the decode.
    ASSERT_EQ(reader_.loads.size(), 4u);
    EXPECT_EQ(reader_.params.size(), 2u);
    ExpectEverythingReleased();

    // Within the budget, every page but the blank one is decoded.
    reader_.loads.clear();
    reader_.params.clear();
    // Exactly the 40000 pixels of the five pages: a sum equal to the budget is still within it.
    library.pixelBudget = [](const char *) -> uint64_t { return 5 * 100 * 80; };
    EXPECT_EQ(RunDecodeTool({"-j1", path}, library, out_, err_, false), kExitDecoded);
    EXPECT_EQ(reader_.loads.size(), 5u);
    EXPECT_EQ(reader_.params.size(), 4u);
    ExpectEverythingReleased();
}

TEST_F(DecodeFilesTest, ProgressLineOnlyForManyFilesOnATerminal) {
    std::vector<std::string> files;
    for (size_t i = 0; i < kProgressFileCount; ++i) {
        files.push_back(AddFile("f" + std::to_string(i) + ".png", {1, {{kLoaded, 1, {Symbol("s")}}}}));
    }
    // Carriage return followed by the terminal sequence that erases to the end of the line.
    const std::string clear = "\r\033[K";
    const std::string first = clear + "0/" + std::to_string(files.size()) + " files, 0 symbols";

    EXPECT_EQ(Run(files, true), kExitDecoded);
    EXPECT_EQ(err_.str().rfind(first, 0), 0u) << err_.str();
    // The line is erased at the end, so the terminal is left clean, and
    // nothing of it is on stdout.
    EXPECT_EQ(err_.str().substr(err_.str().size() - clear.size()), clear);
    EXPECT_EQ(out_.str().find('\r'), std::string::npos);

    EXPECT_EQ(Run(files, false), kExitDecoded);
    EXPECT_EQ(err_.str(), "");
    std::vector<std::string> silenced = files;
    // The option wins although the number of files and the terminal would both call for the
    // progress line.
    silenced.insert(silenced.begin(), "--no-progress");
    EXPECT_EQ(Run(silenced, true), kExitDecoded);
    EXPECT_EQ(err_.str(), "");

    // One file below the threshold: no line appears even on a terminal.
    files.pop_back();
    EXPECT_EQ(Run(files, true), kExitDecoded);
    EXPECT_EQ(err_.str(), "");
    // The option forces the line with too few files and no terminal.
    files.insert(files.begin(), "--progress");
    EXPECT_EQ(Run(files, false), kExitDecoded);
    // The text names one file, so this expectation holds only while kProgressFileCount is 2. The
    // line is expected once and then erased, with no further update in between.
    EXPECT_EQ(err_.str(), clear + "0/1 files, 0 symbols" + clear);
}

// Many multi-page files, with pages that do not load, that fail to decode
// or pass the budget, decoded with several jobs: the same output, messages
// and status as one after another, and everything released.
TEST_F(DecodeFilesTest, SeveralJobsWriteWhatOneWrites) {
    std::vector<std::string> files;
    for (int i = 0; i < 60; ++i) {
        // The page list starts empty and is filled in the loop, while the page count is already 3.
        FakeFile file{3, {}};
        for (int p = 0; p < 3; ++p) {
            FakePage page{kLoaded, NXPDF417_STATUS_OK, {Symbol("f" + std::to_string(i) + "p" + std::to_string(p))}};
            // The troubles fall on different files and sometimes overlap: file 3 fails to load its
            // second page, file 5 runs out of memory on its third, file 4 is unreadable as a
            // whole, and file 17 is both unreadable and has a page that does not load.
            if (i % 7 == 3 && p == 1) page.loads = NXIMAGERW_NOT_LOADED;
            if (i % 11 == 5 && p == 2) page.status = NXPDF417_STATUS_NO_MEMORY;
            file.pages.push_back(page);
        }
        if (i % 13 == 4) file.pageCount = -1;
        files.push_back(AddFile("m" + std::to_string(i) + ".tif", file));
    }
    ToolLibrary library = reader_.Library();
    library.pixelBudget = [](const char *name) -> uint64_t {
        // Applies to m2 and m20 to m29. Two pages use up the 16000 pixels exactly, so the third
        // passes the budget. The function keeps no state and can be called from several threads.
        return std::string(name).find("m2") != std::string::npos ? 2 * 100 * 80 : UINT64_MAX;
    };
    // Calls the tool directly, since Run would put its own -j1 in front. Status, output and
    // messages are returned together so that one comparison covers all three.
    auto run = [&](const char *jobs) {
        std::vector<std::string> args = {jobs, "--json"};
        args.insert(args.end(), files.begin(), files.end());
        out_.str("");
        err_.str("");
        const int status = RunDecodeTool(args, library, out_, err_, false);
        return std::make_tuple(status, out_.str(), err_.str());
    };
    const auto serial = run("-j1");
    EXPECT_EQ(std::get<0>(serial), kExitTrouble);
    EXPECT_NE(std::get<2>(serial).find("m3.tif: page 2 cannot be read"), std::string::npos);
    EXPECT_NE(std::get<2>(serial).find("m20.tif: page 3 and the pages after it are not decoded"), std::string::npos);
    // Symbol texts count pages from 0, so f3p2 is on the third page of file 3, behind the page
    // that does not load.
    EXPECT_EQ(std::get<1>(serial).find("\"f3p2\""), std::string::npos);
    // Each number of jobs is tried twice, as threads may interleave differently from run to run.
    for (const char *jobs : {"-j2", "-j4", "-j8", "-j2", "-j4", "-j8"}) {
        SCOPED_TRACE(jobs);
        EXPECT_EQ(run(jobs), serial);
    }
    ExpectEverythingReleased();
}

TEST_F(DecodeFilesTest, HelpVersionAndBadArguments) {
    EXPECT_EQ(Run({"--help"}), kExitDecoded);
    EXPECT_EQ(out_.str().rfind("Usage: pdf417decode [--json | --raw] [--join] [--rect L,T,R,B] [--max N]", 0), 0u);

    EXPECT_EQ(Run({"--version"}), kExitDecoded);
    EXPECT_EQ(out_.str().rfind("pdf417decode ", 0), 0u);

    // The file a.png does not exist, yet only the option is complained about: the arguments are
    // checked before any file is touched.
    EXPECT_EQ(Run({"--max", "0", "a.png"}), kExitTrouble);
    EXPECT_EQ(out_.str(), "");
    EXPECT_EQ(err_.str(), "pdf417decode: --max wants a number from 1 to 500, not '0'\n"
                          "Try 'pdf417decode --help' for more information.\n");
    EXPECT_TRUE(reader_.loads.empty());
}

// A symbol with layout details and, for index >= 0, a Macro PDF417 segment.
FakeSymbol Detailed(const std::string &data, int32_t index = -1, int32_t count = 0, const char *fileId = nullptr,
                    bool last = false, std::vector<NxEciDesignator> eci = {}) {
    // The defaults give a symbol with layout details but no macro fields, which the JSON output
    // shows as "macro":null.
    FakeSymbol s = Symbol(data);
    s.hasDetails = true;
    s.details.rows = 6;
    s.details.columns = 2;
    s.details.ecLevel = 2;
    s.details.moduleWidth = 2.0f;
    if (index >= 0) {
        s.details.macroFields = NXPDF417_MACRO_SEGMENT_INDEX;
        s.details.segmentIndex = index;
        // A bit in macroFields tells which values are present. A count of 0 leaves the bit unset,
        // so the number of segments is unknown, not zero.
        if (count > 0) {
            s.details.macroFields |= NXPDF417_MACRO_SEGMENT_COUNT;
            s.details.segmentCount = count;
        }
        if (fileId != nullptr) {
            s.details.macroFields |= NXPDF417_MACRO_FILE_ID;
            s.details.fileId = fileId;
        }
        if (last) {
            s.details.macroFields |= NXPDF417_MACRO_LAST_SEGMENT;
            s.details.lastSegment = 1;
        }
    }
    // Only the vector is filled. The pointer in details is set when the details are asked for,
    // because one stored here would not follow the symbol when it is copied into a page.
    s.eci = std::move(eci);
    return s;
}

TEST_F(DecodeFilesTest, JsonDetailsOfEachSymbol) {
    // Every field filled, ECI 26 and then ISO 8859-5 from byte 3 on.
    FakeSymbol full = Detailed("\xC3\xA4!\xBF", 4, 9, "001002", false, {{26, 0}, {7, 3}});
    NxSymbolDetails &d = full.details;
    d.rows = 10;
    d.columns = 5;
    d.ecLevel = 3;
    d.compact = 1;
    d.errorsCorrected = 2;
    d.erasuresCorrected = 1;
    d.orientation = 90;
    d.moduleWidth = 2.5f;
    d.readerInit = 1;
    d.macroFields |= NXPDF417_MACRO_FILE_NAME | NXPDF417_MACRO_TIME_STAMP | NXPDF417_MACRO_SENDER |
                     NXPDF417_MACRO_ADDRESSEE | NXPDF417_MACRO_FILE_SIZE | NXPDF417_MACRO_CHECKSUM;
    d.fileName = "a\"b.txt";
    // High and low halves of one number: 1 * 4294967296 + 5 = 4294967301 in the JSON.
    d.timeStampHigh = 1;
    d.timeStampLow = 5;
    d.sender = "Sender";
    d.addressee = "To";
    d.fileSizeLow = 1234;
    d.checksum = 4660;
    FakeSymbol plain = Detailed("plain");
    // Written with at most two decimals, so this appears as 1.33, while 2.5 above gets no trailing
    // zero.
    plain.details.moduleWidth = 1.333f;
    std::string path = AddFile("d.png", {1, {{kLoaded, 1, {full, plain, Symbol("none")}}}});

    EXPECT_EQ(Run({"--json", path}), kExitDecoded);
    const std::string head = "{\"file\":\"" + path + "\",\"page\":0,\"index\":";
    const std::string corners = ",\"corners\":[[10,5],[10,25],[70,5],[70,25]],";
    EXPECT_EQ(out_.str(),
              head + "0" + corners +
                  "\"rows\":10,\"columns\":5,\"ecLevel\":3,\"compact\":true,\"errorsCorrected\":2,"
                  "\"erasuresCorrected\":1,\"orientation\":90,\"moduleWidth\":2.5,\"readerInit\":true,"
                  "\"macro\":{\"segmentIndex\":4,\"fileId\":\"001002\",\"segmentCount\":9,\"lastSegment\":false,"
                  "\"fileName\":\"a\\\"b.txt\",\"timeStamp\":4294967301,\"sender\":\"Sender\",\"addressee\":\"To\","
                  "\"fileSize\":1234,\"checksum\":4660},\"eci\":[{\"eci\":26,\"offset\":0},{\"eci\":7,\"offset\":3}],"
                  "\"length\":4,\"base64\":\"w6Qhvw==\",\"text\":\"\xC3\xA4!\xD0\x9F\"}\n" +
                  head + "1" + corners +
                  "\"rows\":6,\"columns\":2,\"ecLevel\":2,\"compact\":false,\"errorsCorrected\":0,"
                  "\"erasuresCorrected\":0,\"orientation\":0,\"moduleWidth\":1.33,\"readerInit\":false,"
                  "\"macro\":null,\"eci\":[],\"length\":5,\"base64\":\"cGxhaW4=\",\"text\":\"plain\"}\n" +
                  // The library gave no details for this one.
                  head + "2" + corners + "\"length\":4,\"base64\":\"bm9uZQ==\",\"text\":\"none\"}\n");
    // One call per symbol, including the third, which got no answer.
    EXPECT_EQ(reader_.detailsAsked, 3);

    // The text form converts a symbol with an ECI.
    EXPECT_EQ(Run({path}), kExitDecoded);
    EXPECT_EQ(out_.str(), "\xC3\xA4!\xD0\x9F\nplain\nnone\n");

    // Bytes that do not convert: no text in JSON, \x escapes in the text form.
    std::string bad = AddFile("bad.png", {1, {{kLoaded, 1, {Detailed("a\xFF", -1, 0, nullptr, false, {{26, 0}})}}}});
    EXPECT_EQ(Run({"--json", bad}), kExitDecoded);
    // The base64 field still carries both bytes, so nothing is lost when text is null.
    EXPECT_NE(out_.str().find(",\"length\":2,\"base64\":\"Yf8=\",\"text\":null}\n"), std::string::npos) << out_.str();
    EXPECT_EQ(Run({bad}), kExitDecoded);
    EXPECT_EQ(out_.str(), "a\\xFF\n");
    ExpectEverythingReleased();
}

// Segments of file ID 555 on two pages of one file and in another file, out
// of order, a segment without file ID, and a symbol that is no segment.
class JoinTest : public DecodeFilesTest {
protected:
    void SetUp() override {
        // The base class creates the directory that AddFile writes to, so it has to run first.
        DecodeFilesTest::SetUp();
        // The last segment, index 2, comes before the first, index 0, and index 1 is in the other
        // file. Joining in reading order would give C.AB or the like, never ABC.
        one_ = AddFile("one.tif", {2,
                                   {{kLoaded, 1, {Detailed("C.", 2, 3, "555", true), Detailed("hello")}},
                                    {kLoaded, 1, {Detailed("A", 0, 3, "555")}}}});
        // The symbol solo is segment 0 of 1 without a file ID, so it makes a complete message of
        // its own.
        two_ = AddFile("two.png", {1, {{kLoaded, 1, {Detailed("B", 1, 3, "555"), Detailed("solo", 0, 1)}}}});
    }
    std::string one_, two_;
};

TEST_F(JoinTest, SegmentsJoinedInOrderAfterTheOtherSymbols) {
    EXPECT_EQ(Run({"--join", one_, two_}), kExitDecoded);
    // A joined message gets no file name in front, as its segments may come from several files;
    // the ordinary symbol keeps its prefix.
    EXPECT_EQ(out_.str(), one_ + ": hello\nABC.\nsolo\n");
    EXPECT_EQ(err_.str(), "");

    // The files are given the other way round, and the segments still join by index. Raw output
    // has neither prefixes nor line ends.
    EXPECT_EQ(Run({"--join", "--raw", two_, one_}), kExitDecoded);
    EXPECT_EQ(out_.str(), "helloABC.solo");

    EXPECT_EQ(Run({"--join", "--json", one_, two_}), kExitDecoded);
    const std::string lines = out_.str();
    const size_t firstEnd = lines.find('\n');
    ASSERT_NE(firstEnd, std::string::npos);
    // The first line is the record of the ordinary symbol and is cut off here. Each segment names
    // the file, page and index where it was found; without a file ID the macro object leaves that
    // field out.
    EXPECT_EQ(lines.substr(firstEnd + 1),
              "{\"macro\":{\"fileId\":\"555\",\"segmentCount\":3},\"segments\":["
              "{\"segmentIndex\":0,\"file\":\"" + one_ + "\",\"page\":1,\"index\":0},"
              "{\"segmentIndex\":1,\"file\":\"" + two_ + "\",\"page\":0,\"index\":0},"
              "{\"segmentIndex\":2,\"file\":\"" + one_ + "\",\"page\":0,\"index\":0}],"
              "\"missing\":[],\"complete\":true,\"eci\":[],\"length\":4,\"base64\":\"QUJDLg==\",\"text\":\"ABC.\"}\n"
              "{\"macro\":{\"segmentCount\":1},\"segments\":[{\"segmentIndex\":0,\"file\":\"" + two_ +
              "\",\"page\":0,\"index\":1}],\"missing\":[],\"complete\":true,\"eci\":[],\"length\":4,"
              "\"base64\":\"c29sbw==\",\"text\":\"solo\"}\n");
    EXPECT_NE(lines.find("\"text\":\"hello\"}\n"), std::string::npos);

    // Without --join every segment is a symbol of its own.
    EXPECT_EQ(Run({two_}), kExitDecoded);
    EXPECT_EQ(out_.str(), "B\nsolo\n");
    ExpectEverythingReleased();
}

TEST_F(JoinTest, MissingSegmentsAreNamedAndExitWithThree) {
    // File one holds segments 0 and 2 of 3. What is there is joined and written all the same, and
    // the gap is reported only through the message and the exit status.
    EXPECT_EQ(Run({"--join", one_}), kExitIncomplete);
    EXPECT_EQ(out_.str(), "hello\nAC.\n");
    EXPECT_EQ(err_.str(), "pdf417decode: Macro PDF417 file ID 555: segment 1 is missing (segments counted from 0)\n");

    EXPECT_EQ(Run({"--join", "--json", two_}), kExitIncomplete);
    // Only segment 1 is present. The count of 3 it carries is what shows that segment 2 is missing
    // as well as 0.
    EXPECT_NE(out_.str().find("\"missing\":[0,2],\"complete\":false,"), std::string::npos) << out_.str();
    EXPECT_EQ(err_.str(), "pdf417decode: Macro PDF417 file ID 555: segments 0 and 2 are missing (segments "
                          "counted from 0)\n");

    // A file that cannot be read wins over a message that is not complete.
    EXPECT_EQ(Run({"--join", one_, (dir_ / "gone.png").string()}), kExitTrouble);
    EXPECT_EQ(out_.str(), one_ + ": hello\nAC.\n");
    EXPECT_NE(err_.str().find("gone.png: No such file or directory\n"), std::string::npos);
    EXPECT_NE(err_.str().find("segment 1 is missing"), std::string::npos);
    ExpectEverythingReleased();
}

TEST(FileProblem, KindsOfFile) {
    fs::path dir = fs::temp_directory_path() / ("pdf417decode_kinds_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::string regular = (dir / "file.png").string();
    std::ofstream(regular) << "x";
    std::string fifo = (dir / "fifo.png").string();
    // Opening a FIFO for reading normally blocks until a writer appears, and there is none here,
    // so a check that simply opened the file would hang the test.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

    EXPECT_EQ(FileProblem(regular), "");
    EXPECT_EQ(FileProblem((dir / "none.png").string()), "No such file or directory");
    EXPECT_EQ(FileProblem(""), "No such file or directory");
    EXPECT_EQ(FileProblem(dir.string()), "is a directory");
    EXPECT_EQ(FileProblem(fifo), "not a regular file");  // and no waiting for a writer
    // The length 9 is needed to keep the zero byte; without it the string would end after "file".
    EXPECT_EQ(FileProblem(std::string("file\0.png", 9)), "the file name holds a zero byte");
    fs::remove_all(dir);
}

}  // namespace
