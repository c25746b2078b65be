// Pictures the page reader reads with its own code (TIFF pages of every kind
// through libtiff, RLE BMP, two-byte PNM samples), checked pixel by pixel on
// files written here, and the bounds on hostile files: thousands of TIFF
// pages in linear time, a JPEG whose scans repeat, blank fax pages, the
// blank-page test and the file's pixel budget.
#include <gtest/gtest.h>
#include <leptonica/allheaders.h>
#include <tiffio.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "NxImageRW.h"
#include "NxPDF417Decode.h"
#include "support/test_images.h"

namespace {

struct Rgb {
    int r, g, b;
    bool operator==(const Rgb &o) const { return r == o.r && g == o.g && b == o.b; }
};

// A directory of this run's files, removed with everything in it when the
// test program ends.
struct TempDirectory {
    std::string path =
        (std::filesystem::temp_directory_path() / ("nximagerw-" + std::to_string(getpid()))).string();
    TempDirectory() { std::filesystem::create_directories(path); }
    ~TempDirectory() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

std::string TempPath(const std::string &name) {
    static const TempDirectory dir;
    return dir.path + "/" + name;
}

struct Page {
    NxImage image;
    Page() { NxImageRWInit(&image); }
    ~Page() { NxImageRWFree(&image); }
    int32_t Load(const std::string &file, int32_t index = 0) { return NxImageRWLoadPage(file.c_str(), &image, index); }
    Rgb At(uint32_t x, uint32_t y) const {
        const uint32_t bits = image.bitsPerPixel, stride = (image.width * bits + 31) / 32 * 4;
        const unsigned char *row = image.pixels + static_cast<size_t>(stride) * (image.height - 1 - y);
        const unsigned char *c;
        if (bits == 24) {
            c = row + 3 * x;
        } else {
            uint32_t index = 0;
            if (bits == 1) index = (row[x / 8] >> (7 - x % 8)) & 1;
            if (bits == 4) index = (x % 2) ? row[x / 2] & 15 : row[x / 2] >> 4;
            if (bits == 8) index = row[x];
            c = image.palette + 4 * index;
        }
        return Rgb{c[2], c[1], c[0]};
    }
};

void WriteBytes(const std::string &path, const std::vector<uint8_t> &bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()), bytes.size());
}

// A TIFF page of w x h written with libtiff: sample(x, y, s) gives each sample
// (already at the page's bit depth), packed as the tags say.
struct TiffPage {
    uint32_t width = 5, height = 3;
    uint16_t bits = 8, samples = 1, photometric = PHOTOMETRIC_MINISBLACK, format = SAMPLEFORMAT_UINT;
    uint16_t extra = 0;  // an extra sample's kind (alpha), 0 for none
    uint32_t tile = 0;   // tile width and length, 0 for strips
    std::function<uint64_t(uint32_t x, uint32_t y, int s)> sample;
    std::function<float(uint32_t x, uint32_t y)> floatSample;
};

void PackRow(const TiffPage &p, uint32_t y, uint32_t x0, uint32_t count, std::vector<uint8_t> &out) {
    std::fill(out.begin(), out.end(), 0);
    uint64_t bit = 0;
    for (uint32_t x = x0; x < x0 + count; ++x) {
        for (int s = 0; s < p.samples; ++s, bit += p.bits) {
            if (x >= p.width) continue;
            if (p.format == SAMPLEFORMAT_IEEEFP) {
                float f = p.floatSample(x, y);
                std::memcpy(&out[bit / 8], &f, 4);
            } else if (p.bits == 16) {
                uint16_t v = static_cast<uint16_t>(p.sample(x, y, s));
                std::memcpy(&out[bit / 8], &v, 2);
            } else if (p.bits == 32) {
                uint32_t v = static_cast<uint32_t>(p.sample(x, y, s));
                std::memcpy(&out[bit / 8], &v, 4);
            } else {
                uint64_t v = p.sample(x, y, s);
                for (int b = p.bits - 1; b >= 0; --b) {
                    uint64_t at = bit + (p.bits - 1 - b);
                    if ((v >> b) & 1) out[at / 8] |= static_cast<uint8_t>(0x80 >> (at % 8));
                }
            }
        }
    }
}

bool WriteTiffPage(TIFF *tiff, const TiffPage &p) {
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, p.width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, p.height);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, p.bits);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, p.samples);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, p.photometric);
    TIFFSetField(tiff, TIFFTAG_SAMPLEFORMAT, p.format);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    if (p.extra) {
        uint16_t kinds[1] = {p.extra};
        TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, kinds);
    }
    if (p.tile) {
        TIFFSetField(tiff, TIFFTAG_TILEWIDTH, p.tile);
        TIFFSetField(tiff, TIFFTAG_TILELENGTH, p.tile);
        std::vector<uint8_t> buffer(static_cast<size_t>(TIFFTileSize(tiff)));
        const size_t rowBytes = static_cast<size_t>(TIFFTileRowSize(tiff));
        std::vector<uint8_t> row(rowBytes + 8);
        for (uint32_t ty = 0; ty < p.height; ty += p.tile) {
            for (uint32_t tx = 0; tx < p.width; tx += p.tile) {
                std::fill(buffer.begin(), buffer.end(), 0);
                for (uint32_t r = 0; r < p.tile && ty + r < p.height; ++r) {
                    PackRow(p, ty + r, tx, p.tile, row);
                    std::memcpy(&buffer[r * rowBytes], row.data(), rowBytes);
                }
                if (TIFFWriteTile(tiff, buffer.data(), tx, ty, 0, 0) < 0) return false;
            }
        }
    } else {
        TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, p.height);
        std::vector<uint8_t> row(static_cast<size_t>(TIFFScanlineSize(tiff)) + 8);
        for (uint32_t y = 0; y < p.height; ++y) {
            PackRow(p, y, 0, p.width, row);
            if (TIFFWriteScanline(tiff, row.data(), y, 0) < 0) return false;
        }
    }
    return TIFFWriteDirectory(tiff) == 1;
}

std::string WriteTiff(const std::string &name, const std::vector<TiffPage> &pages) {
    const std::string path = TempPath(name);
    TIFF *tiff = TIFFOpen(path.c_str(), "w");
    EXPECT_NE(tiff, nullptr);
    for (const TiffPage &p : pages) EXPECT_TRUE(WriteTiffPage(tiff, p));
    TIFFClose(tiff);
    return path;
}

uint8_t OntoWhite(int c, int alpha) { return static_cast<uint8_t>((c * alpha + 255 * (255 - alpha) + 127) / 255); }

struct FormatCase {
    const char *name;
    TiffPage page;
    int bitsPerPixel;
    std::function<Rgb(uint32_t x, uint32_t y)> expected;
};

}  // namespace

TEST(TiffPages, EveryKindLibtiffReadsArrivesPixelByPixel) {
    // Sample values whose bytes differ, so that a sample read from the wrong
    // byte shows.
    auto grey16 = [](uint32_t x, uint32_t y, int) -> uint64_t { return (20u + 40 * x + 7 * y) % 256 << 8 | (x * 13 + 200) % 256; };
    auto grey12 = [](uint32_t x, uint32_t y, int) -> uint64_t { return (300u + 700 * x + 31 * y) & 0xFFF; };
    auto grey32 = [](uint32_t x, uint32_t y, int) -> uint64_t { return (uint64_t{30u + 45 * x + y} << 24) | 0x00A5C3E1; };
    auto rgb16 = [](uint32_t x, uint32_t y, int s) -> uint64_t {
        return (uint64_t{(10u + 50 * x + 60 * y + 70 * s) % 256} << 8) | 0x5A;
    };
    auto cmyk = [](uint32_t x, uint32_t y, int s) -> uint64_t { return (x * 37 + y * 11 + s * 60) % 256; };
    auto greyAlpha = [](uint32_t x, uint32_t, int s) -> uint64_t { return s == 0 ? 40 * x : (x % 3) * 127; };
    auto mono = [](uint32_t x, uint32_t y, int) -> uint64_t { return (x * x + y) % 3 == 0; };
    auto tiled8 = [](uint32_t x, uint32_t y, int) -> uint64_t { return (x * 7 + y * 5) % 256; };

    std::vector<FormatCase> cases;
    TiffPage p;
    p.bits = 16;
    p.sample = grey16;
    p.tile = 16;
    p.width = 21;
    p.height = 18;
    cases.push_back({"tiled 16-bit grey", p, 8, [](uint32_t x, uint32_t y) {
                         int v = (20 + 40 * x + 7 * y) % 256;
                         return Rgb{v, v, v};
                     }});
    p = TiffPage();
    p.bits = 8;
    p.sample = tiled8;
    p.tile = 16;
    p.width = 33;
    p.height = 17;
    cases.push_back({"tiled 8-bit grey", p, 8, [](uint32_t x, uint32_t y) {
                         int v = (x * 7 + y * 5) % 256;
                         return Rgb{v, v, v};
                     }});
    p = TiffPage();
    p.bits = 1;
    p.photometric = PHOTOMETRIC_MINISWHITE;
    p.sample = mono;
    p.tile = 16;
    p.width = 35;
    p.height = 20;
    cases.push_back({"tiled two-level", p, 1, [](uint32_t x, uint32_t y) {
                         int v = (x * x + y) % 3 == 0 ? 0 : 255;
                         return Rgb{v, v, v};
                     }});
    p = TiffPage();
    p.bits = 12;
    p.sample = grey12;
    cases.push_back({"12-bit grey", p, 8, [](uint32_t x, uint32_t y) {
                         int v = ((300 + 700 * x + 31 * y) & 0xFFF) >> 4;
                         return Rgb{v, v, v};
                     }});
    p.tile = 16;
    cases.push_back({"tiled 12-bit grey", p, 8, [](uint32_t x, uint32_t y) {
                         int v = ((300 + 700 * x + 31 * y) & 0xFFF) >> 4;
                         return Rgb{v, v, v};
                     }});
    p = TiffPage();
    p.bits = 32;
    p.sample = grey32;
    p.photometric = PHOTOMETRIC_MINISWHITE;
    cases.push_back({"32-bit grey, 0 for white", p, 8, [](uint32_t x, uint32_t y) {
                         int v = 255 - static_cast<int>(30 + 45 * x + y);
                         return Rgb{v, v, v};
                     }});
    p = TiffPage();
    p.bits = 32;
    p.format = SAMPLEFORMAT_IEEEFP;
    p.floatSample = [](uint32_t x, uint32_t y) { return x == 0 ? -0.5f : x == 4 ? 2.0f : (x * 50 + y * 3) / 255.0f; };
    cases.push_back({"32-bit floating point grey", p, 8, [](uint32_t x, uint32_t y) {
                         int v = x == 0 ? 0 : x == 4 ? 255 : static_cast<int>(x * 50 + y * 3);
                         return Rgb{v, v, v};
                     }});
    p = TiffPage();
    p.bits = 16;
    p.samples = 3;
    p.photometric = PHOTOMETRIC_RGB;
    p.sample = rgb16;
    p.tile = 16;
    cases.push_back({"tiled 16-bit RGB", p, 24, [](uint32_t x, uint32_t y) {
                         return Rgb{static_cast<int>((10 + 50 * x + 60 * y) % 256),
                                    static_cast<int>((10 + 50 * x + 60 * y + 70) % 256),
                                    static_cast<int>((10 + 50 * x + 60 * y + 140) % 256)};
                     }});
    p = TiffPage();
    p.samples = 4;
    p.photometric = PHOTOMETRIC_SEPARATED;
    p.sample = cmyk;
    cases.push_back({"CMYK", p, 24, [](uint32_t x, uint32_t y) {
                         auto s = [&](int k) { return static_cast<int>((x * 37 + y * 11 + k * 60) % 256); };
                         return Rgb{(255 - s(0)) * (255 - s(3)) / 255, (255 - s(1)) * (255 - s(3)) / 255,
                                    (255 - s(2)) * (255 - s(3)) / 255};
                     }});
    p = TiffPage();
    p.samples = 2;
    p.extra = EXTRASAMPLE_UNASSALPHA;
    p.sample = greyAlpha;
    p.tile = 16;
    cases.push_back({"tiled grey with alpha", p, 24, [](uint32_t x, uint32_t) {
                         int v = OntoWhite(40 * x, (x % 3) * 127);
                         return Rgb{v, v, v};
                     }});

    for (const FormatCase &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = WriteTiff("format.tif", {c.page});
        EXPECT_EQ(NxImageRWGetPageCount(file.c_str()), 1);
        Page page;
        ASSERT_EQ(page.Load(file), NXIMAGERW_LOADED) << NxImageRWLastReason();
        EXPECT_STREQ(NxImageRWLastReason(), "");
        ASSERT_EQ(page.image.width, c.page.width);
        ASSERT_EQ(page.image.height, c.page.height);
        ASSERT_EQ(page.image.bitsPerPixel, c.bitsPerPixel);
        int wrong = 0;
        for (uint32_t y = 0; y < c.page.height; ++y) {
            for (uint32_t x = 0; x < c.page.width; ++x) {
                Rgb got = page.At(x, y), want = c.expected(x, y);
                if (!(got == want) && wrong++ < 3) {
                    ADD_FAILURE() << "(" << x << "," << y << ") got " << got.r << "," << got.g << "," << got.b
                                  << " want " << want.r << "," << want.g << "," << want.b;
                }
            }
        }
        EXPECT_EQ(wrong, 0);
    }
}

TEST(TiffPages, APageOfAKindThatIsNotReadGivesAReason) {
    TiffPage p;
    p.bits = 64;
    p.format = SAMPLEFORMAT_IEEEFP;
    p.floatSample = [](uint32_t, uint32_t) { return 0.5f; };
    // 64-bit samples: written as raw bytes of zeros by the packer, read by nothing.
    p.sample = [](uint32_t, uint32_t, int) -> uint64_t { return 0; };
    p.format = SAMPLEFORMAT_UINT;
    const std::string file = WriteTiff("unread.tif", {p});
    Page page;
    EXPECT_EQ(page.Load(file), NXIMAGERW_NOT_LOADED);
    EXPECT_NE(std::string(NxImageRWLastReason()).find("TIFF page"), std::string::npos) << NxImageRWLastReason();
}

TEST(TiffPages, TwoThousandPagesLoadInLinearTime) {
    TiffPage p;
    p.bits = 1;
    p.photometric = PHOTOMETRIC_MINISWHITE;
    p.width = 16;
    p.height = 4;
    std::vector<TiffPage> pages;
    for (int i = 0; i < 2000; ++i) {
        p.sample = [i](uint32_t x, uint32_t y, int) -> uint64_t { return y == 0 ? (i >> x) & 1 : 0; };
        pages.push_back(p);
    }
    const std::string file = WriteTiff("pages2000.tif", pages);
    const auto start = std::chrono::steady_clock::now();
    const int32_t count = NxImageRWGetPageCount(file.c_str());
    ASSERT_EQ(count, 2000);
    int wrong = 0;
    for (int32_t i = 0; i < count; ++i) {
        Page page;
        ASSERT_EQ(page.Load(file, i), NXIMAGERW_LOADED) << i;
        // Page i carries its number in the first row, one bit a pixel.
        int number = 0;
        for (int x = 0; x < 16; ++x) number |= (page.At(x, 0).r == 0) << x;
        wrong += number != i;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(wrong, 0);
    // About 0.2 s; the bound leaves room for sanitizers and a busy machine.
    EXPECT_LT(seconds, 10.0);
    // Random order works too.
    Page page;
    EXPECT_EQ(page.Load(file, 1234), NXIMAGERW_LOADED);
    EXPECT_EQ(page.Load(file, 7), NXIMAGERW_LOADED);
    EXPECT_EQ(page.Load(file, 2000), NXIMAGERW_NOT_LOADED);
}

namespace {

// A BMP with an RLE8 or RLE4 body and a 16-entry table: entry i is (16 i, 255 - 16 i, 7 i).
std::vector<uint8_t> RleBmp(int bits, uint32_t width, int32_t height, const std::vector<uint8_t> &body) {
    const uint32_t colours = 16, dataOffset = 14 + 40 + 4 * colours;
    std::vector<uint8_t> b(dataOffset, 0);
    auto le32 = [&](size_t at, uint32_t v) {
        for (int k = 0; k < 4; ++k) b[at + k] = static_cast<uint8_t>(v >> (8 * k));
    };
    b[0] = 'B';
    b[1] = 'M';
    le32(2, dataOffset + static_cast<uint32_t>(body.size()));
    le32(10, dataOffset);
    le32(14, 40);
    le32(18, width);
    le32(22, static_cast<uint32_t>(height));
    b[26] = 1;
    b[28] = static_cast<uint8_t>(bits);
    le32(30, bits == 8 ? 1 : 2);
    le32(34, static_cast<uint32_t>(body.size()));
    le32(46, colours);
    for (uint32_t i = 0; i < colours; ++i) {
        b[54 + 4 * i] = static_cast<uint8_t>(7 * i);           // blue
        b[54 + 4 * i + 1] = static_cast<uint8_t>(255 - 16 * i);  // green
        b[54 + 4 * i + 2] = static_cast<uint8_t>(16 * i);        // red
    }
    b.insert(b.end(), body.begin(), body.end());
    return b;
}

Rgb TableColour(int i) { return Rgb{16 * i, 255 - 16 * i, 7 * i}; }

}  // namespace

TEST(RleBmp, RunsAbsoluteRunsDeltasAndEndsLaidOutPixelByPixel) {
    struct Case {
        const char *name;
        int bits;
        int32_t height;  // negative: rows stored top-down
        std::vector<uint8_t> body;
        std::vector<std::vector<int>> rows;  // expected indices, top row first
    };
    const std::vector<Case> cases = {
        {"RLE8",
         8,
         3,
         // bottom row: run of 3 x 5, absolute 2 9 (padded); end of row;
         // middle: delta right 4, run 1 x 7, end of row; top: run 10 x 1 (cut at 6); end of picture
         {3, 5, 0, 3, 2, 9, 4, 0, 0, 0, 0, 2, 4, 0, 1, 7, 0, 0, 10, 1, 0, 1},
         {{1, 1, 1, 1, 1, 1}, {0, 0, 0, 0, 7, 0}, {5, 5, 5, 2, 9, 4}}},
        {"RLE4",
         4,
         2,
         // bottom: run of 5 nibbles alternating 3, 12; run of 1 nibble 6; end of row;
         // top: absolute 3 nibbles 1 2 3 (two bytes, even already), end of picture
         {5, 0x3C, 1, 0x60, 0, 0, 0, 3, 0x12, 0x30, 0, 1},
         {{1, 2, 3, 0, 0, 0}, {3, 12, 3, 12, 3, 6}}},
        {"RLE8 top-down",
         8,
         -2,
         {6, 2, 0, 0, 6, 3, 0, 1},
         {{2, 2, 2, 2, 2, 2}, {3, 3, 3, 3, 3, 3}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = TempPath("rle.bmp");
        WriteBytes(file, RleBmp(c.bits, 6, c.height, c.body));
        Page page;
        ASSERT_EQ(page.Load(file), NXIMAGERW_LOADED) << NxImageRWLastReason();
        ASSERT_EQ(page.image.width, 6u);
        ASSERT_EQ(page.image.height, c.rows.size());
        EXPECT_EQ(page.image.bitsPerPixel, c.bits);
        for (uint32_t y = 0; y < c.rows.size(); ++y) {
            for (uint32_t x = 0; x < 6; ++x) EXPECT_EQ(page.At(x, y), TableColour(c.rows[y][x])) << x << "," << y;
        }
    }
}

TEST(RleBmp, HostileRunsStayInsideThePicture) {
    // Deltas far past the picture, runs past the right edge, a body cut short.
    const std::vector<std::vector<uint8_t>> bodies = {
        {0, 2, 255, 255, 5, 5, 0, 0},
        {255, 1, 255, 2, 0, 0, 0, 255, 1},
        {0, 9, 1, 2},
        {},
    };
    for (size_t i = 0; i < bodies.size(); ++i) {
        const std::string file = TempPath("hostile.bmp");
        WriteBytes(file, RleBmp(8, 6, 3, bodies[i]));
        Page page;
        EXPECT_EQ(page.Load(file), NXIMAGERW_LOADED) << i;
        EXPECT_EQ(page.image.height, 3u);
    }
}

TEST(WidePnm, TwoByteSamplesOfEveryPnmKindPixelByPixel) {
    // Samples whose two bytes differ: the page holds the high byte.
    const uint16_t values[6] = {0x4000, 0x8000, 0xe1a8, 0x00ff, 0xff00, 0x12fe};
    auto be = [](std::vector<uint8_t> &out, uint16_t v) {
        out.push_back(static_cast<uint8_t>(v >> 8));
        out.push_back(static_cast<uint8_t>(v & 0xFF));
    };
    struct Case {
        const char *name;
        std::string header;
        int channels;
    };
    const Case cases[] = {
        {"PGM", "P5\n3 2\n65535\n", 1},
        {"PPM", "P6\n# a comment\n3 2\n65535\n", 3},
        {"PAM", "P7\nWIDTH 3\nHEIGHT 2\nDEPTH 1\nMAXVAL 65535\nTUPLTYPE GRAYSCALE\nENDHDR\n", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes(c.header.begin(), c.header.end());
        for (int i = 0; i < 6; ++i) {
            for (int k = 0; k < c.channels; ++k) be(bytes, values[(i + 2 * k) % 6]);
        }
        const std::string file = TempPath("wide.pnm");
        WriteBytes(file, bytes);
        Page page;
        ASSERT_EQ(page.Load(file), NXIMAGERW_LOADED) << NxImageRWLastReason();
        for (int i = 0; i < 6; ++i) {
            const int v[3] = {values[i] >> 8, values[(i + 2) % 6] >> 8, values[(i + 4) % 6] >> 8};
            const Rgb want = c.channels == 1 ? Rgb{v[0], v[0], v[0]} : Rgb{v[0], v[1], v[2]};
            EXPECT_EQ(page.At(i % 3, i / 3), want) << i;
        }
    }
    // A maxval below 65535 is scaled to it: 1000 of 1000 is white, 500 is 32768 of 65535.
    std::vector<uint8_t> bytes = {'P', '5', ' ', '2', ' ', '1', ' ', '1', '0', '0', '0', '\n'};
    be(bytes, 1000);
    be(bytes, 500);
    const std::string file = TempPath("maxval.pgm");
    WriteBytes(file, bytes);
    Page page;
    ASSERT_EQ(page.Load(file), NXIMAGERW_LOADED);
    EXPECT_EQ(page.At(0, 0), (Rgb{255, 255, 255}));
    EXPECT_EQ(page.At(1, 0), (Rgb{128, 128, 128}));
}

namespace {

// A PNG of width x height with samples of 16 bits, written byte by byte:
// colour type 0 (grey), 2 (RGB), 4 (grey, alpha) or 6 (RGBA); sample(x, y, s)
// gives each sample. The picture data is one zlib stream of stored (not
// compressed) blocks.
std::vector<uint8_t> Png16(uint32_t width, uint32_t height, int colourType,
                           const std::function<uint16_t(uint32_t, uint32_t, int)> &sample) {
    const int channels = colourType == 0 ? 1 : colourType == 2 ? 3 : colourType == 4 ? 2 : 4;
    std::vector<uint8_t> raw;
    for (uint32_t y = 0; y < height; ++y) {
        raw.push_back(0);  // filter: none
        for (uint32_t x = 0; x < width; ++x) {
            for (int s = 0; s < channels; ++s) {
                const uint16_t v = sample(x, y, s);
                raw.push_back(static_cast<uint8_t>(v >> 8));
                raw.push_back(static_cast<uint8_t>(v & 0xFF));
            }
        }
    }
    auto put32 = [](std::vector<uint8_t> &out, uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
    };
    std::vector<uint8_t> zlib = {0x78, 0x01};
    for (size_t at = 0; at < raw.size() || at == 0; at += 65535) {
        const size_t n = std::min<size_t>(65535, raw.size() - at);
        zlib.push_back(at + n == raw.size() ? 1 : 0);
        zlib.push_back(static_cast<uint8_t>(n & 0xFF));
        zlib.push_back(static_cast<uint8_t>(n >> 8));
        zlib.push_back(static_cast<uint8_t>(~n & 0xFF));
        zlib.push_back(static_cast<uint8_t>((~n >> 8) & 0xFF));
        zlib.insert(zlib.end(), raw.begin() + static_cast<long>(at), raw.begin() + static_cast<long>(at + n));
        if (raw.empty()) break;
    }
    uint32_t a = 1, b = 0;
    for (uint8_t v : raw) {
        a = (a + v) % 65521;
        b = (b + a) % 65521;
    }
    put32(zlib, b << 16 | a);
    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    auto chunk = [&](const char *type, const std::vector<uint8_t> &data) {
        put32(png, static_cast<uint32_t>(data.size()));
        std::vector<uint8_t> body(type, type + 4);
        body.insert(body.end(), data.begin(), data.end());
        uint32_t crc = 0xFFFFFFFFu;
        for (uint8_t v : body) {
            crc ^= v;
            for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
        }
        png.insert(png.end(), body.begin(), body.end());
        put32(png, ~crc);
    };
    std::vector<uint8_t> header;
    put32(header, width);
    put32(header, height);
    header.insert(header.end(), {16, static_cast<uint8_t>(colourType), 0, 0, 0});
    chunk("IHDR", header);
    chunk("IDAT", zlib);
    chunk("IEND", {});
    return png;
}

}  // namespace

// Samples whose two bytes differ, in every 16-bit colour type of PNG: the
// page holds each sample's high byte, alpha laid onto white.
TEST(WidePng, SixteenBitSamplesOfEveryColourTypePixelByPixel) {
    const uint16_t values[6] = {0x4000, 0x8000, 0xe1a8, 0x00ff, 0xff00, 0x12fe};
    const uint16_t alphas[6] = {0xffff, 0x80ff, 0x0000, 0xff00, 0x40c0, 0xc040};
    // Pixel i = x + 3 y of a 3 x 2 picture: channel s is values[(i + 2 s) % 6].
    auto sample = [&](int channels, bool alpha) {
        return [=](uint32_t x, uint32_t y, int s) -> uint16_t {
            const int i = static_cast<int>(x + 3 * y);
            return alpha && s == channels - 1 ? alphas[i] : values[(i + 2 * s) % 6];
        };
    };
    struct Case {
        const char *name;
        int colourType, channels;
        bool alpha;
        int bitsPerPixel;
    };
    const Case cases[] = {
        {"grey", 0, 1, false, 8},
        {"RGB", 2, 3, false, 24},
        {"grey and alpha", 4, 2, true, 24},
        {"RGBA", 6, 4, true, 24},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = TempPath("wide.png");
        WriteBytes(file, Png16(3, 2, c.colourType, sample(c.channels, c.alpha)));
        Page page;
        ASSERT_EQ(page.Load(file), NXIMAGERW_LOADED) << NxImageRWLastReason();
        EXPECT_EQ(page.image.bitsPerPixel, static_cast<uint32_t>(c.bitsPerPixel));
        const bool grey = c.colourType == 0 || c.colourType == 4;
        for (int i = 0; i < 6; ++i) {
            int v[3];
            for (int s = 0; s < 3; ++s) v[s] = values[(i + 2 * (grey ? 0 : s)) % 6] >> 8;
            if (c.alpha) {
                for (int &channel : v) channel = OntoWhite(channel, alphas[i] >> 8);
            }
            EXPECT_EQ(page.At(i % 3, i / 3), (Rgb{v[0], v[1], v[2]})) << i;
        }
    }
}

namespace {

// A progressive JPEG of w x h from Leptonica, with its last scan repeated.
std::string ScanBomb(const std::string &name, int width, int height, int repeats) {
    Pix *pix = pixCreate(width, height, 8);
    pixSetAll(pix);
    const std::string clean = TempPath("clean.jpg");
    EXPECT_EQ(pixWriteJpeg(clean.c_str(), pix, 75, 1), 0);
    pixDestroy(&pix);
    std::ifstream in(clean, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The last SOS marker up to the end-of-picture marker is the last scan.
    size_t last = 0;
    for (size_t i = 0; i + 1 < bytes.size(); ++i) {
        if (bytes[i] == 0xFF && bytes[i + 1] == 0xDA) last = i;
    }
    EXPECT_GT(last, 0u);
    std::vector<uint8_t> scan(bytes.begin() + static_cast<long>(last), bytes.end() - 2);
    std::vector<uint8_t> out(bytes.begin(), bytes.end() - 2);
    for (int r = 0; r < repeats; ++r) out.insert(out.end(), scan.begin(), scan.end());
    out.push_back(0xFF);
    out.push_back(0xD9);
    const std::string path = TempPath(name);
    WriteBytes(path, out);
    return path;
}

}  // namespace

TEST(JpegScans, AJpegWithItsLastScanRepeatedAThousandTimesIsRefusedAtOnce) {
    const std::string bomb = ScanBomb("bomb.jpg", 2000, 2000, 1000);
    const auto start = std::chrono::steady_clock::now();
    Page page;
    EXPECT_EQ(page.Load(bomb), NXIMAGERW_NOT_LOADED);
    EXPECT_NE(std::string(NxImageRWLastReason()).find("scans"), std::string::npos) << NxImageRWLastReason();
    NxDecodeParam param = {0, 0, 0, 0, 0};
    NxDecodeResult list;
    NxPDF417DecodeInit(&list);
    EXPECT_EQ(NxPDF417DecodeFromFile(bomb.c_str(), &param, &list), 0);
    EXPECT_EQ(list.count, 0u);
    NxPDF417DecodeFree(&list);
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 2.0);
    // The same picture with its scans as written loads, white.
    const std::string clean = ScanBomb("plain.jpg", 64, 48, 0);
    ASSERT_EQ(page.Load(clean), NXIMAGERW_LOADED) << NxImageRWLastReason();
    EXPECT_EQ(page.At(10, 10), (Rgb{255, 255, 255}));
}

namespace {

// A page of width x height at bits per pixel whose pixel (x, y) is value(x, y)
// (an index, or for 24 bits a grey level written to all three bytes); the
// padding at the end of each row holds 0xA5, never a pixel.
struct MadePage {
    std::vector<unsigned char> pixels, palette;
    NxImage image{};
    MadePage(uint32_t width, uint32_t height, uint32_t bits, const std::function<unsigned(uint32_t, uint32_t)> &value) {
        const uint64_t rowBits = static_cast<uint64_t>(width) * bits;
        const size_t stride = static_cast<size_t>((rowBits + 31) / 32 * 4);
        pixels.assign(stride * height, 0xA5);
        for (uint32_t y = 0; y < height; ++y) {
            unsigned char *row = pixels.data() + stride * y;
            // Whole bytes of pixels are cleared first; the bits after the last
            // pixel of a partly used byte keep the padding's pattern.
            std::fill(row, row + rowBits / 8, 0);
            if (rowBits % 8) row[rowBits / 8] &= static_cast<unsigned char>(0xFF >> (rowBits % 8));
            for (uint32_t x = 0; x < width; ++x) {
                const unsigned v = value(x, y);
                if (bits == 24) {
                    row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = static_cast<unsigned char>(v);
                } else if (bits <= 8) {
                    const uint64_t at = static_cast<uint64_t>(x) * bits;
                    row[at / 8] |= static_cast<unsigned char>(v << (8 - bits - at % 8));
                }  // other depths: the cleared bytes, all pixels 0
            }
        }
        palette.assign(bits == 24 ? 0 : (size_t{4} << bits), 0);
        image.width = width;
        image.height = height;
        image.bitsPerPixel = static_cast<uint16_t>(bits);
        image.pixels = pixels.data();
        image.palette = palette.empty() ? nullptr : palette.data();
    }
};

}  // namespace

// A page is blank when every pixel holds the same value, whatever the row
// padding holds; one pixel different anywhere (in the last, partly used byte
// of a row too) makes it not blank. Pages the decode would not read are not
// blank.
TEST(BlankPages, EveryPixelTheSameValueWhateverThePadding) {
    struct Case {
        uint32_t width, height, bits;
        unsigned value, other;
    };
    const Case cases[] = {
        {13, 4, 1, 0, 1}, {13, 4, 1, 1, 0}, {64, 3, 1, 1, 0}, {5, 3, 4, 9, 3},
        {6, 2, 4, 15, 14}, {3, 3, 8, 200, 201}, {7, 2, 24, 255, 254}, {2, 2, 24, 0, 17},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " at " << c.bits << " bits, value " << c.value);
        MadePage same(c.width, c.height, c.bits, [&](uint32_t, uint32_t) { return c.value; });
        EXPECT_EQ(NxImageRWPageIsBlank(&same.image), 1);
        const std::pair<uint32_t, uint32_t> spots[] = {
            {c.width - 1, c.height - 1}, {0, c.height / 2}, {c.width / 2, 0}, {c.width - 1, 0}};
        for (const auto &[sx, sy] : spots) {
            MadePage spot(c.width, c.height, c.bits,
                          [&](uint32_t x, uint32_t y) { return x == sx && y == sy ? c.other : c.value; });
            EXPECT_EQ(NxImageRWPageIsBlank(&spot.image), 0) << sx << "," << sy;
        }
    }
    auto white = [](uint32_t, uint32_t) { return 0u; };
    MadePage oneRow(40, 1, 8, white), oneColumn(1, 40, 8, white), noTable(8, 8, 8, white), wide(8, 8, 16, white);
    noTable.image.palette = nullptr;
    for (const MadePage *page : {&oneRow, &oneColumn, &noTable, &wide}) {
        EXPECT_EQ(NxImageRWPageIsBlank(&page->image), 0);
    }
    EXPECT_EQ(NxImageRWPageIsBlank(nullptr), 0);
}

TEST(FileBudget, TwoLargestPagesAndSoManyPixelsForEveryByte) {
    const std::string file = TempPath("budget.bin");
    WriteBytes(file, std::vector<uint8_t>(1000, 7));
    EXPECT_EQ(NxImageRWFilePixelBudget(file.c_str()), 2ull * NXIMAGERW_MAX_PIXELS + 1000ull * 512);
    EXPECT_EQ(NxImageRWFilePixelBudget(TempPath("missing.bin").c_str()), uint64_t{NXIMAGERW_FILE_BASE_PIXELS});
    EXPECT_EQ(NxImageRWFilePixelBudget(nullptr), uint64_t{NXIMAGERW_FILE_BASE_PIXELS});
}

// A few kilobytes of blank 10000 x 10000 fax pages after a page with a symbol:
// the symbol is decoded, the blank pages are not, and the budget ends the
// file at the third large page, all in a moment.
TEST(FileBudget, BlankFaxPagesOfTenThousandSquareEndAtTheBudgetAtOnce) {
    const std::string path = TempPath("blank-fax.tif");
    {
        TIFF *tiff = TIFFOpen(path.c_str(), "w");
        ASSERT_NE(tiff, nullptr);
        // Page 0: the symbol of a fixture, two-level.
        Page symbol;
        ASSERT_EQ(symbol.Load(FixturePath("imagerw/bits1.bmp")), NXIMAGERW_LOADED);
        auto writePage = [&](uint32_t width, uint32_t height, const std::function<bool(uint32_t, uint32_t)> &black) {
            TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width);
            TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, height);
            TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 1);
            TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1);
            TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
            TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
            TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, height);
            std::vector<uint8_t> row((width + 7) / 8);
            for (uint32_t y = 0; y < height; ++y) {
                if (black) {
                    std::fill(row.begin(), row.end(), 0);
                    for (uint32_t x = 0; x < width; ++x) {
                        if (black(x, y)) row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
                    }
                }
                ASSERT_GE(TIFFWriteScanline(tiff, row.data(), y, 0), 0);
            }
            ASSERT_EQ(TIFFWriteDirectory(tiff), 1);
        };
        writePage(symbol.image.width, symbol.image.height,
                  [&](uint32_t x, uint32_t y) { return symbol.At(x, y).r < 128; });
        for (int i = 0; i < 10; ++i) writePage(10000, 10000, nullptr);
        TIFFClose(tiff);
    }
    EXPECT_LT(std::filesystem::file_size(path), 20000u);
    NxDecodeParam param = {0, 0, 0, 0, 0};
    NxDecodeResult list;
    NxPDF417DecodeInit(&list);
    std::vector<std::string> messages;
    NxPDF417SetMessageHandler([](const char *text, void *to) { static_cast<std::vector<std::string> *>(to)->push_back(text); },
                              &messages);
    const auto start = std::chrono::steady_clock::now();
    const int32_t status = NxPDF417DecodeFromFile(path.c_str(), &param, &list);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    NxPDF417SetMessageHandler(nullptr, nullptr);
    // The pages not decoded are said: 0, the first page's symbol kept.
    EXPECT_EQ(status, 0);
    ASSERT_EQ(list.count, 1u);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(list.items[0].data), list.items[0].length), "BMP 1 bit");
    EXPECT_EQ(messages, std::vector<std::string>{"pixel budget of the file used up"});
    // The last page decoded was blank: its rectangle is the whole page.
    EXPECT_EQ(param.right, 9999u);
    EXPECT_EQ(param.bottom, 9999u);
    NxPDF417DecodeFree(&list);
    // Three loads of a blank page take about 0.3 s; a decode of one took seconds.
    EXPECT_LT(seconds, 10.0);
}

namespace {

// The end of the first page of a TIFF (classic, little-endian): its strips
// and its directory's entries.
uint64_t FirstPageEnd(const std::string &path, const std::vector<char> &bytes) {
    TIFF *tiff = TIFFOpen(path.c_str(), "r");
    if (!tiff) return 0;
    const uint64_t directory = TIFFCurrentDirOffset(tiff);
    uint16_t entries = 0;
    if (directory + 2 <= bytes.size()) std::memcpy(&entries, bytes.data() + directory, 2);
    uint64_t end = directory + 2 + 12 * uint64_t{entries} + 4;
    uint64_t *offsets = nullptr, *counts = nullptr;
    if (TIFFGetField(tiff, TIFFTAG_STRIPOFFSETS, &offsets) && TIFFGetField(tiff, TIFFTAG_STRIPBYTECOUNTS, &counts)) {
        for (uint32_t i = 0; i < TIFFNumberOfStrips(tiff); ++i) end = std::max(end, offsets[i] + counts[i]);
    }
    TIFFClose(tiff);
    return end;
}

}  // namespace

// A 3-page TIFF cut at every byte from its first page's end to its end (a
// file partly written or uploaded): each cut gives all three symbols, or
// says that a page was lost (0 with a message naming the page, the entries
// of the pages before it kept) -- never a success with fewer symbols.
TEST(TruncatedFiles, EveryCutOfAThreePageTiffGivesEverySymbolOrSaysAPageWasLost) {
    const std::string source = FixturePath("imagerw/pages.tif");
    std::ifstream in(source, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::vector<std::string> all{"TIFF page 1 grey", "TIFF page 2 colour", "TIFF page 3 fax"};
    ASSERT_EQ(bytes[0], 'I');
    const uint64_t from = FirstPageEnd(source, bytes);
    ASSERT_GT(from, 1000u);
    ASSERT_LT(from, bytes.size());
    int whole = 0, lost = 0;
    std::vector<std::string> messages;
    NxPDF417SetMessageHandler([](const char *text, void *to) { static_cast<std::vector<std::string> *>(to)->push_back(text); },
                              &messages);
    for (size_t cut = from; cut <= bytes.size(); ++cut) {
        SCOPED_TRACE("cut at " + std::to_string(cut) + " of " + std::to_string(bytes.size()));
        const std::string path = TempPath("cut.tif");
        std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(cut));
        messages.clear();
        NxDecodeParam param = {0, 0, 0, 0, 0};
        NxDecodeResult list;
        NxPDF417DecodeInit(&list);
        const int32_t status = NxPDF417DecodeFromFile(path.c_str(), &param, &list);
        std::vector<std::string> texts;
        for (uint32_t i = 0; i < list.count; ++i)
            texts.emplace_back(reinterpret_cast<const char *>(list.items[i].data), list.items[i].length);
        NxPDF417DecodeFree(&list);
        if (status == NXPDF417_STATUS_OK) {
            ++whole;
            EXPECT_EQ(texts, all);
            continue;
        }
        ++lost;
        ASSERT_EQ(status, 0);
        // The pages before the lost one, in order; a lost page after the
        // first named (the first page's loss leaves the list empty).
        ASSERT_LT(texts.size(), all.size());
        EXPECT_EQ(texts, std::vector<std::string>(all.begin(), all.begin() + static_cast<long>(texts.size())));
        if (texts.empty() && messages.empty()) continue;
        ASSERT_EQ(messages.size(), 1u);
        const std::string named = "page " + std::to_string(texts.size() + 1) + " of the file cannot be read: ";
        EXPECT_EQ(messages[0].rfind(named, 0), 0u) << messages[0];
    }
    NxPDF417SetMessageHandler(nullptr, nullptr);
    std::printf("cuts from byte %llu to %zu: %d with every symbol, %d with a page said lost\n",
                static_cast<unsigned long long>(from), bytes.size(), whole, lost);
    EXPECT_GT(lost, 0);
}
