// UTF-8 checks, escaping, base64 and JSON strings of decoded bytes.
#include "byte_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const unsigned char *Bytes(const std::string &s) { return reinterpret_cast<const unsigned char *>(s.data()); }

TEST(IsValidUtf8, Cases) {
    struct Case {
        std::string bytes;
        bool valid;
    } cases[] = {
        {"", true},
        {"ASCII only", true},
        {"M\xC3\xBC" "ller \xE2\x82\xAC \xF0\x9F\x98\x80", true},  // 2-, 3- and 4-byte forms
        {"\xFC", false},                                         // Latin-1 byte
        {"\xC3", false},                                         // cut-off sequence
        {"\xC0\xAF", false},                                     // overlong '/'
        {"\xE0\x80\xAF", false},                                 // overlong, 3 bytes
        {"\xED\xA0\x80", false},                                 // surrogate
        {"\xF4\x90\x80\x80", false},                             // above U+10FFFF
        {"\x80", false},                                         // lone continuation byte
        {std::string("a\0b", 3), true},                          // zero bytes are ASCII
    };
    for (const Case &c : cases) {
        EXPECT_EQ(IsValidUtf8(Bytes(c.bytes), c.bytes.size()), c.valid) << EscapeBytes(Bytes(c.bytes), c.bytes.size());
    }
}

TEST(EscapeBytes, Cases) {
    struct Case {
        std::string bytes;
        std::string escaped;
    } cases[] = {
        {"M1DOE/JANE 0175", "M1DOE/JANE 0175"},
        {"a\nb\rc\td\\e", "a\\nb\\rc\\td\\\\e"},
        {std::string("@\n\x1E\rANSI\0", 9), "@\\n\\x1E\\rANSI\\x00"},
        {"\x7F", "\\x7F"},
        {"M\xC3\xBCller", "M\xC3\xBCller"},        // valid UTF-8 is kept
        {"M\xFCller", "M\\xFCller"},               // not UTF-8: high bytes escaped
        {"\xC2\x85x", "\\xC2\\x85x"},              // C1 control character escaped
        {"\xC3\xBC\xFF", "\\xC3\\xBC\\xFF"},       // one bad byte makes the whole text bytes
    };
    for (const Case &c : cases) {
        EXPECT_EQ(EscapeBytes(Bytes(c.bytes), c.bytes.size()), c.escaped);
    }
}

TEST(Base64Encode, Rfc4648Vectors) {
    struct Case {
        std::string bytes;
        std::string encoded;
    } cases[] = {
        {"", ""},           {"f", "Zg=="},         {"fo", "Zm8="},
        {"foo", "Zm9v"},    {"foob", "Zm9vYg=="},  {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {std::string("\x00\xFF\xFE", 3), "AP/+"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(Base64Encode(Bytes(c.bytes), c.bytes.size()), c.encoded);
    }
}

TEST(JsonString, Cases) {
    struct Case {
        std::string text;
        std::string json;
    } cases[] = {
        {"plain", "\"plain\""},
        {"say \"hi\" \\ now", "\"say \\\"hi\\\" \\\\ now\""},
        {"a\nb\tc\r\b\f", "\"a\\nb\\tc\\r\\b\\f\""},
        {std::string("\x1E\x00\x7F", 3), "\"\\u001E\\u0000\\u007F\""},
        {"M\xC3\xBCller", "\"M\xC3\xBCller\""},
        {"bad\xFFname", "\"bad\xEF\xBF\xBDname\""},  // not UTF-8: U+FFFD
        // C1 controls (here U+0085, next line, and U+009E) and the line and
        // paragraph separators would split a JSON line for many readers.
        {"a\xC2\x85" "b\xC2\x9E" "c\xE2\x80\xA8" "d\xE2\x80\xA9" "e\xC2\xA0",
         "\"a\\u0085b\\u009Ec\\u2028d\\u2029e\xC2\xA0\""},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(JsonString(c.text), c.json);
    }
}

}  // namespace
