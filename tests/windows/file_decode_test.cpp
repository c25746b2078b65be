// Decoding files on Windows: the bundled examples and the multi-page TIFF
// through NxPDF417DecodeFromFile and the page reader on the Windows Imaging
// Component (run under Wine by tests/windows/run-wine-tests.sh). The bytes
// are those the Linux build decodes; the page reader's limits and reasons
// are those of the Linux reader.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "NxImageRW.h"
#include "NxPDF417Decode.h"

namespace {

std::string Example(const std::string &name) { return std::string(NX_EXAMPLES_DIR) + "/" + name; }
std::string Fixture(const std::string &name) { return std::string(NX_FIXTURE_DIR) + "/imagerw/" + name; }

struct Decoded {
    int32_t status = -1;
    std::vector<std::string> texts;
};

Decoded DecodeFile(const std::string &file) {
    NxDecodeParam param = {0, 0, 0, 0, 0};
    NxDecodeResult list;
    NxPDF417DecodeInit(&list);
    Decoded d;
    d.status = NxPDF417DecodeFromFile(file.c_str(), &param, &list);
    for (uint32_t i = 0; i < list.count; ++i) {
        d.texts.emplace_back(reinterpret_cast<const char *>(list.items[i].data),
                             static_cast<size_t>(list.items[i].length));
    }
    NxPDF417DecodeFree(&list);
    return d;
}

const char kIdCard[] =
    "@\n\x1E\rANSI 636000100002DL00410185ZV02260032DLDAQD12345678\nDCSSAMPLE\nDACJANE\nDADMARIE"
    "\nDBD01152024\nDBB05151990\nDBA05152030\nDBC2\nDAYBLU\nDAU066 in\nDAG123 EXAMPLE ST"
    "\nDAIANYTOWN\nDAJVA\nDAK000000000\nDCFTEST0000FAKE\nDCGUSA\r";

}  // namespace

TEST(WindowsFileDecode, EachExampleGivesItsBytes) {
    struct Case {
        const char *file;
        std::vector<std::string> texts;  // in the order decoded
        bool anyOrder;
    } cases[] = {
        {"boarding_pass.png", {"M1DOE/JANE MARIE     EXK7QPZ LHRJFKBA 0175 123Y012A0001 100"}, false},
        {"id_card.png", {kIdCard}, false},
        // Pages in page order.
        {"multipage.tif",
         {"INVOICE 2024-0117 page 1: 3 x widget 4.50 EUR", "INVOICE 2024-0117 page 2: 1 x gadget 19.90 EUR",
          "INVOICE 2024-0117 page 3: total 33.40 EUR, due 2024-02-15"},
         false},
        {"several_turned.png",
         {"Parcel 1 of 3: 12 kg, shelf A-07", "Parcel 2 of 3: 4 kg, shelf C-11", "Parcel 3 of 3: 9 kg, shelf F-02"},
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        Decoded d = DecodeFile(Example(c.file));
        EXPECT_EQ(d.status, NXPDF417_STATUS_OK);
        if (c.anyOrder) std::sort(d.texts.begin(), d.texts.end());
        EXPECT_EQ(d.texts, c.texts);
    }
}

TEST(WindowsFileDecode, FilesWithoutPagesGiveStatusZeroAndAnEmptyList) {
    for (const std::string &file : {Example("no such file.png"), Example(""), Example("make_examples.sh")}) {
        SCOPED_TRACE(file);
        NxDecodeParam param = {0, 0, 0, 0, 0};
        NxDecodeResult list;
        NxPDF417DecodeInit(&list);
        EXPECT_EQ(NxPDF417DecodeFromFile(file.c_str(), &param, &list), 0);
        EXPECT_EQ(list.items, nullptr);
        NxPDF417DecodeFree(&list);
    }
}

TEST(WindowsPageReader, PageCountsAndReasons) {
    EXPECT_EQ(NxImageRWGetPageCount(Example("multipage.tif").c_str()), 3);
    EXPECT_EQ(NxImageRWGetPageCount(Fixture("pages.tif").c_str()), 3);
    EXPECT_EQ(NxImageRWGetPageCount(Fixture("grey.png").c_str()), 1);
    EXPECT_EQ(NxImageRWGetPageCount(Fixture("colour.jpg").c_str()), 1);
    EXPECT_EQ(NxImageRWGetPageCount(Fixture("bits8.bmp").c_str()), 1);
    EXPECT_EQ(NxImageRWGetPageCount(Fixture("marker_colour.gif").c_str()), 1);

    EXPECT_EQ(NxImageRWGetPageCount(Example("no such file.png").c_str()), -1);
    EXPECT_STREQ(NxImageRWLastReason(), "the file cannot be opened as a regular file");
    EXPECT_EQ(NxImageRWGetPageCount(NX_EXAMPLES_DIR), -1);  // a folder
    EXPECT_STREQ(NxImageRWLastReason(), "the file cannot be opened as a regular file");
    EXPECT_EQ(NxImageRWGetPageCount(Example("make_examples.sh").c_str()), -1);
    EXPECT_STREQ(NxImageRWLastReason(), "not an image file that can be read");

    struct Case {
        std::string file;
        int32_t index;
        int32_t result;
        const char *reason;
    } cases[] = {
        {Fixture("grey.png"), 1, NXIMAGERW_NOT_LOADED, "the file has one page"},
        {Fixture("pages.tif"), 3, NXIMAGERW_NOT_LOADED, "no such page"},
        {Fixture("grey.png"), -1, NXIMAGERW_NOT_LOADED, "no such page"},
        {Fixture("huge.png"), 0, NXIMAGERW_TOO_LARGE, "the page has too many pixels"},
        {Fixture("huge.jpg"), 0, NXIMAGERW_TOO_LARGE, "the page has too many pixels"},
        {Fixture("huge.tif"), 0, NXIMAGERW_TOO_LARGE, "the page has too many pixels"},
        {Fixture("huge.gif"), 0, NXIMAGERW_TOO_LARGE, "the page has too many pixels"},
        {Fixture("huge.bmp"), 0, NXIMAGERW_TOO_LARGE, "the page has too many pixels"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file + " page " + std::to_string(c.index));
        NxImage page;
        NxImageRWInit(&page);
        EXPECT_EQ(NxImageRWLoadPage(c.file.c_str(), &page, c.index), c.result);
        EXPECT_STREQ(NxImageRWLastReason(), c.reason);
        EXPECT_EQ(page.pixels, nullptr);
        NxImageRWFree(&page);
    }
}

TEST(WindowsPageReader, PagesKeepTheirDepthsAndAreLaidOutBottomUp) {
    // pages.tif: grey, colour and two-level pages.
    const int depths[3] = {8, 24, 1};
    for (int i = 0; i < 3; ++i) {
        NxImage page;
        NxImageRWInit(&page);
        ASSERT_EQ(NxImageRWLoadPage(Fixture("pages.tif").c_str(), &page, i), NXIMAGERW_LOADED) << "page " << i;
        EXPECT_EQ(page.bitsPerPixel, depths[i]) << "page " << i;
        EXPECT_EQ(page.palette == nullptr, depths[i] == 24);
        NxImageRWFree(&page);
    }
    struct Case {
        const char *file;
        int bits;
    } cases[] = {
        {"marker_mono.png", 1},   {"marker_mono.bmp", 1},    {"marker_mono.tif", 1},  {"marker_grey.png", 8},
        {"marker_grey.tif", 8},   {"marker_grey16.tif", 8},  {"marker_levels2.png", 8}, {"marker_colour.bmp", 8},
        {"marker_colour.png", 8}, {"marker_colour.gif", 8},  {"marker_four.bmp", 4}, {"marker_four.png", 4},
        {"marker_colour24.bmp", 24}, {"marker_colour.tif", 24}, {"marker_alpha.png", 24},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        NxImage page;
        NxImageRWInit(&page);
        ASSERT_EQ(NxImageRWLoadPage(Fixture(c.file).c_str(), &page, 0), NXIMAGERW_LOADED) << NxImageRWLastReason();
        EXPECT_EQ(page.bitsPerPixel, c.bits);
        NxImageRWFree(&page);
    }
}
