// Joining Macro PDF417 segments: order, missing segments, disagreements and
// the warning that names them.
#include "macro_join.h"

#include <gtest/gtest.h>

namespace {

// A segment: index, data, and the optional fields given (count < 0: none;
// fileId empty: none).
FoundSymbol Segment(int32_t index, const std::string &data, int32_t count = -1, const std::string &fileId = "",
                    bool last = false, std::vector<EciMark> eci = {}) {
    FoundSymbol s;
    s.file = "f" + std::to_string(index) + ".png";
    s.data = data;
    // Must be set: a symbol without details is left out of the join whatever its Macro fields say,
    // as the last check of the grouping test shows.
    s.hasDetails = true;
    s.macro.fields = NXPDF417_MACRO_SEGMENT_INDEX;
    s.macro.segmentIndex = index;
    // Each optional value is stored together with its bit in fields, since the bit tells a field
    // that was given from one left at its default. A count of 0 is still a given count here.
    if (count >= 0) {
        s.macro.fields |= NXPDF417_MACRO_SEGMENT_COUNT;
        s.macro.segmentCount = count;
    }
    if (!fileId.empty()) {
        s.macro.fields |= NXPDF417_MACRO_FILE_ID;
        s.macro.fileId = fileId;
    }
    if (last) {
        s.macro.fields |= NXPDF417_MACRO_LAST_SEGMENT;
        s.macro.lastSegment = true;
    }
    // Offsets of the marks count from the start of this segment's own data, not of the joined
    // message.
    s.eci = std::move(eci);
    return s;
}

// The segments of a case share one file ID or have none, so each case must give exactly one
// message. The warning is compared word for word: with a count of 7 and segments 1 and 5 found,
// the missing 0, 2, 3, 4 and 6 are written as "0, 2 to 4 and 6", while the pair 1 and 2 is listed
// singly. Where the data of one segment disagree, the first seen wins: "A" stays and "X" is just
// reported.
TEST(JoinSegments, OneFileId) {
    const struct {
        const char *what;
        std::vector<FoundSymbol> symbols;
        std::string data;
        std::vector<int32_t> missing;
        std::string warning;  // empty: complete
    } cases[] = {
        {"out of order", {Segment(1, "B", 2, "007", true), Segment(0, "A", 2, "007")}, "AB", {}, ""},
        {"the count from the last segment",
         {Segment(2, "C", -1, "", true), Segment(0, "A"), Segment(1, "B")}, "ABC", {}, ""},
        {"the same segment twice", {Segment(0, "A", 2), Segment(1, "B", 2, "", true), Segment(0, "A", 2)},
         "AB", {}, ""},
        {"a middle segment missing", {Segment(2, "C", 3, "471001", true), Segment(0, "A", 3, "471001")}, "AC", {1},
         "Macro PDF417 file ID 471001: segment 1 is missing (segments counted from 0)"},
        {"runs of missing segments", {Segment(1, "B", 7), Segment(5, "F", 7)}, "BF", {0, 2, 3, 4, 6},
         "Macro PDF417 without file ID: segments 0, 2 to 4 and 6 are missing (segments counted from 0)"},
        {"no count and no last segment", {Segment(1, "B"), Segment(0, "A")}, "AB", {},
         "Macro PDF417 without file ID: no segment gives the count or is marked last, so segments after 1 may be "
         "missing (segments counted from 0)"},
        {"one segment with different data twice", {Segment(0, "A", 2), Segment(1, "B", 2), Segment(0, "X", 2)},
         "AB", {}, "Macro PDF417 without file ID: segment 0 was found twice with different data (segments "
                   "counted from 0)"},
        {"counts that disagree", {Segment(0, "A", 2), Segment(1, "B", 3)}, "AB", {},
         "Macro PDF417 without file ID: segment 1 gives 3 segments, an earlier one 2 (segments counted from 0)"},
        {"the last segment before the count", {Segment(0, "A", 3, "", true)}, "A", {1, 2},
         "Macro PDF417 without file ID: segments 1 and 2 are missing; segment 0 is marked last of 3 (segments "
         "counted from 0)"},
        {"a segment beyond the count", {Segment(0, "A", 1), Segment(1, "B", 1)}, "AB", {},
         "Macro PDF417 without file ID: segment 1 lies beyond the count of 1 (segments counted from 0)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<JoinedMessage> messages = JoinSegments(c.symbols);
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].data, c.data);
        EXPECT_EQ(messages[0].missing, c.missing);
        // A message can be incomplete with nothing in missing: counts of 2 and 3 that disagree
        // leave missing empty, yet Complete() must be false because there is a warning.
        EXPECT_EQ(messages[0].Complete(), c.warning.empty());
        EXPECT_EQ(JoinWarning(messages[0]), c.warning);
    }
}

// File ID 222 is met first (symbol 0), then the group without an ID (symbol 2), then 111 (symbol
// 3); the messages must come in that order, whatever the segment indexes are. The plain symbol
// between them has no segment index and joins no group.
TEST(JoinSegments, GroupsByFileIdInTheOrderFirstSeen) {
    FoundSymbol plain;
    plain.data = "not a segment";
    plain.hasDetails = true;
    std::vector<FoundSymbol> symbols = {
        Segment(1, "b2", 2, "222", true), plain, Segment(0, "n1", 2), Segment(0, "a1", 2, "111"),
        Segment(0, "b1", 2, "222"),       Segment(1, "a2", 2, "111", true),
    };
    std::vector<JoinedMessage> messages = JoinSegments(symbols);
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[0].data, "b1b2");
    EXPECT_EQ(messages[0].macro.fileId, "222");
    ASSERT_EQ(messages[0].parts.size(), 2u);
    // parts points into the caller's vector, in segment order: segment 0 of file ID 222 is
    // symbols[4], segment 1 is symbols[0]. The vector must therefore outlive the messages and must
    // not be resized while parts is in use.
    EXPECT_EQ(messages[0].parts[0], &symbols[4]);
    EXPECT_EQ(messages[0].parts[1], &symbols[0]);
    EXPECT_EQ(messages[1].data, "n1");
    EXPECT_FALSE(messages[1].macro.Has(NXPDF417_MACRO_FILE_ID));
    EXPECT_EQ(messages[1].missing, std::vector<int32_t>{1});
    EXPECT_EQ(messages[2].data, "a1a2");
    EXPECT_TRUE(messages[2].Complete());

    // Symbols without details or without a segment index are no segments.
    FoundSymbol noDetails = Segment(0, "x", 1);
    noDetails.hasDetails = false;
    EXPECT_TRUE(JoinSegments({plain, noDetails}).empty());
}

// Designators move to their offsets in the joined data; a segment without one
// goes on in the character set in force.
TEST(JoinSegments, DesignatorsAtTheirJoinedOffsets) {
    // In segment order the data are 2, 2 and 2 bytes long, so segment 2 starts at offset 4, and
    // the designator at its own offset 1 moves to 4 + 1 = 5.
    std::vector<FoundSymbol> symbols = {
        Segment(2, "x\xBF", 3, "", true, {{7, 1}}),
        Segment(0, "ab", 3, "", false, {{26, 0}}),
        Segment(1, "\xC3\xA4", 3),
    };
    std::vector<JoinedMessage> messages = JoinSegments(symbols);
    ASSERT_EQ(messages.size(), 1u);
    const JoinedMessage &m = messages[0];
    EXPECT_EQ(m.data, "ab\xC3\xA4x\xBF");
    ASSERT_EQ(m.eci.size(), 2u);
    EXPECT_EQ(m.eci[0].eci, 26u);
    EXPECT_EQ(m.eci[0].offset, 0u);
    EXPECT_EQ(m.eci[1].eci, 7u);
    EXPECT_EQ(m.eci[1].offset, 5u);
    ConvertedText text = ConvertToUtf8(reinterpret_cast<const unsigned char *>(m.data.data()), m.data.size(), m.eci);
    // The middle segment in UTF-8 still, the last byte in ISO 8859-5.
    EXPECT_TRUE(text.complete);
    EXPECT_EQ(text.utf8, "ab\xC3\xA4x\xD0\x9F");
}

// The optional fields of a message come from the first segment that has each.
TEST(JoinSegments, OptionalFieldsFromTheFirstSegmentWithThem) {
    FoundSymbol first = Segment(0, "A", 2, "9");
    first.macro.fields |= NXPDF417_MACRO_FILE_NAME;
    first.macro.fileName = "report.txt";
    FoundSymbol second = Segment(1, "B", 2, "9", true);
    second.macro.fields |= NXPDF417_MACRO_FILE_NAME | NXPDF417_MACRO_SENDER | NXPDF417_MACRO_FILE_SIZE;
    second.macro.fileName = "other.txt";
    second.macro.sender = "me";
    // Larger than 32 bits can hold (4294967295), so a size cut to 32 bits on the way would show.
    second.macro.fileSize = 5000000000ull;
    // The vector passed here is a temporary, so parts must not be followed after this line; the
    // checks below read the merged fields instead.
    std::vector<JoinedMessage> messages = JoinSegments({second, first});
    ASSERT_EQ(messages.size(), 1u);
    const MacroFields &m = messages[0].macro;
    EXPECT_EQ(m.fileName, "other.txt");  // second was seen first
    EXPECT_EQ(m.sender, "me");
    EXPECT_EQ(m.fileSize, 5000000000ull);
    EXPECT_EQ(m.segmentCount, 2);
    EXPECT_FALSE(m.Has(NXPDF417_MACRO_ADDRESSEE));
}

}  // namespace
