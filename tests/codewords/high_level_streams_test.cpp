// Codeword streams drawn as symbols and read through NxPDF417Decode: the
// shifts whose following value is no character, and every class of
// difference that the comparison with zxing-cpp found (the program
// high_level_differential in bench/codewords), each with our bytes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "NxPDF417Decode.h"
#include "codeword_streams.h"

namespace {

void Drop(const char *, void *) {}

// Text values as codewords, two a codeword, an odd count padded with 29.
std::vector<int32_t> Text(std::vector<int32_t> values) {
    if (values.size() % 2 != 0) values.push_back(29);
    std::vector<int32_t> cw;
    for (size_t i = 0; i < values.size(); i += 2) cw.push_back(values[i] * 30 + values[i + 1]);
    return cw;
}

std::vector<int32_t> Join(const std::vector<std::vector<int32_t>> &parts) {
    std::vector<int32_t> cw{0};  // the length descriptor, set when drawn
    for (const auto &p : parts) cw.insert(cw.end(), p.begin(), p.end());
    return cw;
}

// The six bytes 0 0 0 0 3 134 as a byte group.
const std::vector<int32_t> kGroup = {0, 0, 0, 1, 2};

struct DrawnCase {
    const char *name;
    std::vector<int32_t> data;
    std::string bytes;
};

void ReadDrawn(const std::vector<DrawnCase> &cases) {
    NxPDF417SetMessageHandler(&Drop, nullptr);
    for (const DrawnCase &c : cases) {
        CodewordStream stream{c.data, 0, {}};
        const TestPlane plane = DrawStream(stream, 3, 2, 2);
        bool found = false;
        const std::string bytes = DecodeOurs(plane, &found);
        EXPECT_TRUE(found) << c.name;
        EXPECT_EQ(Escaped(bytes), Escaped(c.bytes)) << c.name << ": " << CodewordsText(stream.data);
    }
    NxPDF417SetMessageHandler(nullptr, nullptr);
}

}  // namespace

// A shift reads the next value in the shifted sub-mode's table: Punctuation
// Shift then 29 is the latch to upper case (other encoders pad with it, and
// every letter after it is upper case), Alpha Shift then 27/28 latch to
// lower/mixed, Alpha Shift then 29 shifts to punctuation. No byte stands for
// a value without a character.
TEST(DrawnStreams, ShiftsToValuesWithoutCharacter) {
    ReadDrawn({
        {"upper: Punctuation Shift, 29, then letters", Join({{900}, Text({0, 29, 29, 1, 2, 3})}), "ABCD"},
        {"lower: Punctuation Shift, 29 latches to upper", Join({{900}, Text({27, 0, 29, 29, 1, 2})}), "aBC"},
        {"mixed: Punctuation Shift, 29 latches to upper", Join({{900}, Text({28, 1, 29, 29, 1, 2})}), "1BC"},
        {"Punctuation Shift, 29 twice in a row", Join({{900}, Text({27, 0, 29, 29, 29, 29, 1})}), "aB"},
        {"Alpha Shift, 27: latch to lower", Join({{900}, Text({27, 0, 27, 27, 1, 2})}), "abc"},
        {"Alpha Shift, 28: latch to mixed", Join({{900}, Text({27, 0, 27, 28, 1, 2})}), "a12"},
        {"Alpha Shift, 29: shift to punctuation", Join({{900}, Text({27, 0, 27, 29, 1, 2})}), "a<c"},
        {"codeword 903 in text: 30 outputs nothing", Join({{900, 1, 903, 2 * 30 + 29}}), "ABDC"},
    });
}

// Every class of difference with zxing-cpp, with our bytes:
// - ours wrong, mended: the first four cases (bytes were read from the
//   codewords after a 924 run, and a 901 run that ends before an ECI took
//   its last five codewords as a group);
// - not decided by the standard: Alpha Shift followed by 28 or 29 (zxing-cpp
//   outputs nothing and goes back to lower case; we read the value in the
//   upper-case table, as for the Punctuation Shift's 29), and a text run
//   ending in a shift right before an ECI (zxing-cpp applies the shift to
//   the first value after the ECI; we end the run at the ECI, so the shift
//   is padding, as before a 913), and an ECI inside a byte run after a
//   part group (zxing-cpp makes a group of the codewords on both sides of
//   the ECI; we take those before it as single bytes, so that the bytes
//   after the ECI are the ones in its character set).
TEST(DrawnStreams, EveryClassOfDifferenceWithZxing) {
    ReadDrawn({
        {"924 right before a mode codeword: an empty run", Join({{924, 902, 1, 624, 900, 1}}), "524AB"},
        {"924 with a part group: the codewords left over are single bytes",
         Join({{924}, kGroup, {65, 66, 900}, Text({2})}), std::string("\0\0\0\0\x03\x86" "ABC", 9)},
        {"924 with a part group at the data end reads nothing past it", Join({{900, 1, 924}, kGroup, {67}}),
         std::string("AB\0\0\0\0\x03\x86" "C", 9)},
        {"901 ending in five codewords before an ECI after which no bytes follow",
         Join({{901, 65, 66, 67, 68, 69, 927, 26, 900}, Text({5})}), "ABCDEF"},
        {"901 bytes going on after an ECI: the five before it are a group",
         Join({{901}, kGroup, {927, 26, 65, 900}, Text({5})}), std::string("\0\0\0\0\x03\x86" "AF", 8)},
        {"Alpha Shift then 28 (not decided)", Join({{900}, Text({27, 0, 27, 28, 1, 2})}), "a12"},
        {"Alpha Shift then 29 (not decided)", Join({{900}, Text({27, 0, 27, 29, 1, 2})}), "a<c"},
        {"text ending in a shift before an ECI (not decided)", Join({{900}, Text({0}), {927, 26}, Text({1, 2})}),
         "ABC"},
        {"ECI inside a byte run after a part group (not decided)",
         Join({{901, 65, 66, 67, 927, 26, 68, 69, 900}, Text({5})}), "ABCDEF"},
        {"text ending in a shift before 913 (both agree)", Join({{900}, Text({0}), {913, 97}, Text({1, 2})}), "AaBC"},
    });
}
