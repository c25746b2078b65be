// libFuzzer target over whole symbols: the input is not a picture but the
// recipe of one. It chooses a symbol's shape (1..6 data columns, error
// correction level 0..5, full or compact), its data codewords (any value,
// control codewords included), codewords changed before the symbol is drawn,
// and how it is drawn: module width and row height, grey levels, bars and
// spaces a pixel wider or narrower, cells drawn with patterns of no codeword,
// module rows left out, spots, noise and a slant. The error-correction codewords are computed here (Reed-Solomon over
// GF(929), generator roots 3^1 .. 3^k), the rows get their row indicators,
// and the symbol is read either by the symbol reader straight from the
// plane or through NxPDF417Decode as a page, so that every input reaches the
// correction and the high-level decode with a real, readable symbol.
//
// What it asserts, besides what the sanitizers and libFuzzer's time-out catch:
// - a symbol drawn clean (whole modules of two pixels or more, no jitter,
//   bad cells, spots, noise, slant or missing rows) whose changed codewords the
//   correction can undo (2 t <= k - 2 for t changed codewords and k
//   correction codewords) either is not read, or gives exactly the bytes of
//   the stream drawn (the high-level decode of the clean data codewords);
// - every other symbol read gives those bytes too, or is counted as a
//   mismatch: beyond the correction's capacity another valid stream may be
//   read (one chance in 929^2 or less), so such a read is not a fault by
//   itself; NXPDF417_FUZZ_STRICT=1 makes it one, for looking into, and
//   NXPDF417_FUZZ_SHOW=1 prints the symbol and both byte strings of every
//   such read.
// The counts (symbols read, clean ones read, mismatches) are printed at the
// end of a run.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "NxPDF417Decode.h"
#include "codewords/codeword_table.h"
#include "codewords/codewords.h"
#include "codewords/decoded_symbol.h"
#include "support/stage_contracts.h"
#include "support/work_memory.h"

namespace {

constexpr int32_t kPrime = 929;

struct Counts {
    uint64_t runs = 0, read = 0, cleanRuns = 0, cleanRead = 0, mismatches = 0;
};
Counts gCounts;
bool gStrict = false;
bool gShow = false;

void Drop(const char *, void *) {}

void Fail(const char *what) {
    std::fprintf(stderr, "fuzz_symbol_stream: %s\n", what);
    std::abort();
}

// The k correction codewords of data (highest power first), appended.
void AppendCorrection(std::vector<int32_t> &stream, int32_t k) {
    // Generator: the product of (x - 3^i), i = 1..k, highest power first.
    std::vector<int32_t> generator{1};
    int32_t root = 1;
    for (int32_t i = 1; i <= k; ++i) {
        root = root * 3 % kPrime;
        std::vector<int32_t> next(generator.size() + 1, 0);
        for (size_t j = 0; j < generator.size(); ++j) {
            next[j] = (next[j] + generator[j]) % kPrime;
            next[j + 1] = (next[j + 1] + (kPrime - root) * generator[j]) % kPrime;
        }
        generator = next;
    }
    // The remainder of data * x^k divided by the generator, subtracted.
    const size_t n = stream.size();
    std::vector<int32_t> work(stream);
    work.resize(n + static_cast<size_t>(k), 0);
    for (size_t i = 0; i < n; ++i) {
        const int32_t c = work[i];
        if (c == 0) continue;
        for (int32_t j = 1; j <= k; ++j) {
            work[i + j] = (work[i + j] + (kPrime - c) * generator[static_cast<size_t>(j)]) % kPrime;
        }
    }
    for (int32_t j = 0; j < k; ++j) stream.push_back((kPrime - work[n + static_cast<size_t>(j)]) % kPrime);
}

// The element widths (modules) of a pattern written as decimal digits.
std::vector<int> Digits(int64_t pattern) {
    std::vector<int> widths;
    for (; pattern > 0; pattern /= 10) widths.push_back(static_cast<int>(pattern % 10));
    std::reverse(widths.begin(), widths.end());
    return widths;
}

int32_t RowIndicator(int32_t row, bool left, int32_t rows, int32_t columns, int32_t level) {
    const int32_t base = 30 * (row / 3);
    const int32_t rowsPart = (rows - 1) / 3, levelPart = level * 3 + (rows - 1) % 3, columnsPart = columns - 1;
    switch (row % 3) {
        case 0: return base + (left ? rowsPart : columnsPart);
        case 1: return base + (left ? levelPart : rowsPart);
        default: return base + (left ? columnsPart : levelPart);
    }
}

// How the symbol is drawn.
struct Drawing {
    int moduleWidth = 2;
    int rowHeight = 6;
    uint8_t dark = 0, light = 255;
    bool jitter = false;      // each element a pixel wider or narrower at random
    int slant = 0;            // pixels of sideways shift per 64 pixel rows
    uint32_t missingRows = 0; // bit r: module row r is left out (r < 32)
    int spots = 0, noise = 0;
    int badCells = 0;         // data cells drawn with a pattern of no codeword
    bool Clean() const {
        return moduleWidth >= 2 && !jitter && slant == 0 && missingRows == 0 && spots == 0 && noise == 0 &&
               badCells == 0;
    }
};

struct Plane {
    std::vector<uint8_t> samples;
    int32_t width = 0, height = 0;
};

Plane Draw(const std::vector<int32_t> &stream, int32_t rows, int32_t columns, int32_t level, bool compact,
           const Drawing &d, FuzzedDataProvider &input) {
    const int quiet = 2 * d.moduleWidth + 2;
    const int modules = compact ? 17 * columns + 35 : 17 * columns + 69;
    Plane plane;
    plane.width = modules * d.moduleWidth + 2 * quiet + (d.jitter ? modules / 2 : 0) + 4 * std::abs(d.slant) + 8;
    plane.height = rows * d.rowHeight + 2 * d.rowHeight;
    plane.samples.assign(static_cast<size_t>(plane.width) * plane.height, d.light);
    // Bad cells: eight widths of 1..6 modules that make 17, most of them
    // matching no codeword of the row's cluster.
    std::vector<std::vector<int>> badPattern(stream.size());
    for (int b = 0; b < d.badCells; ++b) {
        std::vector<int> widths(8, 1);
        for (int unit = 0; unit < 9; ++unit) {
            size_t at = input.ConsumeIntegralInRange<size_t>(0, 7);
            while (widths[at] >= 6) at = (at + 1) % 8;
            ++widths[at];
        }
        badPattern[input.ConsumeIntegralInRange<size_t>(0, stream.size() - 1)] = widths;
    }
    int y = d.rowHeight;
    for (int32_t r = 0; r < rows; ++r) {
        if (r < 32 && (d.missingRows >> r & 1)) continue;
        // The row's elements: start, left indicator, data, right indicator, stop.
        std::vector<int> widths = Digits(81111113);
        const int32_t table = r % 3;
        auto add = [&](int32_t value) {
            for (int w : Digits(CodewordTable[table][value])) widths.push_back(w);
        };
        add(RowIndicator(r, true, rows, columns, level));
        for (int32_t c = 0; c < columns; ++c) {
            const size_t cell = static_cast<size_t>(r * columns + c);
            if (badPattern[cell].empty()) {
                add(stream[cell]);
            } else {
                widths.insert(widths.end(), badPattern[cell].begin(), badPattern[cell].end());
            }
        }
        if (compact) {
            widths.push_back(1);
        } else {
            add(RowIndicator(r, false, rows, columns, level));
            for (int w : Digits(711311121)) widths.push_back(w);
        }
        std::vector<int> pixels;
        for (int w : widths) {
            int p = w * d.moduleWidth;
            if (d.jitter) p = std::max(1, p + input.ConsumeIntegralInRange(-1, 1));
            pixels.push_back(p);
        }
        for (int line = 0; line < d.rowHeight; ++line, ++y) {
            int x = quiet + 2 * std::abs(d.slant) + d.slant * y / 64;
            uint8_t *row = plane.samples.data() + static_cast<size_t>(y) * plane.width;
            for (size_t e = 0; e < pixels.size(); ++e) {
                for (int k = 0; k < pixels[e]; ++k, ++x) {
                    if (e % 2 == 0 && x >= 0 && x < plane.width) row[x] = d.dark;
                }
            }
        }
    }
    plane.height = y + d.rowHeight;  // rows left out leave no gap
    plane.samples.resize(static_cast<size_t>(plane.width) * plane.height);
    for (int s = 0; s < d.spots; ++s) {
        const int x0 = input.ConsumeIntegralInRange(0, plane.width - 1), y0 = input.ConsumeIntegralInRange(0, plane.height - 1);
        const int w = input.ConsumeIntegralInRange(1, 4 * d.moduleWidth), h = input.ConsumeIntegralInRange(1, d.rowHeight);
        const uint8_t v = input.ConsumeBool() ? d.dark : d.light;
        for (int yy = y0; yy < std::min(plane.height, y0 + h); ++yy) {
            for (int xx = x0; xx < std::min(plane.width, x0 + w); ++xx) plane.samples[static_cast<size_t>(yy) * plane.width + xx] = v;
        }
    }
    for (int s = 0; s < d.noise; ++s) {
        const size_t at = input.ConsumeIntegralInRange<size_t>(0, plane.samples.size() - 1);
        plane.samples[at] = static_cast<uint8_t>(255 - plane.samples[at]);
    }
    return plane;
}

// The plane as an 8-bit page with a grey colour table, rows bottom-up.
struct Page {
    std::vector<unsigned char> pixels, palette;
    NxImage image{};
    explicit Page(const Plane &plane) {
        const size_t stride = (static_cast<size_t>(plane.width) + 3) / 4 * 4;
        pixels.assign(stride * plane.height, 255);
        for (int32_t y = 0; y < plane.height; ++y) {
            std::memcpy(pixels.data() + stride * (plane.height - 1 - y), plane.samples.data() + static_cast<size_t>(y) * plane.width,
                        static_cast<size_t>(plane.width));
        }
        palette.resize(1024);
        for (int i = 0; i < 256; ++i) {
            palette[4 * i] = palette[4 * i + 1] = palette[4 * i + 2] = static_cast<unsigned char>(i);
            palette[4 * i + 3] = 0;
        }
        image.width = static_cast<uint32_t>(plane.width);
        image.height = static_cast<uint32_t>(plane.height);
        image.bitsPerPixel = 8;
        image.pixels = pixels.data();
        image.palette = palette.data();
    }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    NxPDF417SetMessageHandler(&Drop, nullptr);
    gStrict = std::getenv("NXPDF417_FUZZ_STRICT") != nullptr;
    gShow = std::getenv("NXPDF417_FUZZ_SHOW") != nullptr;
    std::atexit([] {
        std::fprintf(stderr,
                     "fuzz_symbol_stream: %llu symbols, %llu read; %llu clean within capacity, %llu of them read; "
                     "%llu read with other bytes beyond capacity\n",
                     static_cast<unsigned long long>(gCounts.runs), static_cast<unsigned long long>(gCounts.read),
                     static_cast<unsigned long long>(gCounts.cleanRuns), static_cast<unsigned long long>(gCounts.cleanRead),
                     static_cast<unsigned long long>(gCounts.mismatches));
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size) {
    FuzzedDataProvider input(bytes, size);
    // The symbol's shape: at most 30 rows, so that every run stays fast.
    const int32_t columns = input.ConsumeIntegralInRange(1, 6);
    const int32_t level = input.ConsumeIntegralInRange(0, 5);
    const int32_t k = 2 << level;
    const bool compact = input.ConsumeBool();
    const int32_t maxData = std::min(30 * columns - k, 927);
    if (maxData < 1) return 0;
    const int32_t dataCount = input.ConsumeIntegralInRange(1, maxData);
    const int32_t rows = std::max<int32_t>(3, (dataCount + k + columns - 1) / columns);
    if (rows > 30) return 0;
    // Data codewords: the length descriptor, the chosen values, padding (900).
    const int32_t dataLength = rows * columns - k;
    std::vector<int32_t> stream{dataLength};
    for (int32_t i = 1; i < dataCount; ++i) stream.push_back(input.ConsumeIntegralInRange(0, kPrime - 1));
    while (static_cast<int32_t>(stream.size()) < dataLength) stream.push_back(900);
    AppendCorrection(stream, k);
    for (int32_t i = 1; i <= k; ++i) {
        if (RsSyndrome(stream.data(), static_cast<int32_t>(stream.size()), i) != 0) Fail("correction codewords wrong");
    }
    // The bytes a reader must give: the high-level decode of the clean
    // sequence (a byte group cut off by the data's end reads on into the
    // correction codewords, as it does in a reader).
    std::vector<int32_t> clean(kCodewordSequenceSize, 0);
    std::copy(stream.begin(), stream.end(), clean.begin());
    std::vector<uint8_t> expected(kTextBufferSize + 8, 0);
    int32_t expectedLength = 0;
    DecodeHighLevel(clean.data(), dataLength, expected.data(), &expectedLength);

    // Codewords changed before drawing (each position counted once).
    const int changes = input.ConsumeIntegralInRange(0, k / 2 + 2);
    std::vector<bool> changed(stream.size(), false);
    int32_t distinct = 0;
    for (int c = 0; c < changes; ++c) {
        const size_t at = input.ConsumeIntegralInRange<size_t>(0, stream.size() - 1);
        const int32_t value = input.ConsumeIntegralInRange(0, kPrime - 1);
        if (value == stream[at]) continue;
        stream[at] = value;
        if (!changed[at]) ++distinct;
        changed[at] = true;
    }

    Drawing d;
    d.moduleWidth = input.ConsumeIntegralInRange(1, 3);
    d.rowHeight = d.moduleWidth * input.ConsumeIntegralInRange(2, 4);
    const bool damaged = input.ConsumeBool();
    if (input.ConsumeBool()) {
        d.dark = input.ConsumeIntegralInRange<uint8_t>(0, 110);
        d.light = input.ConsumeIntegralInRange<uint8_t>(150, 255);
    }
    if (damaged) {
        d.jitter = input.ConsumeBool();
        d.slant = input.ConsumeIntegralInRange(-3, 3);
        d.missingRows = input.ConsumeBool() ? input.ConsumeIntegral<uint32_t>() & input.ConsumeIntegral<uint32_t>() &
                                                  input.ConsumeIntegral<uint32_t>()
                                            : 0;
        d.spots = input.ConsumeIntegralInRange(0, 4);
        d.noise = input.ConsumeIntegralInRange(0, 64);
        d.badCells = input.ConsumeIntegralInRange(0, 6);
    }
    const bool asPage = input.ConsumeIntegralInRange(0, 3) == 0;
    Plane plane = Draw(stream, rows, columns, level, compact, d, input);
    if (plane.height <= 2 * d.rowHeight) return 0;

    const bool withinCapacity = d.Clean() && 2 * distinct <= k - 2;
    ++gCounts.runs;
    gCounts.cleanRuns += withinCapacity;
    auto check = [&](const uint8_t *data, int32_t length) {
        ++gCounts.read;
        gCounts.cleanRead += withinCapacity;
        if (length == expectedLength && std::memcmp(data, expected.data(), static_cast<size_t>(length)) == 0) return;
        if (gShow) {
            std::fprintf(stderr, "%d columns, %d rows, level %d, %s, %d data codewords, %d changed, module %d x %d, "
                         "levels %d/%d, jitter %d, slant %d, rows left out %08x, spots %d, noise %d, bad cells %d, %s\n",
                         columns, rows, level, compact ? "compact" : "full", dataLength, distinct, d.moduleWidth,
                         d.rowHeight, d.dark, d.light, d.jitter, d.slant, d.missingRows, d.spots, d.noise, d.badCells,
                         asPage ? "as a page" : "by the symbol reader");
            for (size_t i = 0; i < stream.size(); ++i) std::fprintf(stderr, "%d%s ", stream[i], changed[i] ? "*" : "");
            std::fprintf(stderr, "\ndrawn %d bytes:", expectedLength);
            for (int32_t i = 0; i < expectedLength; ++i) std::fprintf(stderr, " %02x", expected[static_cast<size_t>(i)]);
            std::fprintf(stderr, "\nread %d bytes:", length);
            for (int32_t i = 0; i < length; ++i) std::fprintf(stderr, " %02x", data[i]);
            if (const DecodedSymbol *last = LastDecodedSymbol()) {
                std::fprintf(stderr, "\nthe reader saw %d rows, %d columns, level %d, %s, %d errors, %d erasures",
                             last->rows, last->columns, last->ecLevel, last->compact ? "compact" : "full",
                             last->errorsCorrected, last->erasuresCorrected);
            }
            std::fprintf(stderr, "\n");
        }
        if (withinCapacity || gStrict) Fail("a symbol read with bytes other than those drawn");
        ++gCounts.mismatches;
    };
    if (asPage) {
        Page page(plane);
        NxDecodeParam param{};
        NxDecodeResult list;
        NxPDF417DecodeInit(&list);
        const int32_t status = NxPDF417Decode(&page.image, &param, &list);
        if (status != NXPDF417_STATUS_OK && status != NXPDF417_STATUS_NO_MEMORY) Fail("undocumented status");
        for (uint32_t i = 0; i < list.count; ++i) check(list.items[i].data, list.items[i].length);
        NxPDF417DecodeFree(&list);
    } else {
        GrayImage image{plane.samples.data(), plane.width, plane.height, d.dark == 0 && d.light == 255 ? 1 : 8};
        SymbolCandidate record{};
        record.truncated = compact ? 1 : 0;
        std::vector<uint8_t> text(kTextBufferSize, 0);
        NxBarcodeInfo output{};
        output.data = text.data();
        if (DecodeSymbol(&image, &record, &output) == 1 && output.length > 0) check(text.data(), output.length);
    }
    return 0;
}
