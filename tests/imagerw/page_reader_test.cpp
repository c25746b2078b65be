// The page reader: pages of every file kind laid out as device-independent
// bitmaps (checked pixel by pixel on tiny marker pictures), page counts, and
// files that are missing, damaged, of the wrong kind or far too large.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "NxImageRW.h"
#include "support/test_images.h"

namespace {

// The result is a temporary string, so a c_str() taken from it is good until the end of the
// statement that calls the reader.
std::string Fixture(const std::string &name) { return FixturePath("imagerw/" + name); }

// A page record that is released when the test leaves its scope.
struct Page {
    // Initialised before a load can see it, because a load releases whatever page the record
    // already holds and must not find stray pointers there.
    NxImage image;
    Page() { NxImageRWInit(&image); }
    ~Page() { NxImageRWFree(&image); }
    // Returns the status instead of asserting, so a test can expect a failure as well as a
    // success. It may be called again on the same Page without a free in between.
    int32_t Load(const std::string &file, int32_t index = 0) { return NxImageRWLoadPage(file.c_str(), &image, index); }
};

// The components are int, so the differences taken in the pixel comparison can go below zero
// before std::abs.
struct Rgb {
    int r, g, b;
    bool operator==(const Rgb &o) const { return r == o.r && g == o.g && b == o.b; }
};

// Lets a failed comparison print the colour as numbers. It sits in the same namespace as Rgb,
// where the lookup by argument type finds it.
std::ostream &operator<<(std::ostream &out, const Rgb &c) {
    return out << "(" << c.r << ", " << c.g << ", " << c.b << ")";
}

// The colour of picture pixel (x, y), y counted from the top, read as the
// decoder reads a page: rows bottom-up with a 4-byte padded stride, table
// entries and 24-bit pixels stored blue, green, red.
Rgb PixelColour(const NxImage &page, uint32_t x, uint32_t y) {
    const uint32_t bits = page.bitsPerPixel;
    // Rounds the row up to whole 32-bit words: 11 pixels of 1 bit give (11 + 31) / 32 * 4 = 4
    // bytes, 7 pixels of 24 bits give (168 + 31) / 32 * 4 = 24.
    const uint32_t stride = (page.width * bits + 31) / 32 * 4;
    // The top picture row lies last in memory: with 3 rows, y = 0 starts at 2 * stride. The cast
    // comes before the product so that the offset is computed as size_t.
    const unsigned char *row = page.pixels + static_cast<size_t>(stride) * (page.height - 1 - y);
    const unsigned char *colour;
    if (bits == 24) {
        colour = row + 3 * x;
    } else {
        uint32_t index = 0;
        // The leftmost pixel is the highest bit: x = 10 reads byte 1 shifted right by 7 - 2 = 5.
        if (bits == 1) index = (row[x / 8] >> (7 - x % 8)) & 1;
        // Two pixels share a byte, the even x in the upper four bits and the odd x in the lower
        // four.
        if (bits == 4) index = (x % 2) ? row[x / 2] & 15 : row[x / 2] >> 4;
        if (bits == 8) index = row[x];
        // Table entries are 4 bytes apart; the fourth byte is not part of the colour.
        colour = page.palette + 4 * index;
    }
    return Rgb{colour[2], colour[1], colour[0]};
}

// The marker pictures made by make_fixtures.sh.
Rgb Mono(int x, int y) { return (x * x + y) % 3 == 0 ? Rgb{0, 0, 0} : Rgb{255, 255, 255}; }
// Over 7 x 3 pixels this gives 21 different greys, from 5 at the top left to 5 + 12 * 20 = 245 at
// the bottom right, so a swapped row or a shifted column shows up.
Rgb Grey(int x, int y) {
    int v = 5 + 12 * (7 * y + x);
    return Rgb{v, v, v};
}
// Spreads the levels evenly over 0 to 255: 16 levels are 17 apart, 4 levels are 85 apart. Pixel
// (6, 2) has 20 % 16 = 4, hence grey 68.
Rgb Levels(int x, int y, int levels) {
    int v = (x + 7 * y) % levels * (255 / (levels - 1));
    return Rgb{v, v, v};
}
// For x up to 6 and y up to 2 the components stay within a byte (blue falls from 250 to 70). Red
// follows x and green follows y, so exchanged channels or axes give a wrong colour.
Rgb Colour(int x, int y) { return Rgb{20 + 30 * x, 40 + 60 * y, 250 - 20 * x - 30 * y}; }
// Each row starts two colours further on than the row above: pixel (1, 1) takes entry (1 + 2) % 4
// = 3, the blue one.
Rgb Four(int x, int y) {
    const Rgb colours[4] = {{255, 255, 255}, {0, 0, 0}, {200, 30, 30}, {30, 30, 200}};
    return colours[(x + 2 * y) % 4];
}
// Black with alpha 0, 255, 128: white, black, and black half over white.
Rgb Alpha(int x, int) {
    // Alpha 128 leaves 127/255 of the white, which is 127. The cases that use these colours allow
    // a difference of 1 for rounding.
    const Rgb colours[3] = {{255, 255, 255}, {0, 0, 0}, {127, 127, 127}};
    return colours[x % 3];
}
// Columns 0, 3 and 6 are the transparent ones and must come out white; the others stay black.
Rgb Cutout(int x, int) { return x % 3 == 0 ? Rgb{255, 255, 255} : Rgb{0, 0, 0}; }

struct MarkerCase {
    const char *file;
    uint32_t width, height;
    int bitsPerPixel;
    // A std::function, so that the table can hold plain functions as well as the lambdas that fix
    // the level count.
    std::function<Rgb(int, int)> expected;
    int tolerance;  // per component
};

// Checks the size and depth of a page before its pixels, since PixelColour works out its offsets
// from them. A failed ASSERT ends the whole test, not just the current file; a wrong pixel is
// reported and the loop goes on.
TEST(PageLayout, EveryPixelOfEveryFileKindAsTheDecoderReadsIt) {
    const MarkerCase cases[] = {
        // Two-level pictures stay 1 bit a pixel.
        {"marker_mono.pbm", 11, 3, 1, Mono, 0},
        {"marker_mono.bmp", 11, 3, 1, Mono, 0},
        {"marker_mono.tif", 11, 3, 1, Mono, 0},
        {"marker_mono.png", 11, 3, 1, Mono, 0},
        // Grey of 2, 4, 8 or 16 bits becomes 8-bit indices into a grey ramp.
        {"marker_grey.pgm", 7, 3, 8, Grey, 0},
        {"marker_grey.png", 7, 3, 8, Grey, 0},
        {"marker_grey.tif", 7, 3, 8, Grey, 0},
        {"marker_grey16.tif", 7, 3, 8, Grey, 0},
        {"marker_levels4.png", 7, 3, 8, [](int x, int y) { return Levels(x, y, 16); }, 0},
        {"marker_levels2.png", 7, 3, 8, [](int x, int y) { return Levels(x, y, 4); }, 0},
        // Colour tables are kept; 2-bit indices widen to 4 bits.
        {"marker_colour.bmp", 7, 3, 8, Colour, 0},
        {"marker_colour.png", 7, 3, 8, Colour, 0},
        {"marker_colour.gif", 7, 3, 8, Colour, 0},
        {"marker_four.bmp", 7, 3, 4, Four, 0},
        {"marker_four.png", 7, 3, 4, Four, 0},
        {"marker_four4.png", 7, 3, 4, Four, 0},
        // Colour becomes 24 bits; the 7-pixel rows need padding to 24 bytes.
        {"marker_colour.ppm", 7, 3, 24, Colour, 0},
        {"marker_colour24.bmp", 7, 3, 24, Colour, 0},
        {"marker_colour.tif", 7, 3, 24, Colour, 0},
        {"marker_colour.webp", 7, 3, 24, Colour, 0},
        // Transparency is laid onto white, whatever colour the file gives it.
        {"marker_alpha.png", 7, 3, 24, Alpha, 1},
        {"marker_alpha.pam", 7, 3, 24, Alpha, 1},
        {"marker_alpha.tif", 7, 3, 24, Alpha, 1},
        {"marker_alpha.webp", 7, 3, 24, Alpha, 1},
        {"marker_alpha_grey.png", 7, 3, 24, Alpha, 1},
        {"marker_cutout.gif", 7, 3, 1, Cutout, 0},
        {"marker_cutout.png", 7, 3, 24, Cutout, 0},
    };
    for (const MarkerCase &c : cases) {
        // Adds the file name to failures reported in this round of the loop.
        SCOPED_TRACE(c.file);
        Page page;
        ASSERT_EQ(page.Load(Fixture(c.file)), NXIMAGERW_LOADED);
        ASSERT_EQ(page.image.width, c.width);
        ASSERT_EQ(page.image.height, c.height);
        ASSERT_EQ(page.image.bitsPerPixel, c.bitsPerPixel);
        ASSERT_NE(page.image.pixels, nullptr);
        // Holds in both directions: a 24-bit page has no colour table, and a page of any other
        // depth must have one, or PixelColour would read through a null pointer.
        EXPECT_EQ(page.image.palette == nullptr, c.bitsPerPixel == 24);
        for (uint32_t y = 0; y < c.height; ++y) {
            for (uint32_t x = 0; x < c.width; ++x) {
                Rgb got = PixelColour(page.image, x, y), want = c.expected(x, y);
                // The tolerance applies to each component by itself, not to their sum. With 0 the
                // match must be exact.
                EXPECT_TRUE(std::abs(got.r - want.r) <= c.tolerance && std::abs(got.g - want.g) <= c.tolerance &&
                            std::abs(got.b - want.b) <= c.tolerance)
                    << "pixel (" << x << ", " << y << "): " << got << " instead of " << want;
            }
        }
    }
}

// Looks at the table directly, because the pixel comparison sees just the entries that the picture
// uses: the grey marker has 21 values, which leaves most of the 256 entries unread there.
TEST(PageLayout, GreyPagesCarryTheWholeRampAndUnusedTableEntriesAreWhite) {
    Page grey;
    ASSERT_EQ(grey.Load(Fixture("marker_grey.png")), NXIMAGERW_LOADED);
    for (int i = 0; i < 256; ++i) {
        const unsigned char *entry = grey.image.palette + 4 * i;
        // The extra parentheses keep the macro from splitting its arguments at the commas inside
        // the braces.
        ASSERT_EQ((Rgb{entry[2], entry[1], entry[0]}), (Rgb{i, i, i})) << "entry " << i;
        ASSERT_EQ(entry[3], 0);
    }
    // Four colours in a table of 16: the other twelve entries are white.
    Page four;
    ASSERT_EQ(four.Load(Fixture("marker_four4.png")), NXIMAGERW_LOADED);
    // Must hold before the loop below, which reads up to entry 15 of a 16-entry table.
    ASSERT_EQ(four.image.bitsPerPixel, 4);
    for (int i = 4; i < 16; ++i) {
        const unsigned char *entry = four.image.palette + 4 * i;
        EXPECT_EQ((Rgb{entry[2], entry[1], entry[0]}), (Rgb{255, 255, 255})) << "entry " << i;
    }
}

// The pixel comparison does not look at padding, so stray bits there need this check of their own.
// All rows are treated alike, so the bottom-up order does not matter here.
TEST(PageLayout, RowPaddingOfATwoLevelPageIsZero) {
    // 11 pixels: one and a half bytes used, two and a half bytes of padding.
    Page page;
    ASSERT_EQ(page.Load(Fixture("marker_mono.pbm")), NXIMAGERW_LOADED);
    for (uint32_t row = 0; row < 3; ++row) {
        const unsigned char *bytes = page.image.pixels + 4 * row;
        // Byte 0 holds pixels 0 to 7 and the top three bits of byte 1 hold pixels 8 to 10; the
        // mask picks the five bits left over.
        EXPECT_EQ(bytes[1] & 0x1F, 0) << "row " << row;
        EXPECT_EQ(bytes[2], 0);
        EXPECT_EQ(bytes[3], 0);
    }
}

// Counting must not depend on decoding the pictures: damaged.tif counts three pages although its
// middle one does not load, and huge.png counts one although it is refused as too large.
TEST(PageCount, OnePerPictureAndOnePerTiffDirectory) {
    const std::pair<const char *, int32_t> cases[] = {
        {"pages.tif", 3},       {"damaged.tif", 3},    {"three_each.tif", 2}, {"grey.png", 1},
        {"colour.jpg", 1},      {"bits8.bmp", 1},      {"transparent.gif", 1}, {"symbol.pgm", 1},
        {"symbol.webp", 1},     {"marker_alpha.pam", 1}, {"huge.png", 1},    {"huge.tif", 1},
    };
    for (const auto &[file, pages] : cases) {
        EXPECT_EQ(NxImageRWGetPageCount(Fixture(file).c_str()), pages) << file;
    }
}

TEST(PageCount, EveryPageOfAMultiPageTiffLoadsWithItsOwnDepth) {
    const std::string file = Fixture("pages.tif");
    // Three different depths, so a reader that ignored the index and returned the same page again
    // would fail.
    const int depths[3] = {8, 24, 1};
    for (int i = 0; i < 3; ++i) {
        Page page;
        ASSERT_EQ(page.Load(file, i), NXIMAGERW_LOADED) << "page " << i;
        EXPECT_EQ(page.image.bitsPerPixel, depths[i]) << "page " << i;
    }
}

TEST(PageCount, PagesThatAreNotThereDoNotLoad) {
    Page page;
    // Indices start at 0, so 3 is one past the last of three pages.
    EXPECT_EQ(page.Load(Fixture("pages.tif"), 3), NXIMAGERW_NOT_LOADED);
    EXPECT_EQ(page.Load(Fixture("pages.tif"), -1), NXIMAGERW_NOT_LOADED);
    EXPECT_EQ(page.Load(Fixture("grey.png"), 1), NXIMAGERW_NOT_LOADED);
    // The damaged middle page fails alone; the pages around it load.
    EXPECT_EQ(page.Load(Fixture("damaged.tif"), 0), NXIMAGERW_LOADED);
    // The same record goes from a loaded page to a failed load and back to a loaded one, which
    // also shows that a failure does not spoil it for later use.
    EXPECT_EQ(page.Load(Fixture("damaged.tif"), 1), NXIMAGERW_NOT_LOADED);
    EXPECT_EQ(page.Load(Fixture("damaged.tif"), 2), NXIMAGERW_LOADED);
}

// A folder of its own for files a test makes, removed afterwards.
class TempFolder {
public:
    TempFolder() {
        // A writable array, because mkdtemp replaces the six X characters in place.
        char name[] = "/tmp/nximagerw-XXXXXX";
        // An empty path marks a folder that could not be made; the test must check for it before
        // it builds file names.
        path_ = mkdtemp(name) ? name : "";
    }
    ~TempFolder() {
        std::error_code ignored;
        // The overload with an error code reports a failed removal there instead of throwing,
        // which in a destructor would end the program.
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }
    const std::string &Path() const { return path_; }
    // Joins the names and creates nothing. The missing-file case relies on that.
    std::string File(const std::string &name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

std::string ReadBytes(const std::string &path) { return ReadFileText(path); }

void WriteBytes(const std::string &path, const std::string &bytes) {
    // The stream closes when the function returns, so the bytes are written out before the reader
    // opens the file. An earlier file of the same name is replaced.
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

// The fixture with its bytes from offset on inverted, over count bytes.
std::string Spoiled(const std::string &bytes, size_t offset, size_t count) {
    std::string spoiled = bytes;
    // Inverting guarantees that each byte touched really changes, while the length stays the same.
    // The range stops at the end of the data.
    for (size_t i = offset; i < offset + count && i < spoiled.size(); ++i) spoiled[i] = static_cast<char>(~spoiled[i]);
    return spoiled;
}

struct BadFileCase {
    const char *name;
    // Run inside the test loop and not when the table is built, since the folder does not exist
    // yet at that point.
    std::function<std::string(const TempFolder &)> make;  // returns the path
    // The expected page count, where -1 means that no count could be had.
    int32_t pages;
    int32_t load;
};

// A copy of a fixture cut to keep bytes, or keep as a fraction of its length.
std::function<std::string(const TempFolder &)> Cut(const char *fixture, double keep) {
    return [=](const TempFolder &folder) {
        std::string bytes = ReadBytes(Fixture(fixture));
        // A keep below 1 is a fraction and anything else a byte count: 0.5 keeps half of the file,
        // 40 keeps 40 bytes.
        size_t length = keep < 1 ? static_cast<size_t>(bytes.size() * keep) : static_cast<size_t>(keep);
        // Several cases cut the same fixture and so share this name. That works because each one
        // writes its file just before it is checked.
        std::string path = folder.File(std::string("cut-") + fixture);
        WriteBytes(path, bytes.substr(0, length));
        return path;
    };
}

std::function<std::string(const TempFolder &)> Written(const char *name, std::string bytes) {
    return [=](const TempFolder &folder) {
        std::string path = folder.File(name);
        WriteBytes(path, bytes);
        return path;
    };
}

std::function<std::string(const TempFolder &)> SpoiledAt(const char *fixture, const char *marker, size_t after,
                                                          size_t count) {
    return [=](const TempFolder &folder) {
        std::string bytes = ReadBytes(Fixture(fixture));
        size_t at = bytes.find(marker);
        std::string path = folder.File(std::string("spoiled-") + fixture);
        // The distance is counted from the start of the marker. For "IDAT" with 10 and 8, the four
        // letters and six data bytes survive and the next eight are inverted; for "\xff\xc4" with
        // 4, the marker and its two length bytes survive. If the marker is not found, the damage
        // starts at byte 0.
        WriteBytes(path, Spoiled(bytes, at == std::string::npos ? 0 : at + after, count));
        return path;
    };
}

std::function<std::string(const TempFolder &)> Existing(const char *fixture) {
    // Ignores the folder; it gives an unchanged fixture the same form as the files that are made.
    return [=](const TempFolder &) { return Fixture(fixture); };
}

// The count and the load are judged separately. A file cut after a readable header still counts
// one page and fails on loading, while a file whose header cannot be used gives -1 for the count.
TEST(BadFiles, GetNoPagesOrAPageThatDoesNotLoadNeverACrashOrAHang) {
    const BadFileCase cases[] = {
        {"missing file", [](const TempFolder &f) { return f.File("missing.png"); }, -1, NXIMAGERW_NOT_LOADED},
        {"folder", [](const TempFolder &f) { return f.Path(); }, -1, NXIMAGERW_NOT_LOADED},
        {"empty file", Written("empty.png", ""), -1, NXIMAGERW_NOT_LOADED},
        {"text named .png", Written("notes.png", "not a picture, just some text\n"), -1, NXIMAGERW_NOT_LOADED},
        {"named pipe without a writer",
         [](const TempFolder &f) {
             // Opening a pipe for reading normally waits until someone opens it for writing.
             // Nobody does here, so a reader that opened it in the plain way would hang.
             std::string path = f.File("pipe.png");
             mkfifo(path.c_str(), 0600);
             return path;
         },
         -1, NXIMAGERW_NOT_LOADED},
        {"PNG cut inside its signature", Cut("grey.png", 5), -1, NXIMAGERW_NOT_LOADED},
        {"PNG cut after its header", Cut("grey.png", 40), 1, NXIMAGERW_NOT_LOADED},
        {"PNG cut in half", Cut("grey.png", 0.5), 1, NXIMAGERW_NOT_LOADED},
        {"PNG with damaged picture data", SpoiledAt("grey.png", "IDAT", 10, 8), 1, NXIMAGERW_NOT_LOADED},
        {"JPEG cut after its header", Cut("colour.jpg", 0.2), 1, NXIMAGERW_NOT_LOADED},
        {"JPEG with damaged tables", SpoiledAt("colour.jpg", "\xff\xc4", 4, 40), -1, NXIMAGERW_NOT_LOADED},
        {"TIFF cut after its first page", Cut("pages.tif", 0.3), -1, NXIMAGERW_NOT_LOADED},
        {"TIFF whose first directory lies past the end", SpoiledAt("pages.tif", "II*", 4, 4), -1,
         NXIMAGERW_NOT_LOADED},
        {"GIF cut in half", Cut("transparent.gif", 0.5), 1, NXIMAGERW_NOT_LOADED},
        {"BMP cut in half", Cut("bits8.bmp", 0.5), 1, NXIMAGERW_NOT_LOADED},
        {"PGM cut in half", Cut("symbol.pgm", 0.5), 1, NXIMAGERW_NOT_LOADED},
        {"WebP cut in half", Cut("symbol.webp", 0.5), 1, NXIMAGERW_NOT_LOADED},
        // Headers that claim far more pixels than a page may have.
        {"PNG of 100000 x 100000", Existing("huge.png"), 1, NXIMAGERW_TOO_LARGE},
        {"JPEG of 65500 x 65500", Existing("huge.jpg"), 1, NXIMAGERW_TOO_LARGE},
        {"TIFF of 100000 x 100000", Existing("huge.tif"), 1, NXIMAGERW_TOO_LARGE},
        {"GIF of 65535 x 65535", Existing("huge.gif"), 1, NXIMAGERW_TOO_LARGE},
        {"BMP of 100000 x 100000", Existing("huge.bmp"), 1, NXIMAGERW_TOO_LARGE},
        {"PGM of 100000 x 100000", Existing("huge.pgm"), 1, NXIMAGERW_TOO_LARGE},
        {"WebP of 16384 x 16384", Existing("huge.webp"), 1, NXIMAGERW_TOO_LARGE},
    };
    TempFolder folder;
    // Without a folder the paths would start at the root directory, as in "/pipe.png", so the test
    // stops here.
    ASSERT_FALSE(folder.Path().empty());
    for (const BadFileCase &c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = c.make(folder);
        EXPECT_EQ(NxImageRWGetPageCount(path.c_str()), c.pages);
        Page page;
        EXPECT_EQ(page.Load(path), c.load);
        // A failed load leaves the record empty, ready for NxImageRWFree.
        EXPECT_EQ(page.image.pixels, nullptr);
        // The whole record is checked, so that a buffer or size set before the error was found
        // does not stay behind.
        EXPECT_EQ(page.image.palette, nullptr);
        EXPECT_EQ(page.image.width, 0u);
        EXPECT_EQ(page.image.height, 0u);
    }
}

TEST(BadFiles, NullArgumentsAreRefused) {
    EXPECT_EQ(NxImageRWGetPageCount(nullptr), -1);
    EXPECT_EQ(NxImageRWGetPageCount(""), -1);
    Page page;
    EXPECT_EQ(NxImageRWLoadPage(nullptr, &page.image, 0), NXIMAGERW_NOT_LOADED);
    EXPECT_EQ(NxImageRWLoadPage(Fixture("grey.png").c_str(), nullptr, 0), NXIMAGERW_NOT_LOADED);
    // These two calls have nothing to compare; they pass by returning.
    NxImageRWInit(nullptr);
    NxImageRWFree(nullptr);
}

// Loads three times into one record without freeing it between: an 8-bit page, a 1-bit page in its
// place, then a file that is refused.
TEST(PageRecord, LoadingAgainReleasesThePageHeldAndAFailedLoadEmptiesTheRecord) {
    Page page;
    ASSERT_EQ(page.Load(Fixture("pages.tif"), 0), NXIMAGERW_LOADED);
    ASSERT_EQ(page.Load(Fixture("pages.tif"), 2), NXIMAGERW_LOADED);
    EXPECT_EQ(page.image.bitsPerPixel, 1);
    EXPECT_EQ(page.Load(Fixture("huge.png")), NXIMAGERW_TOO_LARGE);
    EXPECT_EQ(page.image.pixels, nullptr);
    NxImageRWFree(&page.image);  // twice is harmless
    // The destructor of Page frees the record once more after this.
    NxImageRWFree(&page.image);
}

// A digest of a loaded page, to compare loads made on several threads.
uint64_t Digest(const NxImage &page) {
    uint64_t h = 1469598103934665603ull;
    // Multiplying after each value makes the order count, so the same colours in other places give
    // another digest. The product wraps around, which is well defined for unsigned numbers.
    auto mix = [&h](uint64_t v) { h = (h ^ v) * 1099511628211ull; };
    mix(page.width);
    mix(page.height);
    mix(page.bitsPerPixel);
    for (uint32_t y = 0; y < page.height; ++y) {
        for (uint32_t x = 0; x < page.width; ++x) {
            // Goes by colour and not by raw bytes, so padding and the order of the table entries
            // do not affect the digest.
            Rgb c = PixelColour(page, x, y);
            // Packs the colour into 24 bits without overlap: (200, 30, 30) becomes 0xC81E1E.
            mix(static_cast<uint64_t>(c.r) << 16 | c.g << 8 | c.b);
        }
    }
    return h;
}

TEST(PageRecord, ThreadsLoadingAtOnceGetTheSamePages) {
    const std::vector<std::pair<std::string, int>> pages = {
        {"pages.tif", 0}, {"pages.tif", 1}, {"pages.tif", 2}, {"grey.png", 0}, {"colour.jpg", 0},
        {"transparent.gif", 0}, {"bits4.bmp", 0}, {"symbol.webp", 0}, {"damaged.tif", 1}, {"huge.png", 0},
    };
    auto digests = [&pages] {
        std::vector<uint64_t> out;
        for (const auto &[file, index] : pages) {
            Page page;
            int32_t result = page.Load(Fixture(file), index);
            // A page that does not load contributes its status instead, so the damaged and the
            // oversized file are compared across threads too.
            out.push_back(result == NXIMAGERW_LOADED ? Digest(page.image) : static_cast<uint64_t>(result));
        }
        return out;
    };
    // Made on this thread before the others start, as the result of loading without competition.
    const std::vector<uint64_t> expected = digests();
    std::array<std::vector<uint64_t>, 4> results;
    std::vector<std::thread> threads;
    for (auto &result : results) {
        // Each thread writes to its own element of a fixed-size array, so no lock is needed and
        // the references stay valid. The shared list of pages is only read.
        threads.emplace_back([&result, &digests] {
            for (int round = 0; round < 5; ++round) result = digests();
        });
    }
    // Joining comes before the results are read, and a std::thread still joinable when destroyed
    // would end the program.
    for (auto &t : threads) t.join();
    for (const auto &result : results) EXPECT_EQ(result, expected);
}

}  // namespace
