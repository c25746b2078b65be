// The message layer and the work-memory failure switch.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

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

// Within one decode call, a mid-sized request takes the memory of a large
// block the call has given back; outside a call, before the block was used,
// or for a block that leaves the call, it does not.
TEST(WorkMemory, MidSizedRequestsBorrowBlocksTheCallHasGivenBack) {
    {
        WorkCall call;
        void *large = WorkAlloc(kKeptBlockBytes * 2);
        ASSERT_NE(large, nullptr);
        std::memset(large, 1, kKeptBlockBytes * 2);
        // Lent out: nothing to borrow.
        WorkPtr<unsigned char> before = AllocateWork<unsigned char>(kBorrowBytes);
        ASSERT_NE(before, nullptr);
        EXPECT_NE(static_cast<void *>(before.get()), large);
        WorkFree(large);

        WorkPtr<unsigned char> tooSmall = AllocateWork<unsigned char>(kBorrowBytes - 1);
        EXPECT_NE(static_cast<void *>(tooSmall.get()), large);
        void *result = WorkAllocResult(kBorrowBytes);
        EXPECT_NE(result, large);
        WorkFree(result);

        WorkPtr<unsigned char> borrowed = AllocateWork<unsigned char>(kKeptBlockBytes - 1);
        EXPECT_EQ(static_cast<void *>(borrowed.get()), large);
        // Lent to the borrower: a second request gets memory of its own.
        WorkPtr<unsigned char> other = AllocateWork<unsigned char>(kBorrowBytes);
        ASSERT_NE(other, nullptr);
        EXPECT_NE(static_cast<void *>(other.get()), large);
        borrowed.reset();
        // Given back, the block serves its own size again.
        void *again = WorkAlloc(kKeptBlockBytes * 2);
        EXPECT_EQ(again, large);
        WorkFree(again);
    }
    // The call used the block, so it waits for the next call; calls that do
    // not use it borrow nothing from it, and the last of kKeptIdleCalls such
    // calls in a row gives it up.
    EXPECT_EQ(KeptBlocksForTesting(), 1u);
    for (int idle = 1; idle <= kKeptIdleCalls; ++idle) {
        {
            WorkCall call;
            WorkPtr<unsigned char> notBorrowed = AllocateWork<unsigned char>(kBorrowBytes);
            ASSERT_NE(notBorrowed, nullptr);
        }
        EXPECT_EQ(KeptBlocksForTesting(), idle < kKeptIdleCalls ? 1u : 0u) << idle;
    }
    WorkPtr<unsigned char> outside = AllocateWork<unsigned char>(kBorrowBytes);
    EXPECT_NE(outside, nullptr);
}

TEST(WorkMemory, ThreadEndRunsEachRegisteredReleaseOnceAfterTheThread) {
    // Per-thread areas are given back when their thread ends: a function
    // given twice runs once, and only when the thread is gone; the last
    // given runs first.
    static std::vector<int> order;
    order.clear();
    std::thread worker([] {
        void (*first)() = [] { order.push_back(1); };
        void (*second)() = [] { order.push_back(2); };
        EXPECT_TRUE(ReleaseAtThreadEnd(first));
        EXPECT_TRUE(ReleaseAtThreadEnd(second));
        EXPECT_TRUE(ReleaseAtThreadEnd(first));
        EXPECT_TRUE(order.empty());
    });
    worker.join();
    EXPECT_EQ(order, (std::vector<int>{2, 1}));
}
