// The C++ header NxPDF417Decode.hpp: symbols with their details from a grey
// view and from files, text converted by the ECI designators, and every
// error as an nxpdf417::Error of its kind.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <fstream>

#include "NxPDF417Decode.hpp"
#include "pages.h"

TEST(CppHeader, DecodesAGreyViewWithCornersOfTheWholePicture) {
    const TestPage page = FourSymbolPage();
    // The last field is the distance from one row to the next, equal to the width here. The view
    // points into the samples of page, which must outlive it.
    const nxpdf417::GrayView view{page.plane.samples.data(), page.plane.width, page.plane.height, page.plane.width};
    const std::vector<nxpdf417::Symbol> all = nxpdf417::Decode(view);
    const DecodeOutcome reference = DecodePage(page);
    ASSERT_EQ(all.size(), reference.symbols.size());
    for (size_t i = 0; i < all.size(); ++i) {
        EXPECT_EQ(all[i].bytes, reference.symbols[i].bytes);
        EXPECT_EQ(all[i].corners[0].x, reference.symbols[i].corners[0].x);
        // PDF417 symbols have at least 3 rows and 1 data column.
        EXPECT_GE(all[i].rows, 3);
        EXPECT_GE(all[i].columns, 1);
    }
    // A rectangle: the corners stay those of the whole picture.
    nxpdf417::DecodeOptions options;
    options.rect = nxpdf417::Rect{550, 0, 1199, 899};
    for (const nxpdf417::Symbol &s : nxpdf417::Decode(view, options)) {
        bool same = false;
        for (const nxpdf417::Symbol &t : all) {
            // Searches by content and position, not by index, since a rectangle can leave symbols
            // out and shift the rest.
            same = same || (t.bytes == s.bytes && t.corners[0].x == s.corners[0].x && t.corners[0].y == s.corners[0].y);
        }
        EXPECT_TRUE(same) << s.bytes;
    }
}

TEST(CppHeader, TextByTheEciDesignators) {
    struct Case {
        const char *what;
        std::string bytes;
        // A designator number and the byte offset from which it applies: {3, 0}, {26, 1} reads the
        // first byte as Latin-1 and the rest as UTF-8.
        std::vector<nxpdf417::Eci> eci;
        std::optional<std::string> text;
    };
    const Case cases[] = {
        {"ISO 8859-1 without designator", "d\xE9j\xE0", {}, "d\xC3\xA9j\xC3\xA0"},
        {"ISO 8859-5", "\xBF\xE0", {{7, 0}}, "\xD0\x9F\xD1\x80"},
        {"Latin-1, then UTF-8", "\xE9\xE2\x82\xAC", {{3, 0}, {26, 1}}, "\xC3\xA9\xE2\x82\xAC"},
        {"invalid UTF-8", "a\xFF", {{26, 0}}, std::nullopt},
        {"a designator without character set", "ab", {{899, 0}}, std::nullopt},
        {"an offset beyond the data", "ab", {{26, 9}}, "ab"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(nxpdf417::ToUtf8(c.bytes, c.eci), c.text) << c.what;
    }
}

TEST(CppHeader, ErrorsAreExceptionsOfTheirKind) {
    const uint8_t pixels[8 * 8] = {};
    // Runs the call and returns the kind of the error it throws. Without an exception it records a
    // failure and returns Page, which none of the checks below expects.
    auto kindOf = [](auto call) {
        try {
            call();
        } catch (const nxpdf417::Error &e) {
            return e.kind();
        }
        ADD_FAILURE() << "no exception";
        return nxpdf417::Error::Kind::Page;
    };
    using Kind = nxpdf417::Error::Kind;
    EXPECT_EQ(kindOf([&] { nxpdf417::Decode(nxpdf417::GrayView{nullptr, 8, 8, 8}); }), Kind::Argument);
    // A row distance of 7 is shorter than the 8 pixels of a row.
    EXPECT_EQ(kindOf([&] { nxpdf417::Decode(nxpdf417::GrayView{pixels, 8, 8, 7}); }), Kind::Argument);
    EXPECT_EQ(kindOf([&] { nxpdf417::Decode(nxpdf417::GrayView{pixels, 1, 8, 8}); }), Kind::Argument);
    // Edges are inclusive, so in a picture 8 wide the last valid column is 7 and 8 lies outside.
    EXPECT_EQ(kindOf([&] { nxpdf417::Decode(nxpdf417::GrayView{pixels, 8, 8, 8}, {nxpdf417::Rect{0, 0, 8, 7}, 0}); }),
              Kind::Argument);
    // A negative distance walks upwards: it starts at the last row, 7 * 8 = 56, and ends at offset
    // 0. A blank picture gives an empty list, not an error.
    EXPECT_TRUE(nxpdf417::Decode(nxpdf417::GrayView{pixels + 56, 8, 8, -8}).empty());

    try {
        nxpdf417::DecodeFile("/nonexistent/file.png");
        ADD_FAILURE() << "no exception";
    } catch (const nxpdf417::Error &e) {
        EXPECT_EQ(e.kind(), Kind::File);
        EXPECT_EQ(e.errorNumber(), ENOENT);
    }
    const std::string text = testing::TempDir() + "cpp_header_not_a_picture.png";
    // The temporary stream closes at the end of this statement, so the text is in the file before
    // it is decoded.
    std::ofstream(text) << "no picture here\n";
    try {
        nxpdf417::DecodeFile(text);
        ADD_FAILURE() << "no exception";
    } catch (const nxpdf417::Error &e) {
        EXPECT_EQ(e.kind(), Kind::NotPicture);
        // Searching backwards from position 0 can match only there, so this checks that the
        // message starts with the path.
        EXPECT_EQ(std::string(e.what()).rfind(text + ": ", 0), 0u) << e.what();
    }
    std::remove(text.c_str());
}
