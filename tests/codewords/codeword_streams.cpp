/*
 * Draws random PDF417 codeword streams, turns them into symbol images and decodes them by two
 * routes. RandomStream lets one Generator write segment after segment, with the text sub-mode
 * carried between them, then scans the finished list for features that depend on neighbouring
 * codewords. DrawStream completes the stream in place with padding, length and check codewords and
 * renders it. DecodeOurs reads such an image through the library's entry points, while
 * DecodeStreamBytes expands the codewords without an image. DrawStream has to run before
 * DecodeStreamBytes, which takes the codeword count from the length descriptor set there.
 */
#include "codeword_streams.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "NxPDF417Decode.h"
#include "codewords/codewords.h"
#include "support/stage_contracts.h"
#include "symbol_builder.h"

namespace {

// Both ends are included. Every call takes numbers from the shared engine, so adding, removing or
// reordering draws changes the streams that follow for a given seed. The standard fixes the
// engine's output but not the distributions', so a seed may give other streams with another
// standard library.
int Uniform(std::mt19937 &rng, int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }
bool Chance(std::mt19937 &rng, double p) { return std::uniform_real_distribution<double>(0, 1)(rng) < p; }

enum class Mode { Alpha, Lower, Mixed, Punctuation };

// A text run's values as our decode takes them, to mark the shifts that
// readers may take differently.
struct TextWriter {
    // Holds the values of the current run only: Text() clears it but keeps mode and shift when the
    // run goes on without a 900.
    std::vector<int32_t> values;
    Mode mode = Mode::Alpha;
    bool shift = false;      // the last value was a shift
    Mode shiftedTo = Mode::Alpha;
    uint32_t features = 0;

    void Put(int32_t v) {
        values.push_back(v);
        // A shifted value is looked up in the shifted table, and a latch found there changes mode
        // for good. In Lower, 27 then 28 reads the 28 as Alpha's latch, so the text goes on in
        // Mixed and not in Lower.
        const Mode table = shift ? shiftedTo : mode;
        // Has to be tested before shift is cleared below, as a plain Alpha 27, 28 or 29 is an
        // ordinary latch or shift and sets no feature.
        if (shift && table == Mode::Alpha && v >= 27) features |= kShiftToNoCharacter;
        shift = false;
        switch (table) {
            case Mode::Alpha:
                if (v == 27) mode = Mode::Lower;
                else if (v == 28) mode = Mode::Mixed;
                else if (v == 29) shift = true, shiftedTo = Mode::Punctuation;
                break;
            case Mode::Lower:
                if (v == 27) shift = true, shiftedTo = Mode::Alpha;
                else if (v == 28) mode = Mode::Mixed;
                else if (v == 29) shift = true, shiftedTo = Mode::Punctuation;
                break;
            case Mode::Mixed:
                if (v == 25) mode = Mode::Punctuation;
                else if (v == 27) mode = Mode::Lower;
                else if (v == 28) mode = Mode::Alpha;
                else if (v == 29) shift = true, shiftedTo = Mode::Punctuation;
                break;
            case Mode::Punctuation:
                if (v == 29) mode = Mode::Alpha;
                break;
        }
    }
};

// Digits "1" + digits as base-900 codewords (at most 44 digits).
std::vector<int32_t> NumericGroup(const std::string &digits) {
    // The leading 1 keeps leading zeros: "000" becomes 1000 and gives {1, 100}, where the bare
    // digits would give 0. With 44 digits the number stays below 2 * 10^44, which still fits in 15
    // base-900 codewords.
    std::string number = "1" + digits;
    std::vector<int32_t> reversed;
    // Each pass is one long division by 900 on the decimal string, since the number is too large
    // for an integer type. The remainders come out lowest digit first, hence the reversal at the
    // end.
    while (number != "0" && !number.empty()) {
        std::string quotient;
        int remainder = 0;
        for (char d : number) {
            remainder = remainder * 10 + (d - '0');
            // The remainder before this step is at most 899 * 10 + 9 = 8999, so the quotient digit
            // is at most 9. Leading zeros are dropped so that the number shrinks to an empty
            // quotient, which ends the loop.
            if (!quotient.empty() || remainder / 900 != 0) quotient.push_back(static_cast<char>('0' + remainder / 900));
            remainder %= 900;
        }
        reversed.push_back(remainder);
        number = quotient.empty() ? "0" : quotient;
    }
    return {reversed.rbegin(), reversed.rend()};
}

void Append(std::vector<int32_t> &to, const std::vector<int32_t> &from) { to.insert(to.end(), from.begin(), from.end()); }

bool IsMode(int32_t v) { return v == 900 || v == 901 || v == 902 || v == 913 || v == 924; }

// Each method appends one segment to s.data and sets the feature bits it can tell by itself. Those
// that depend on what comes before or after are left to the scan in RandomStream.
struct Generator {
    std::mt19937 &rng;
    CodewordStream s;
    bool textCarried = false;  // a text run without 900 goes on in the sub-mode before
    bool lastWasText = false;  // the last segment written was text
    TextWriter text;           // the text sub-mode as our decode follows it
    // Two bits are consulted: kShiftToNoCharacter in Text() and kShiftBeforeByteShift in
    // RandomStream. The others do not change what is drawn.
    uint32_t avoid;            // features not to write

    void Text() {
        // A run without 900 goes on in the sub-mode the text before it ended
        // in; right after other text codewords it is the same run, so a
        // shift at the end of the text before applies to its first value.
        const bool latch = !textCarried || Chance(rng, 0.6);
        // Needs lastWasText as it stood before this segment, which is why RandomStream restores it
        // just before the call.
        const bool sameRun = !latch && !s.data.empty() && s.data.back() < 900 && lastWasText;
        if (latch) s.data.push_back(900), text = TextWriter{};
        if (!sameRun) text.shift = false;
        text.values.clear();
        text.features = 0;
        // A value left over from the text before (an odd count) comes first.
        const int n = Uniform(rng, 1, 24);
        const bool noShiftToNothing = (avoid & kShiftToNoCharacter) != 0;
        // Values go through here so that the sub-mode in text stays in step with what is written.
        // With the feature avoided, a value that would follow a shift to Alpha as 27, 28 or 29 is
        // replaced by one from 0 to 26.
        auto put = [&](int32_t v) {
            if (noShiftToNothing && text.shift && text.shiftedTo == Mode::Alpha && v >= 27) v = Uniform(rng, 0, 26);
            text.Put(v);
        };
        // Three draws in ten come from 25 to 29, the range that holds the latches and shifts, so
        // that sub-mode changes are frequent.
        for (int i = 0; i < n; ++i) put(Chance(rng, 0.3) ? Uniform(rng, 25, 29) : Uniform(rng, 0, 26));
        // A shift as the last value now and then.
        if (Chance(rng, 0.1)) put(Chance(rng, 0.5) ? 29 : 27);
        // Two values make one codeword, so an odd count is filled up. The filler also goes through
        // put, because it can change the sub-mode or leave a shift pending for the next run.
        if (text.values.size() % 2 != 0) put(Chance(rng, 0.8) ? 29 : Uniform(rng, 0, 29));
        // The pair is a base-30 number: 1 and 2 give 32, and the largest pair, 29 and 29, gives
        // 899, still below the mode codewords.
        for (size_t i = 0; i < text.values.size(); i += 2) s.data.push_back(text.values[i] * 30 + text.values[i + 1]);
        if (Chance(rng, 0.03)) {
            // A reserved codeword inside the run.
            int32_t v = Uniform(rng, 903, 920);
            if (v == 913) v = 912;
            // Goes in before the last codeword, so s.data.back() remains a text codeword whose
            // last value later checks can read. The run has at least one codeword, so end() - 1 is
            // valid.
            s.data.insert(s.data.end() - 1, v);
            s.features |= kReservedInText;
        }
        s.features |= text.features;
        textCarried = true;
        lastWasText = true;
    }

    void Bytes() {
        const bool groups = Chance(rng, 0.35);
        if (Chance(rng, 0.05)) {
            s.data.push_back(groups ? 924 : 901);
            const int n = Uniform(rng, 1, 12);
            for (int i = 0; i < n; ++i) s.data.push_back(Uniform(rng, 0, 899));
            s.features |= kByteRunOfArbitrary;
            return;
        }
        int n = Uniform(rng, 1, 26);
        if (groups) n = 6 * Uniform(rng, 1, 4);
        const bool partial924 = groups && Chance(rng, 0.1);
        if (partial924) n += Uniform(rng, 1, 5), s.features |= kByteRun924Partial;
        s.data.push_back(groups ? 924 : 901);
        std::vector<int> bytes(static_cast<size_t>(n));
        for (int &b : bytes) b = Uniform(rng, 0, 255);
        int i = 0;
        // Under 901 a final full group is left as single bytes: 12 bytes give one packed group and
        // 6 single codewords, 11 in all, while 924 packs both groups into 10. What 924 cannot
        // pack, the 1 to 5 extra bytes of a part group, also follows singly.
        for (; i + 6 <= n && (groups || i + 6 < n); i += 6) {
            uint64_t v = 0;
            for (int k = 0; k < 6; ++k) v = v << 8 | static_cast<uint64_t>(bytes[static_cast<size_t>(i + k)]);
            int32_t cw[5];
            // Six bytes stay below 2^48, about 2.8 * 10^14, and 900^5 is about 5.9 * 10^14, so
            // five base-900 digits hold them. They are filled from the lowest digit backwards.
            for (int k = 4; k >= 0; --k) cw[k] = static_cast<int32_t>(v % 900), v /= 900;
            s.data.insert(s.data.end(), cw, cw + 5);
        }
        for (; i < n; ++i) s.data.push_back(bytes[static_cast<size_t>(i)]);
        textCarried = false;
    }

    void Numeric() {
        s.data.push_back(902);
        if (Chance(rng, 0.05)) {
            const int n = Uniform(rng, 1, 17);
            for (int i = 0; i < n; ++i) s.data.push_back(Uniform(rng, 0, 899));
            s.features |= kNumericArbitrary;
            return;
        }
        const int digits = Chance(rng, 0.3) ? Uniform(rng, 40, 100) : Uniform(rng, 1, 20);
        std::string all;
        for (int i = 0; i < digits; ++i) all.push_back(static_cast<char>('0' + Uniform(rng, 0, 9)));
        // A full group of 44 digits gives exactly 15 codewords, and only the last group may be
        // shorter: 100 digits are cut into 44, 44 and 12, giving 15, 15 and 5 codewords.
        for (size_t at = 0; at < all.size(); at += 44) Append(s.data, NumericGroup(all.substr(at, 44)));
        textCarried = false;
    }

    void ByteShift() {
        s.data.push_back(913);
        if (Chance(rng, 0.05)) {
            s.data.push_back(Uniform(rng, 256, 899));
            s.features |= kByteShiftAbove255;
        } else {
            s.data.push_back(Uniform(rng, 0, 255));
        }
    }

    void Eci() {
        const int kind = Uniform(rng, 0, 2);
        if (kind == 0) Append(s.data, {927, Uniform(rng, 0, 899)});
        else if (kind == 1) Append(s.data, {926, Uniform(rng, 0, 899), Uniform(rng, 0, 899)});
        else Append(s.data, {925, Uniform(rng, 0, 899)});
        s.features |= kEci;
    }

    void MacroBlock() {
        char index[8];
        // Five digits with the leading 1 make a number from 100000 to 199999, so the index takes
        // two codewords whatever its value: 00007 becomes 100007, or {111, 107}.
        std::snprintf(index, sizeof index, "%05d", Uniform(rng, 0, 99999));
        s.data.push_back(928);
        Append(s.data, NumericGroup(index));
        const int ids = Uniform(rng, 1, 3);
        for (int i = 0; i < ids; ++i) s.data.push_back(Uniform(rng, 0, 899));
        if (Chance(rng, 0.5)) {
            // Segment count, a file name.
            Append(s.data, {923, 1});
            Append(s.data, NumericGroup(std::to_string(Uniform(rng, 1, 99))));
        }
        if (Chance(rng, 0.3)) {
            Append(s.data, {923, 0});
            // Both values stay at 25 or below, where the Alpha table has no latch or shift, so the
            // name needs no sub-mode tracking.
            for (int i = Uniform(rng, 1, 4); i > 0; --i) s.data.push_back(Uniform(rng, 0, 25) * 30 + Uniform(rng, 0, 25));
        }
        if (Chance(rng, 0.5)) s.data.push_back(922);
        s.features |= kMacroBlock;
    }
};

// The decimal digits of a pattern are element widths, first element in the highest digit, dark and
// light in turn. 21141125 gives 2 dark, 1 light, 1 dark, 4 light and so on, 17 modules together.
// The digits are peeled off from the low end, hence the reversal.
void AppendPatternModules(std::vector<uint8_t> &row, int32_t pattern) {
    std::vector<int> widths;
    for (; pattern > 0; pattern /= 10) widths.push_back(pattern % 10);
    std::reverse(widths.begin(), widths.end());
    for (size_t e = 0; e < widths.size(); ++e)
        for (int k = 0; k < widths[e]; ++k) row.push_back(e % 2 == 0 ? 1 : 0);
}

}  // namespace

// The names stand in the order of the feature bits, so a new bit needs its name at the same
// position. Zero or a mask of several bits matches none and gives "?".
const char *FeatureName(uint32_t bit) {
    static const char *const kNames[kFeatureCount] = {
        "Alpha Shift then 27/28/29", "codeword 903..920 in text", "913 then a codeword above 255",
        "byte run of arbitrary codewords", "901 with whole groups only", "921 not first",
        "ECI", "Macro PDF417 block", "stray 922/923", "numeric group without its leading 1",
        "913 or 924 at the data end", "924 with a part group", "text ending in a shift before 913 or ECI",
        "mode codewords back to back", "913 after byte or numeric", "ECI inside a byte group"};
    for (uint32_t i = 0; i < kFeatureCount; ++i)
        if (bit == 1u << i) return kNames[i];
    return "?";
}

CodewordStream RandomStream(std::mt19937 &rng, int maxData, uint32_t avoid) {
    Generator g{rng, {}, false, false, {}, avoid};
    g.s.data.push_back(0);  // the length descriptor, set when drawn
    if (Chance(rng, 0.1)) g.s.data.push_back(921);
    const int segments = Uniform(rng, 1, 6);
    for (int i = 0; i < segments; ++i) {
        const int pick = Uniform(rng, 0, 99);
        const size_t before = g.s.data.size();
        // The flag is cleared for every segment, so only text directly before counts. The old
        // value is kept for Text() and for the test that writes a 900 instead of a byte shift or
        // an ECI when the text before ends in 27 or 29.
        const bool wasText = g.lastWasText;
        g.lastWasText = false;
        if (pick < 40) g.lastWasText = wasText, g.Text();
        else if (pick < 60) g.Bytes();
        else if (pick < 75) g.Numeric();
        else if ((pick < 88) && (avoid & kShiftBeforeByteShift) && wasText && g.s.data.back() < 900 &&
                 (g.s.data.back() % 30 == 27 || g.s.data.back() % 30 == 29))
            g.s.data.push_back(900);
        else if (pick < 83) g.ByteShift();
        else if (pick < 88) g.Eci();
        else if (pick < 93) {
            // A mode codeword with an empty run, back to back with what follows.
            const int32_t modes[] = {900, 901, 902, 924};
            g.s.data.push_back(modes[Uniform(rng, 0, 3)]);
            g.s.features |= kEmptyRun;
        } else if (pick < 96) {
            g.s.data.push_back(Uniform(rng, 922, 923));
            g.s.features |= kStrayMacroCodeword;
        } else {
            g.s.data.push_back(921);
            g.s.features |= kReaderInitLate;
        }
        // A segment that passes the limit is taken back whole, so no group, ECI or byte shift is
        // cut in the middle, and drawing stops there.
        if (static_cast<int>(g.s.data.size()) > maxData) {
            g.s.data.resize(before);
            break;
        }
    }
    if (Chance(rng, 0.08)) {
        const size_t before = g.s.data.size();
        g.MacroBlock();
        if (static_cast<int>(g.s.data.size()) > maxData) {
            // The block is dropped whole as well. Its bit can be cleared because nothing else sets
            // it.
            g.s.data.resize(before);
            g.s.features &= ~static_cast<uint32_t>(kMacroBlock);
        }
    }
    // Features that depend on the neighbours.
    std::vector<int32_t> &d = g.s.data;
    uint32_t shiftBeforeByteShift = 0;
    int32_t mode = 900;
    int32_t bytes = 0;  // codewords of the byte run so far
    for (size_t i = 1; i < d.size(); ++i) {
        if (d[i] == 900 || d[i] == 902) mode = d[i];
        if (d[i] == 901 || d[i] == 924) mode = 901, bytes = 0;
        if (mode == 901 && d[i] < 900) ++bytes;
        // The codewords that belong to the ECI are skipped so that they do not count as bytes. 901
        // with three codewords, then 927 and its value, then another codeword is marked, since 3
        // is not a multiple of 5; after five codewords the ECI falls between groups.
        if (mode == 901 && d[i] >= 925 && d[i] <= 927) {
            const size_t after = i + (d[i] == 926 ? 3 : 2);
            if (after < d.size() && d[after] < 900 && bytes % 5 != 0) g.s.features |= kEciInsideByteGroup;
            i = after - 1;
            continue;
        }
        if (d[i] == 913 && mode != 900) g.s.features |= kByteShiftOutsideText;
        if (d[i] == 901 && i + 1 <= d.size()) {
            size_t j = i + 1;
            while (j < d.size() && d[j] < 900) ++j;
            // Counts the codewords up to the next one of 900 or above. Five or ten after a 901
            // mark the feature, an empty run does not.
            if (j - i - 1 > 0 && (j - i - 1) % 5 == 0) g.s.features |= kWholeGroupsBy901;
        }
        if (IsMode(d[i]) && i + 1 < d.size() && d[i + 1] >= 900 && d[i] != 913) g.s.features |= kEmptyRun;
        // Text whose last value may be a shift, right before 913 or an ECI.
        if ((d[i] == 913 || (d[i] >= 925 && d[i] <= 927)) && mode == 900 && d[i - 1] < 900 &&
            (d[i - 1] % 30 == 29 || d[i - 1] % 30 == 27))
            shiftBeforeByteShift = kShiftBeforeByteShift;
    }
    // The bit comes from this scan alone; a value set earlier is discarded.
    g.s.features = (g.s.features & ~static_cast<uint32_t>(kShiftBeforeByteShift)) | shiftBeforeByteShift;
    if (!d.empty() && (d.back() == 913 || d.back() == 924)) g.s.features |= kModeAtEnd;
    return g.s;
}

// Changes the stream: pads it with 900 to fill the last row, stores the length and computes the
// check codewords. With 21 codewords, level 2 and 4 columns, k is 8 and 29 are needed, so there
// are 8 rows, a data length of 24 and three codewords of padding. The row count has a lower bound
// of 3 but no upper one, so the caller has to choose columns that suit the stream.
TestPlane DrawStream(CodewordStream &stream, int dataColumns, int ecLevel, int moduleWidth) {
    const int k = 2 << ecLevel;
    const int needed = static_cast<int>(stream.data.size()) + k;
    const int rows = std::max(3, (needed + dataColumns - 1) / dataColumns);
    const int dataLength = rows * dataColumns - k;
    stream.data.resize(static_cast<size_t>(dataLength), 900);
    stream.data[0] = dataLength;
    // Comes after the padding and the descriptor, as the check codewords cover both.
    stream.correction = ErrorCorrectionCodewords(stream.data, k);
    std::vector<int32_t> all = stream.data;
    all.insert(all.end(), stream.correction.begin(), stream.correction.end());
    const BuiltSymbol built = BuildSymbol(all, rows, dataColumns, ecLevel, false);
    ModuleMatrix modules;
    modules.height = rows;
    for (int r = 0; r < rows; ++r) {
        std::vector<uint8_t> row;
        for (int c = 0; c < built.grid.columns; ++c)
            AppendPatternModules(row, built.patterns[static_cast<size_t>(r * built.grid.columns + c)]);
        // Each row sets the width again, so all rows must come out equally wide for the matrix to
        // be consistent.
        modules.width = static_cast<int>(row.size());
        modules.dark.insert(modules.dark.end(), row.begin(), row.end());
    }
    return RenderModules(modules, moduleWidth, 3 * moduleWidth, 4 * moduleWidth);
}

std::string DecodeOurs(const TestPlane &plane, bool *found) {
    // An 8-bit page with a grey colour table, rows bottom-up.
    const size_t stride = (static_cast<size_t>(plane.width) + 3) / 4 * 4;
    std::vector<unsigned char> pixels(stride * static_cast<size_t>(plane.height), 255);
    for (int y = 0; y < plane.height; ++y)
        std::memcpy(pixels.data() + stride * static_cast<size_t>(plane.height - 1 - y),
                    plane.samples.data() + static_cast<size_t>(y) * plane.width, static_cast<size_t>(plane.width));
    std::vector<unsigned char> palette(1024, 0);
    // Four bytes per entry: the three colour bytes are equal, so index i is grey level i, and the
    // fourth stays 0.
    for (int i = 0; i < 256; ++i) palette[4 * i] = palette[4 * i + 1] = palette[4 * i + 2] = static_cast<unsigned char>(i);
    NxImage image{static_cast<uint32_t>(plane.width), static_cast<uint32_t>(plane.height), pixels.data(), palette.data(),
                  8, 0};
    NxDecodeParam param{};
    NxDecodeResult list;
    NxPDF417DecodeInit(&list);
    std::string bytes;
    *found = false;
    if (NxPDF417Decode(&image, &param, &list) == NXPDF417_STATUS_OK && list.count > 0) {
        *found = true;
        // The bytes are copied before the list is freed below. Only the first symbol is returned,
        // and found tells an empty message from no symbol at all.
        bytes.assign(reinterpret_cast<const char *>(list.items[0].data), static_cast<size_t>(list.items[0].length));
    }
    NxPDF417DecodeFree(&list);
    return bytes;
}

std::string DecodeStreamBytes(const CodewordStream &stream) {
    std::vector<int32_t> cw(kCodewordSequenceSize, 0);
    // The sequence is laid out as in the symbol, data first and check codewords behind, with zeros
    // after them. The copies are not bounded, so both parts together must fit in
    // kCodewordSequenceSize.
    std::copy(stream.data.begin(), stream.data.end(), cw.begin());
    std::copy(stream.correction.begin(), stream.correction.end(), cw.begin() + static_cast<std::ptrdiff_t>(stream.data.size()));
    std::vector<uint8_t> out(kTextBufferSize, 0);
    int32_t n = 0;
    DecodeHighLevel(cw.data(), cw[0], out.data(), &n);
    return std::string(out.begin(), out.begin() + n);
}

std::string Escaped(const std::string &bytes) {
    std::string text;
    // The unsigned type matters: a negative char would be widened with its sign and print as
    // ffffff80 instead of 80. The backslash is escaped too, as \x5c, so an escape in the result
    // cannot be confused with the same characters in the input.
    for (unsigned char c : bytes) {
        if (c >= 32 && c < 127 && c != '\\') {
            text.push_back(static_cast<char>(c));
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            text += hex;
        }
    }
    return text;
}

std::string CodewordsText(const std::vector<int32_t> &cw) {
    std::string text;
    for (int32_t v : cw) {
        if (!text.empty()) text += ' ';
        text += std::to_string(v);
    }
    return text;
}
