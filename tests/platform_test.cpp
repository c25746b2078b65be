// The message layer and the work-memory failure switch.
#include <gtest/gtest.h>

#include <cstdio>
#include <thread>

#include "NxPDF417Decode.h"
#include "support/error_message.h"
#include "support/work_memory.h"

TEST(ShowErrorMessage, DefaultWritesOneLineToStderr) {
    testing::internal::CaptureStderr();
    ShowErrorMessage("too many lines");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "too many lines\n");
}

TEST(ShowErrorMessage, CaptureCollectsTextsFromEveryThread) {
    MessageCapture capture;
    testing::internal::CaptureStderr();
    std::thread other([] { ShowErrorMessage("too many rows"); });
    ShowErrorMessage("too many cols");
    other.join();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(capture.Texts().size(), 2u);
    EXPECT_EQ(capture.Count("too many rows"), 1);
    EXPECT_EQ(capture.Count("too many cols"), 1);
}

namespace {
void Remember(const char *text, void *context) { *static_cast<std::string *>(context) = text; }
}  // namespace

TEST(ShowErrorMessage, HostHandlerReplacesAndNullRestoresDefault) {
    std::string last;
    NxPDF417SetMessageHandler(&Remember, &last);
    ShowErrorMessage("alloc mem error");
    EXPECT_EQ(last, "alloc mem error");
    NxPDF417SetMessageHandler(nullptr, nullptr);
    testing::internal::CaptureStderr();
    ShowErrorMessage("too many block");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "too many block\n");
    EXPECT_EQ(last, "alloc mem error");
}

TEST(WorkMemory, FailureWindowFailsChosenAllocationsOnly) {
    AllocationFailureForTesting failing(1, 1);
    auto first = AllocateWork<int>(4);
    auto second = AllocateWork<int>(4);
    auto third = AllocateZeroed<int>(4);
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(second, nullptr);
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(third[3], 0);
    EXPECT_EQ(failing.Allocations(), 3);
}

TEST(WorkMemory, ZeroAndOverflowingCountsGiveNull) {
    EXPECT_EQ(AllocateWork<int>(0), nullptr);
    EXPECT_EQ(AllocateWork<int>(static_cast<size_t>(-1) / 2), nullptr);
}
