// Symbol data to UTF-8 by the character sets of its ECI designators.
#include "eci_text.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(EciCharsetName, StandardAssignments) {
    // Some character sets have two numbers: 0 and 2 both give IBM437, 1 and 3 both ISO-8859-1.
    // Numbers without a character set, such as 14, 19 and 899, give a null pointer.
    const struct {
        uint32_t eci;
        const char *name;  // null: no character set
    } cases[] = {
        {0, "IBM437"},       {2, "IBM437"},      {1, "ISO-8859-1"}, {3, "ISO-8859-1"}, {7, "ISO-8859-5"},
        {13, "ISO-8859-11"}, {14, nullptr},      {18, "ISO-8859-16"}, {19, nullptr},   {20, "SHIFT_JIS"},
        {22, "CP1251"},      {25, "UTF-16BE"},   {26, "UTF-8"},     {27, "US-ASCII"},  {28, "BIG5"},
        {29, "GB2312"},      {30, "EUC-KR"},     {32, "GB18030"},   {35, "UTF-32LE"},  {36, nullptr},
        {899, nullptr},      {811799, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.eci);
        const char *name = EciCharsetName(c.eci);
        if (c.name == nullptr) {
            EXPECT_EQ(name, nullptr);
        } else {
            // Stops the test on a null pointer, which must not reach the string comparison below.
            ASSERT_NE(name, nullptr);
            EXPECT_STREQ(name, c.name);
        }
    }
}

TEST(ConvertToUtf8, PiecesInTheirCharacterSets) {
    const struct {
        const char *what;
        std::string bytes;
        // Each mark is an ECI number and the byte offset from which it applies, until the next
        // mark. Bytes before the first mark are read as ISO 8859-1, and a mark past the end
        // changes nothing.
        std::vector<EciMark> marks;
        // Holds only what could be converted: for the bytes a, FF, b under ECI 26 it gets ab,
        // while printable shows a\xFFb.
        std::string utf8;
        // Also escapes control characters that did convert, such as a zero byte or a line break,
        // so an escape here does not by itself mean that the conversion failed.
        std::string printable;
        // False as soon as one byte could not be converted, even if the rest of the text is good.
        bool complete;
    } cases[] = {
        {"empty", "", {}, "", "", true},
        {"ISO 8859-1 without a designator", std::string("A\x00\xE9\xFF", 4), {},
         std::string("A\x00\xC3\xA9\xC3\xBF", 6), "A\\x00\xC3\xA9\xC3\xBF", true},
        {"ISO 8859-5", "\xBF\xE0\xD8", {{7, 0}}, "\xD0\x9F\xD1\x80\xD0\xB8", "\xD0\x9F\xD1\x80\xD0\xB8", true},
        {"Shift JIS", "\x93\xFA\x96\x7B\x8C\xEA", {{20, 0}}, "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E",
         "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", true},
        {"UTF-8 kept", "Gr\xC3\xBC\xC3\x9F" "e\n", {{26, 0}}, "Gr\xC3\xBC\xC3\x9F" "e\n",
         "Gr\xC3\xBC\xC3\x9F" "e\\n", true},
        {"UTF-16BE", std::string("\x00\x41\x04\x1F", 4), {{25, 0}}, "A\xD0\x9F", "A\xD0\x9F", true},
        // Latin-1 before the first designator, ISO 8859-5 from offset 2 on,
        // UTF-8 from offset 3 on.
        {"switch mid-symbol", "A\xE9\xBF\xE2\x82\xAC", {{7, 2}, {26, 3}}, "A\xC3\xA9\xD0\x9F\xE2\x82\xAC",
         "A\xC3\xA9\xD0\x9F\xE2\x82\xAC", true},
        {"two designators at one offset: the later one", "\xBF", {{3, 0}, {7, 0}}, "\xD0\x9F", "\xD0\x9F", true},
        {"designator beyond the data", "ab", {{7, 9}}, "ab", "ab", true},
        // Bytes that do not convert are left out of the text and shown as \xHH.
        {"a byte that is not UTF-8", "a\xFF" "b\xC3\xA4", {{26, 0}}, "ab\xC3\xA4", "a\\xFFb\xC3\xA4", false},
        {"a Shift JIS pair cut off at the end", "\x93\xFA\x93", {{20, 0}}, "\xE6\x97\xA5", "\xE6\x97\xA5\\x93", false},
        {"binary data (ECI 899)", "\x01\xFE", {{899, 0}}, "", "\\x01\\xFE", false},
        {"an unassigned ECI after text", "ok\x80", {{14, 2}}, "ok", "ok\\x80", false},
        {"US-ASCII refuses high bytes", "a\xE9", {{27, 0}}, "a", "a\\xE9", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The length is passed separately because some cases hold zero bytes, for example
        // UTF-16BE, where 00 41 is the letter A.
        ConvertedText text =
            ConvertToUtf8(reinterpret_cast<const unsigned char *>(c.bytes.data()), c.bytes.size(), c.marks);
        EXPECT_EQ(text.utf8, c.utf8);
        EXPECT_EQ(text.printable, c.printable);
        EXPECT_EQ(text.complete, c.complete);
    }
}

}  // namespace
