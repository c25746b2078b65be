// The same outcome of two decodes of one page: status, searched rectangle,
// and each symbol's bytes and corners, in order.
#pragma once

#include <gtest/gtest.h>

#include "pages.h"

inline void ExpectSameOutcome(const DecodeOutcome &seen, const DecodeOutcome &expected) {
    EXPECT_EQ(seen.status, expected.status);
    EXPECT_EQ(seen.param.left, expected.param.left);
    EXPECT_EQ(seen.param.top, expected.param.top);
    EXPECT_EQ(seen.param.right, expected.param.right);
    EXPECT_EQ(seen.param.bottom, expected.param.bottom);
    ASSERT_EQ(seen.symbols.size(), expected.symbols.size());
    for (size_t i = 0; i < expected.symbols.size(); ++i) {
        EXPECT_EQ(seen.symbols[i].bytes, expected.symbols[i].bytes);
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(seen.symbols[i].corners[k].x, expected.symbols[i].corners[k].x);
            EXPECT_EQ(seen.symbols[i].corners[k].y, expected.symbols[i].corners[k].y);
        }
    }
}
