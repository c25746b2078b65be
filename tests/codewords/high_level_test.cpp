// High-level decoding: text sub-modes and their tables, numeric and byte
// groups, the byte shift, runs that read past their end, and the bounds of
// the sequence and the output buffer.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "codewords/codewords.h"
#include "support/stage_contracts.h"

namespace {

// Decodes data (data[0] is the length descriptor L unless length is given)
// from a zero-filled sequence of the decoder's size, and checks the count,
// the returned value and the terminating 0.
std::string Decode(const std::vector<int32_t> &data, int32_t length = -1) {
    std::vector<int32_t> cw(kCodewordSequenceSize, 0);
    std::copy(data.begin(), data.end(), cw.begin());
    std::vector<uint8_t> out(kTextBufferSize, 0xAA);
    int32_t outLen = -1;
    const int32_t L = length >= 0 ? length : cw[0];
    const int32_t result = DecodeHighLevel(cw.data(), L, out.data(), &outLen);
    EXPECT_EQ(result, outLen);
    EXPECT_GE(outLen, 0);
    EXPECT_LT(outLen, kTextBufferSize);
    if (outLen < 0 || outLen >= kTextBufferSize) return "<bad count>";
    EXPECT_EQ(out[outLen], 0);
    return std::string(out.begin(), out.begin() + outLen);
}

// Codewords of text values, two per codeword, the last padded with 29.
std::vector<int32_t> Text(std::vector<int32_t> values) {
    if (values.size() % 2 != 0) values.push_back(29);
    std::vector<int32_t> cw;
    for (size_t i = 0; i < values.size(); i += 2) cw.push_back(values[i] * 30 + values[i + 1]);
    return cw;
}

// The base-900 codewords of "1" followed by digits (at most 44 digits).
std::vector<int32_t> Numeric(const std::string &digits) {
    std::string number = "1" + digits;
    std::vector<int32_t> reversed;
    while (number != "0" && !number.empty()) {
        std::string quotient;
        int remainder = 0;
        for (char d : number) {
            remainder = remainder * 10 + (d - '0');
            if (!quotient.empty() || remainder / 900 != 0) quotient.push_back(static_cast<char>('0' + remainder / 900));
            remainder %= 900;
        }
        reversed.push_back(remainder);
        number = quotient.empty() ? "0" : quotient;
    }
    return {reversed.rbegin(), reversed.rend()};
}

// L followed by the codewords of each part.
std::vector<int32_t> Symbol(const std::vector<std::vector<int32_t>> &parts) {
    std::vector<int32_t> cw{0};
    for (const auto &p : parts) cw.insert(cw.end(), p.begin(), p.end());
    cw[0] = static_cast<int32_t>(cw.size());
    return cw;
}

std::string Bytes(std::initializer_list<int> values) {
    std::string s;
    for (int v : values) s.push_back(static_cast<char>(v));
    return s;
}

std::string Digits(const std::vector<int32_t> &group) {
    char digits[kMaxGroupDigits + 1];
    const int32_t n = NumericGroupToDigits(group.data(), static_cast<int32_t>(group.size()), digits);
    EXPECT_EQ(digits[n], '\0');
    return std::string(digits, n);
}

struct Case {
    const char *name;
    std::vector<int32_t> cw;  // cw[0] = L
    std::string bytes;
};

void RunCases(const std::vector<Case> &cases) {
    for (const Case &c : cases) EXPECT_EQ(Decode(c.cw), c.bytes) << c.name;
}

}  // namespace

TEST(DecodeHighLevel, EmptyData) {
    EXPECT_EQ(Decode({1, 453, 178}), "");
    EXPECT_EQ(Decode({0, 453, 178}), "");
    EXPECT_EQ(Decode({-5, 453}), "");
    std::vector<uint8_t> out(4, 0xAA);
    int32_t outLen = -1;
    EXPECT_EQ(DecodeHighLevel(nullptr, 5, out.data(), &outLen), 0);
    EXPECT_EQ(outLen, 0);
    EXPECT_EQ(out[0], 0);
}

TEST(DecodeHighLevel, TextSubModes) {
    RunCases({
        {"upper, latch to mixed, padding", {5, 453, 178, 121, 239, 452, 327, 657, 619}, "PDF417"},
        {"upper without latch", {3, 1, 30}, "ABBA"},
        {"final 30v + 29 decodes v only", {2, 2 * 30 + 29}, "C"},
        {"every latch", {5, 810, 841, 750, 872}, "a1;C"},
        {"shift to upper in lower stays lower", Symbol({Text({27, 0, 27, 0, 1})}), "aAb"},
        {"shift to punctuation from each sub-mode",
         Symbol({Text({29, 0, 0, 27, 29, 1, 1, 28, 29, 2, 3})}), ";A<b>3"},
        {"space in upper, lower and mixed", Symbol({Text({0, 26, 27, 26, 1, 28, 26})}), "A  b "},
        {"punctuation latches back to upper only", Symbol({Text({28, 25, 0, 29, 0})}), ";A"},
        {"mixed 27 latches to lower, 28 to upper", Symbol({Text({28, 27, 0, 28, 28, 0})}), "aA"},
        {"text latch 900 restarts upper case", Symbol({Text({27, 0}), {900}, Text({0})}), "aA"},
    });
}

TEST(DecodeHighLevel, MixedAndPunctuationTables) {
    std::vector<int32_t> mixed{28};
    for (int v = 0; v <= 26; ++v)
        if (v != 25) mixed.push_back(v);
    std::vector<int32_t> punctuation{28, 25};
    for (int v = 0; v <= 28; ++v) punctuation.push_back(v);
    RunCases({
        {"mixed", Symbol({Text(mixed)}), "0123456789&\r\t,:#-.$/+%*=^ "},
        {"punctuation", Symbol({Text(punctuation)}), ";<>@[\\]_`~!\r\t,:\n-.$/\"|*()?{}'"},
    });
}

TEST(DecodeHighLevel, ValuesWithoutCharacterOutputNothing) {
    RunCases({
        {"codeword 903 in a run: values 30 and 3", {3, 1, 903}, "ABD"},
        {"shift to punctuation, then 29 as the last value: a latch", {2, 29 * 30 + 29}, ""},
        {"shift to upper, then 28: latch to mixed", Symbol({Text({27, 0, 27, 28, 1})}), "a1"},
        {"shift to upper, then the padding 29: a shift with nothing after it", Symbol({Text({27, 0, 27})}), "a"},
        {"shift to punctuation, then its latch", Symbol({Text({29, 29, 0})}), "A"},
        {"shift to upper as the last value outputs nothing", Symbol({{27 * 30 + 0, 1 * 30 + 27}}), "ab"},
    });
}

// Every value after a latch or a shift that is no character where it is
// read: the value after a shift is read in the shifted sub-mode's table
// whatever it is there (a latch latches, a shift shifts), 30 (a codeword
// from 903 up inside the run) outputs nothing. Each case starts in its
// sub-mode, applies the latch or shift s and the value w, then decodes the
// values 3 and 4, which show the sub-mode reached: DE upper, de lower, 34
// mixed, @[ punctuation; a pending shift to punctuation shows as @ first,
// a pending shift to upper as D. A value 30 is only ever the first value of
// a codeword, so the cases starting in upper case and in punctuation put one
// character (A, ;) first to bring s to the second value of a codeword.
// (30 followed by a latch or shift value would be a codeword that ends the
// run: 925, 927 or 928.)
TEST(DecodeHighLevel, LatchesAndShiftsFollowedByNoCharacter) {
    enum Start { kUpper, kLower, kMixed, kPunctuation };
    struct TableCase {
        Start start;
        int32_t s, w;
        const char *bytes;
    };
    const TableCase cases[] = {
        // upper: 27 latch lower, 28 latch mixed, 29 shift punctuation
        {kUpper, 27, 27, "ADe"}, {kUpper, 27, 28, "A34"}, {kUpper, 27, 29, "A@e"}, {kUpper, 27, 30, "Ade"},
        {kUpper, 28, 25, "A@["}, {kUpper, 28, 27, "Ade"}, {kUpper, 28, 28, "ADE"}, {kUpper, 28, 29, "A@4"},
        {kUpper, 28, 30, "A34"}, {kUpper, 29, 29, "ADE"}, {kUpper, 29, 30, "ADE"},
        // lower: 27 shift upper, 28 latch mixed, 29 shift punctuation
        {kLower, 27, 27, "de"}, {kLower, 27, 28, "34"}, {kLower, 27, 29, "@e"}, {kLower, 27, 30, "de"},
        {kLower, 28, 25, "@["}, {kLower, 28, 27, "de"}, {kLower, 28, 28, "DE"}, {kLower, 28, 29, "@4"},
        {kLower, 28, 30, "34"}, {kLower, 29, 29, "DE"}, {kLower, 29, 30, "de"},
        // mixed: 25 latch punctuation, 27 latch lower, 28 latch upper, 29 shift punctuation
        {kMixed, 25, 29, "DE"}, {kMixed, 25, 30, "@["},
        {kMixed, 27, 27, "De"}, {kMixed, 27, 28, "34"}, {kMixed, 27, 29, "@e"}, {kMixed, 27, 30, "de"},
        {kMixed, 28, 27, "de"}, {kMixed, 28, 28, "34"}, {kMixed, 28, 29, "@E"}, {kMixed, 28, 30, "DE"},
        {kMixed, 29, 29, "DE"}, {kMixed, 29, 30, "34"},
        // punctuation: 29 latch upper
        {kPunctuation, 29, 27, ";de"}, {kPunctuation, 29, 28, ";34"}, {kPunctuation, 29, 29, ";@E"},
        {kPunctuation, 29, 30, ";DE"},
    };
    const std::vector<int32_t> setup[] = {{0}, {27}, {28}, {28, 25, 0}};
    for (const TableCase &c : cases) {
        std::vector<int32_t> values = setup[c.start];
        // s is the second value of a codeword and w the first of the next
        // (w = 30 with the 3 after it is the codeword 903).
        values.insert(values.end(), {c.s, c.w, 3, 4});
        EXPECT_EQ(Decode(Symbol({Text(values)})), c.bytes) << "start " << c.start << ", " << c.s << ", " << c.w;
    }
}

TEST(DecodeHighLevel, ByteShiftKeepsTheTextSubMode) {
    RunCases({
        {"lower, 913, text without 900 stays lower", Symbol({Text({27, 0}), {913, 65}, Text({1, 2})}), "aAbc"},
        {"with 900 after the byte: upper", Symbol({Text({27, 0}), {913, 65, 900}, Text({1, 2})}), "aABC"},
        {"913 outputs the low 8 bits", Symbol({Text({0}), {913, 300}, Text({1})}), Bytes({'A', 44, 'B'})},
        {"913 as the last data codeword takes the next codeword", {3, 0 * 30 + 29, 913, 66}, "AB"},
        // Lower-case text, digits, then upper-case text after 900: a byte
        // inside the upper-case text does not bring lower case back.
        {"900 resets the sub-mode the byte shift returns to",
         Symbol({Text({27, 0}), {902}, Numeric("524"), {900}, Text({1, 2}), {913, 88}, Text({3, 4})}), "a524BCXDE"},
    });
}

TEST(DecodeHighLevel, NumericGroupsDropTheirFirstDigit) {
    EXPECT_EQ(Numeric("524"), (std::vector<int32_t>{1, 624}));
    RunCases({
        {"1524", {4, 902, 1, 624}, "524"},
        {"1800: the first digit is dropped whatever it is", {4, 902, 2, 0}, "800"},
        {"a group of one digit outputs nothing", {3, 902, 5}, ""},
        {"an empty run outputs nothing", {3, 902, 900}, ""},
        {"16 codewords: a group of 15 and one of 1",
         Symbol({{902}, Numeric("12345678901234567890123456789012345678901234"), {15}}),
         "123456789012345678901234567890123456789012345"},
        {"codewords from 903 up are digits of the run", {4, 902, 1, 910}, "810"},
        {"after digits, text restarts upper only after 900", Symbol({{902}, Numeric("7"), {900}, Text({2})}), "7C"},
    });
}

TEST(NumericGroupToDigits, ThreeLimbDivision) {
    EXPECT_EQ(Digits({}), "");
    EXPECT_EQ(Digits({0, 0}), "");
    EXPECT_EQ(Digits({1, 624}), "1524");
    EXPECT_EQ(Digits({899}), "899");
    EXPECT_EQ(Digits({1, 0, 0, 0, 0, 0}), "590490000000000");  // 900^5: crosses into the next limb
    EXPECT_EQ(Digits(std::vector<int32_t>(15, 928)), "212532781517057032258064516129032258064516128");
    EXPECT_EQ(Digits(std::vector<int32_t>(16, 1)), "");  // more than a group
}

TEST(DecodeHighLevel, ByteGroups) {
    RunCases({
        {"901 with 7 codewords: one group and two single bytes",
         {9, 901, 0, 0, 0, 1, 2, 65, 321}, Bytes({0, 0, 0, 0, 3, 134, 'A', 'A'})},
        {"901 with exactly 5 codewords: five single bytes", {7, 901, 1, 2, 3, 255, 256}, Bytes({1, 2, 3, 255, 0})},
        {"901 with an empty run", {3, 901, 900}, ""},
        {"924 with 10 codewords: 12 bytes",
         {12, 924, 0, 0, 0, 1, 2, 0, 5, 864, 473, 476}, Bytes({0, 0, 0, 0, 3, 134, 0, 1, 2, 255, 128, 0})},
        // A run never reads past its end: the two codewords left over after
        // the whole group are single bytes, and the 900 after them is text.
        {"924 with a part group before a mode codeword",
         {13, 924, 0, 0, 0, 1, 2, 0, 0, 900, 5, 6, 60},
         Bytes({0, 0, 0, 0, 3, 134, 0, 0, 'A', 'F', 'A', 'G', 'C', 'A'})},
        {"924 at the end of the data reads nothing after it", {3, 0, 924, 0, 0, 0, 1, 2}, "AA"},
        {"924 right before another mode codeword is an empty run", Symbol({{924, 902}, Numeric("12"), {924, 900, 1}}),
         "12AB"},
    });
}

TEST(DecodeHighLevel, StaysInsideSequenceAndBuffer) {
    // The densest data a symbol can hold: 926 numeric codewords of 920, the
    // largest codeword that is data (921 and up are control codewords).
    std::vector<int32_t> numeric(928, 920);
    numeric[0] = 928;
    numeric[1] = 902;
    const std::string most = Decode(numeric);
    EXPECT_EQ(most.size(), 61u * 44 + 32);  // 61 groups of 15 and one of 11 codewords
    EXPECT_EQ(most.substr(0, 44), "10700602366047919911012235817575083426028920");

    // Lengths past the sequence: cut to it, the output stops at 2999 bytes.
    std::vector<int32_t> all(kCodewordSequenceSize, 920);
    all[1] = 902;
    EXPECT_EQ(Decode(all, kCodewordSequenceSize).size(), static_cast<size_t>(kTextBufferSize - 1));
    EXPECT_EQ(Decode(all, INT_MAX).size(), static_cast<size_t>(kTextBufferSize - 1));

    // 924 and 913 as the last entries of the sequence: 913 reads a zero after it.
    std::vector<int32_t> groups(kCodewordSequenceSize, 1);
    groups[0] = 0;
    groups[kCodewordSequenceSize - 1] = 924;
    EXPECT_EQ(Decode(groups, kCodewordSequenceSize).size(), static_cast<size_t>(kTextBufferSize - 1));
    std::vector<int32_t> tail{0};
    tail.resize(kCodewordSequenceSize - 2, 902);
    tail.push_back(924);
    tail.push_back(5);
    EXPECT_EQ(Decode(tail, kCodewordSequenceSize), Bytes({5}));  // a part group of 924: a single byte
    tail[kCodewordSequenceSize - 2] = 902;
    tail.back() = 913;
    EXPECT_EQ(Decode(tail, kCodewordSequenceSize), Bytes({0}));
}

TEST(DecodeHighLevel, CodewordsOutsideTheRangeDecodeWithoutHarm) {
    RunCases({
        {"text: values outside 0..29 output nothing", {4, -1, INT_MAX, INT_MIN}, "H"},
        {"numeric: reduced modulo 929", {4, 902, INT_MAX, -7}, "70522"},
        {"bytes: reduced modulo 929, single bytes keep the low 8 bits",
         {8, 901, 929, 929, 929, 929, 929 + 5, -1}, Bytes({0, 0, 0, 0, 0, 5, 255})},
    });
}

TEST(DecodeHighLevel, FinalValue29IsAppliedInItsSubMode) {
    // "AF\n@\n", byte 1E, "\rANSI": the punctuation text ends with 29, the
    // latch back to upper case, before the 913; the text after the byte
    // shifts to punctuation for the CR.
    RunCases({
        {"latch before 913, then a punctuation shift", {10, 5, 865, 453, 479, 913, 30, 881, 13, 548},
         "AF\n@\n\x1e\rANSI"},
        {"upper: a shift with nothing after it, before 913", {5, 0 * 30 + 29, 913, 66, 1}, "ABAB"},
        {"lower: before 913", {6, 810, 59, 913, 66, 1}, "abBab"},
        {"mixed: before 913", {6, 841, 89, 913, 66, 1}, "12B01"},
        {"punctuation: before 913", {6, 865, 29, 913, 66, 1}, ";BAB"},
        {"punctuation: before 900", {5, 865, 29, 900, 1}, ";AB"},
        {"punctuation: before 901", {6, 865, 29, 901, 65, 66}, ";AB"},
        {"punctuation: before 902, the text after 913 in upper case",
         {9, 865, 29, 902, 1, 2, 913, 66, 1}, ";02BAB"},
        {"punctuation: at the end of the data", {3, 865, 29}, ";"},
    });
}
