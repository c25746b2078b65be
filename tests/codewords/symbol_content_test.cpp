// What symbols say about themselves: Macro PDF417 control blocks, ECI
// designators and the reader initialisation flag, from zint symbols
// (tests/fixtures/content, made by make_fixtures.sh there) and from
// hand-built codeword sequences for the edge cases.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "codewords/codewords.h"
#include "support/stage_contracts.h"
#include "support/test_images.h"

namespace {

// Everything one decode reports, in a form that can be compared and printed. The defaults stand
// for "not reported", so an expected value sets only what its case is about, and the defaulted
// comparison still fails on a field that turns up unasked.
struct Content {
    std::string bytes;
    int readerInit = 0;
    uint32_t fields = 0;
    int segmentIndex = 0;
    int segmentCount = 0;
    std::string fileId;
    std::string fileName;
    std::string sender;
    std::string addressee;
    int64_t timeStamp = 0;
    int64_t fileSize = 0;
    int checksum = 0;
    std::vector<std::pair<int, int>> eci;  // designator, byte offset
    bool operator==(const Content &) const = default;
};

// GoogleTest picks this operator up for its failure messages. The bytes go through PrintToString
// because they can hold zeros and other unprintable values, which it escapes.
std::ostream &operator<<(std::ostream &os, const Content &c) {
    os << "bytes " << ::testing::PrintToString(c.bytes) << " init " << c.readerInit << " fields " << c.fields
       << " index " << c.segmentIndex << " count " << c.segmentCount << " id '" << c.fileId << "' name '"
       << c.fileName << "' sender '" << c.sender << "' addressee '" << c.addressee << "' time " << c.timeStamp
       << " size " << c.fileSize << " checksum " << c.checksum << " eci";
    for (auto [e, o] : c.eci) os << " " << e << "@" << o;
    return os;
}

// A null text becomes an empty string, so here a missing text and an empty one look the same; the
// bits in fields tell them apart.
std::string TextOf(const SymbolContent &c, MacroText which) {
    const char *t = MacroTextOf(&c, which);
    return t ? t : "";
}

// Runs the high-level decoder on a bare codeword sequence, without any correction. data[0] is the
// length descriptor and counts itself, so {3, 1, 927} has three entries. The sequence is copied
// into a zeroed buffer of full size and must not be longer than kCodewordSequenceSize.
Content Decode(const std::vector<int32_t> &data) {
    std::vector<int32_t> cw(kCodewordSequenceSize, 0);
    std::copy(data.begin(), data.end(), cw.begin());
    // The filler is not zero, so a byte that the decoder counts but doesn't write shows up in the
    // comparison, even where a zero byte is expected.
    std::vector<uint8_t> out(kTextBufferSize, 0xAA);
    auto content = std::make_unique<SymbolContent>();
    int32_t length = -1;
    DecodeHighLevelContent(cw.data(), cw[0], out.data(), &length, content.get());
    Content r;
    r.bytes.assign(out.begin(), out.begin() + length);
    r.readerInit = content->readerInit;
    r.fields = content->macroFields;
    r.segmentIndex = content->segmentIndex;
    r.segmentCount = content->segmentCount;
    r.fileId = TextOf(*content, kTextFileId);
    r.fileName = TextOf(*content, kTextFileName);
    r.sender = TextOf(*content, kTextSender);
    r.addressee = TextOf(*content, kTextAddressee);
    r.timeStamp = content->timeStamp;
    r.fileSize = content->fileSize;
    r.checksum = content->checksum;
    for (int32_t i = 0; i < content->eciCount; ++i) r.eci.emplace_back(content->eci[i].eci, content->eci[i].offset);
    return r;
}

// Corrects the zint symbol's matrix and decodes it with its content.
Content DecodeFixture(const std::string &name) {
    ModulePatterns m = PatternsFromModules(LoadZintDump(FixturePath("content/" + name + ".txt")));
    std::vector<int32_t> seq(kCodewordSequenceSize, 0);
    // EXPECT_EQ rather than ASSERT_EQ, because the fatal form needs a function that returns void.
    EXPECT_EQ(CorrectCodewords(&m.grid, m.patterns.data(), seq.data()), 1) << name;
    // Keeps the codewords that the length descriptor covers and drops the check codewords behind
    // them, so Decode sees the same kind of input as from a hand-written case.
    seq.resize(static_cast<size_t>(seq[0]));
    return Decode(seq);
}

// Reads two digits per byte, so "0102fe" gives three bytes; an odd digit at the end is ignored.
std::string Hex(const std::string &hex) {
    std::string s;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) s.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return s;
}

// Content with Macro fields index, count (0: none) and file ID (empty:
// none), last segment or not.
Content Macro(std::string bytes, int index, int count, std::string id, bool last) {
    Content c;
    c.bytes = std::move(bytes);
    // The index bit is set in every case, since 0 is a valid index and the value alone could not
    // show that one was present. A count of 0 or an empty ID leaves its bit off.
    c.fields = kMacroSegmentIndex | (count > 0 ? kMacroSegmentCount : 0u) | (id.empty() ? 0u : kMacroFileId) |
               (last ? kMacroLastSegment : 0u);
    c.segmentIndex = index;
    c.segmentCount = count;
    c.fileId = std::move(id);
    return c;
}

// The Macro fields and the initialisation flag stay at zero, so a comparison also checks that none
// were reported. An empty list describes plain data without a designator.
Content Eci(std::string bytes, std::vector<std::pair<int, int>> eci) {
    Content c;
    c.bytes = std::move(bytes);
    c.eci = std::move(eci);
    return c;
}

}  // namespace

TEST(SymbolContent, ZintSymbols) {
    Content init;
    init.bytes = "INIT 42";
    init.readerInit = 1;
    // Each designator comes before the data it applies to, hence the offset 0. The UTF-8 literal
    // is split after \x9f because the hex escape would otherwise take the following e as one more
    // digit.
    const std::vector<std::pair<const char *, Content>> cases{
        {"macro_id_1of3", Macro("First part, ", 0, 3, "471001", false)},
        {"macro_id_2of3", Macro("second part, ", 1, 3, "471001", false)},
        {"macro_id_3of3", Macro("third part.", 2, 3, "471001", true)},
        {"macro_noid_1of2", Macro("Segment A/", 0, 2, "", false)},
        {"macro_noid_2of2", Macro("segment B", 1, 2, "", true)},
        {"macro_five_1of5", Macro(Hex("0102fe"), 0, 5, "123456789", false)},
        {"macro_five_2of5", Macro("12345678901234567890", 1, 5, "123456789", false)},
        {"macro_five_3of5", Macro("compact", 2, 5, "123456789", false)},
        {"macro_five_4of5", Macro("Four", 3, 5, "123456789", false)},
        {"macro_five_5of5", Macro("End", 4, 5, "123456789", true)},
        {"eci_8859_5", Eci(Hex("bfe0d8d2d5e22c20dcd8e0"), {{7, 0}})},
        {"eci_sjis", Eci(Hex("93fa967b8cea82cc8365834c83588367"), {{20, 0}})},
        {"eci_utf8", Eci("Gr\xc3\xbc\xc3\x9f" "e \xe2\x82\xac", {{26, 0}})},
        {"init", init},
    };
    for (const auto &[name, expected] : cases) EXPECT_EQ(DecodeFixture(name), expected) << name;
}

TEST(SymbolContent, ControlCodewordEdgeCases) {
    Content allFields = Macro("AB", 7, 12, "001002", true);
    // Macro has already set the bits for the index, count, file ID and last segment; these are the
    // remaining optional fields.
    allFields.fields |= kMacroFileName | kMacroTimeStamp | kMacroSender | kMacroAddressee | kMacroFileSize |
                        kMacroChecksum;
    allFields.fileName = "ABC";
    // 16 * 900^3 + 44 * 900^2 + 400 * 900 is 11700000000, and dropping the leading 1 leaves this
    // value. The number before the drop doesn't fit in 32 bits.
    allFields.timeStamp = 1700000000;
    allFields.sender = "AB";
    allFields.addressee = "C";
    allFields.fileSize = 123456;
    // 183 * 900 + 835 is 165535, so the result is the largest 16-bit value.
    allFields.checksum = 65535;
    // What remains when a block has given its index and the file ID 005 and then meets something
    // it can't use: both fields are kept, the codewords after them add no bytes, and the segment
    // isn't marked as last.
    Content partial = Macro("AB", 0, 0, "005", false);
    partial.fields = kMacroSegmentIndex | kMacroFileId;
    Content indexOnly = Macro("AB", 0, 0, "", false);
    indexOnly.fields = kMacroSegmentIndex;
    Content flagged = Eci("AB", {});
    flagged.readerInit = 1;

    // Numeric fields are base-900 numbers of a leading 1 and the digits:
    // 111 100 is the segment index 0 (100000), 111 107 index 7.
    const std::vector<std::pair<const char *, std::pair<std::vector<int32_t>, Content>>> cases{
        {"928 block at the end, after padding",
         {{9, 1, 900, 928, 111, 100, 471, 1, 922}, Macro("AB", 0, 0, "471001", true)}},
        {"file ID of one codeword", {{7, 1, 928, 111, 100, 7, 922}, Macro("AB", 0, 0, "007", true)}},
        {"no file ID, no 922", {{5, 1, 928, 111, 100}, indexOnly}},
        {"every optional field",
         {{37, 1, 928, 111, 107, 1, 2,
           923, 0, 1, 2 * 30 + 29,                                  // file name ABC
           923, 1, 111, 112,                                        // segment count 12 (100012)
           923, 2, 16, 44, 400, 0,                                  // time stamp 1700000000 (11700000000)
           923, 3, 1,                                               // sender AB
           923, 4, 2 * 30 + 29,                                     // addressee C
           923, 5, 1, 348, 256,                                     // file size 123456 (1123456)
           923, 6, 183, 835,                                        // checksum 65535 (165535)
           922},
          allFields}},
        {"922 without 928 is skipped", {{4, 1, 922, 1}, Eci("ABAB", {})}},
        {"923 without 928 is skipped", {{4, 1, 923, 1}, Eci("ABAB", {})}},
        {"928 block not at the end: the data after it is not data",
         {{9, 1, 928, 111, 100, 5, 900, 1, 1}, partial}},
        {"unknown field designator", {{9, 1, 928, 111, 100, 5, 923, 9, 1}, partial}},
        {"segment index cut short", {{4, 1, 928, 111}, Eci("AB", {})}},
        {"segment index without its leading 1", {{5, 1, 928, 11, 100}, Eci("AB", {})}},
        {"data after 922", {{8, 1, 928, 111, 100, 5, 922, 1}, [&] {
                                Content c = partial;
                                // 922 closes the block and marks the last segment, and the
                                // codeword 1 behind it must not come out as another AB.
                                c.fields |= kMacroLastSegment;
                                return c;
                            }()}},
        {"927 as the last codeword designates nothing", {{3, 1, 927}, Eci("AB", {})}},
        {"926 with one codeword left", {{4, 1, 926, 5}, Eci("AB", {})}},
        {"925 as the last codeword", {{3, 1, 925}, Eci("AB", {})}},
        {"927 between texts keeps the sub-mode", {{5, 810, 927, 7, 1}, Eci("aab", {{7, 1}})}},
        {"926 and 925", {{7, 1, 926, 0, 5, 925, 3}, Eci("AB", {{905, 2}, {810903, 2}})}},
        {"ECI inside bytes: whole groups before it, bytes go on after it",
         {{11, 901, 0, 0, 0, 1, 2, 927, 26, 65, 66}, Eci(Hex("000000000386") + "AB", {{26, 6}})}},
        {"ECI inside 924 bytes", {{14, 924, 0, 0, 0, 1, 2, 927, 26, 0, 0, 0, 1, 2},
                                  Eci(Hex("000000000386000000000386"), {{26, 6}})}},
        {"ECI inside numeric compaction", {{8, 902, 1, 2, 927, 7, 1, 2}, Eci("0202", {{7, 2}})}},
        {"921 first", {{3, 921, 1}, flagged}},
        {"ECI first, then text", {{4, 927, 3, 1}, Eci("AB", {{3, 0}})}},
    };
    // c.first starts with its own length, which Decode passes on as the count. A mismatch is
    // reported under the case name and the remaining cases still run.
    for (const auto &[name, c] : cases) EXPECT_EQ(Decode(c.first), c.second) << name;
}
