// How the memo shows decoded bytes.
#include "memo_text.h"

#include <gtest/gtest.h>

TEST(MemoDisplayText, Cases) {
    struct Case {
        std::string bytes;
        std::string shown;
    } cases[] = {
        {"plain text", "plain text"},
        {"M\xC3\xBCller", "M\xC3\xBCller"},         // valid UTF-8 stays
        {"M\xFCller", "M\xC3\xBCller"},             // Latin-1 becomes UTF-8
        {"a\r\nb\rc\nd", "a\nb\nc\nd"},             // CR LF and CR become line breaks
        {"\x1E\r", "\x1E\n"},                       // other control bytes stay
        {"", ""},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(MemoDisplayText(c.bytes), c.shown) << c.bytes;
    }
}
