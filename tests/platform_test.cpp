// The message layer, the work-memory failure switch, the stable sort and
// the stages' lengths, directions and roundings.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "NxPDF417Decode.h"
#include "support/error_message.h"
#include "support/lengths.h"
#include "support/stable_sort.h"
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
        // Lent to the borrower: a second request gets memory of its own,
        // past the borrower's part of the block.
        WorkPtr<unsigned char> other = AllocateWork<unsigned char>(kBorrowBytes);
        ASSERT_NE(other, nullptr);
        EXPECT_NE(static_cast<void *>(other.get()), large);
        EXPECT_TRUE(other.get() >= borrowed.get() + (kKeptBlockBytes - 1) || other.get() + kBorrowBytes <= borrowed.get());
        std::memset(other.get(), 2, kBorrowBytes);
        borrowed.reset();
        // While that memory is out, the block is lent to no one.
        WorkPtr<unsigned char> whileOut = AllocateWork<unsigned char>(kKeptBlockBytes - 1);
        ASSERT_NE(whileOut, nullptr);
        EXPECT_NE(static_cast<void *>(whileOut.get()), large);
        whileOut.reset();
        EXPECT_EQ(other[0], 2);
        EXPECT_EQ(other[kBorrowBytes - 1], 2);
        other.reset();
        // All given back, the block serves its own size again.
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

// Within a call, smaller requests are served from the end of a kept block
// that is lent for less than its size: each piece lies past the holder's
// part and apart from every other piece out, more pieces than there is room
// for come from elsewhere, a returned piece's memory serves again, and the
// block is neither lent again nor released while a piece is out.
TEST(WorkMemory, PiecesFromTheEndOfALentBlockStayApart) {
    {
        WorkCall call;
        unsigned char *block = static_cast<unsigned char *>(WorkAlloc(kKeptBlockBytes * 2));
        ASSERT_NE(block, nullptr);
        WorkFree(block);
        // Taken again for a little over half its size.
        const std::size_t held = kKeptBlockBytes + 1;
        unsigned char *holder = static_cast<unsigned char *>(WorkAlloc(held));
        ASSERT_EQ(holder, block);
        std::memset(holder, 0xEE, held);

        struct Piece {
            unsigned char *at;
            std::size_t bytes;
            unsigned char mark;
        };
        std::vector<Piece> pieces;
        const std::size_t sizes[] = {16, 1000, 4096, 200, 3, 64, 777, 2048};
        for (int k = 0; k < 20; ++k) {
            const std::size_t bytes = sizes[k % 8];
            auto *at = static_cast<unsigned char *>(WorkAlloc(bytes));
            ASSERT_NE(at, nullptr);
            // Aligned as malloc aligns, whatever came before.
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(at) % alignof(std::max_align_t), 0u) << k;
            const auto mark = static_cast<unsigned char>(k + 1);
            std::memset(at, mark, bytes);
            pieces.push_back(Piece{at, bytes, mark});
        }
        int inside = 0;
        for (const Piece &p : pieces) {
            const bool inBlock = p.at >= block && p.at < block + 2 * kKeptBlockBytes;
            if (!inBlock) continue;
            ++inside;
            EXPECT_GE(p.at, holder + held);
            EXPECT_LE(p.at + p.bytes, block + 2 * kKeptBlockBytes);
        }
        EXPECT_GT(inside, 8);
        EXPECT_LT(inside, 20);
        // Some returned out of order, others taken in their place.
        for (int k : {3, 0, 7, 12}) {
            WorkFree(pieces[k].at);
            pieces[k].at = nullptr;
        }
        for (int k = 0; k < 4; ++k) {
            auto *at = static_cast<unsigned char *>(WorkAlloc(1500));
            ASSERT_NE(at, nullptr);
            const auto mark = static_cast<unsigned char>(100 + k);
            std::memset(at, mark, 1500);
            pieces.push_back(Piece{at, 1500, mark});
        }
        // Every piece and the holder's part still hold what was written.
        for (const Piece &p : pieces) {
            if (p.at == nullptr) continue;
            for (std::size_t i = 0; i < p.bytes; ++i) ASSERT_EQ(p.at[i], p.mark) << i;
        }
        for (std::size_t i = 0; i < held; ++i) ASSERT_EQ(holder[i], 0xEE) << i;

        // The holder gives the block back while pieces are out: not lent again.
        WorkFree(holder);
        void *whileOut = WorkAlloc(kKeptBlockBytes * 2);
        ASSERT_NE(whileOut, nullptr);
        EXPECT_NE(whileOut, block);
        WorkFree(whileOut);
        for (const Piece &p : pieces) {
            if (p.at == nullptr) continue;
            for (std::size_t i = 0; i < p.bytes; ++i) ASSERT_EQ(p.at[i], p.mark) << i;
            WorkFree(p.at);
        }
        // All back: the block serves its own size again.
        void *again = WorkAlloc(kKeptBlockBytes * 2);
        EXPECT_TRUE(again == block || again == whileOut);
        WorkFree(again);
    }
    // Outside a call no piece is lent.
    unsigned char *outsideHolder = static_cast<unsigned char *>(WorkAlloc(kKeptBlockBytes + 1));
    ASSERT_NE(outsideHolder, nullptr);
    unsigned char *outside = static_cast<unsigned char *>(WorkAlloc(100));
    ASSERT_NE(outside, nullptr);
    EXPECT_FALSE(outside >= outsideHolder && outside < outsideHolder + 2 * kKeptBlockBytes);
    WorkFree(outside);
    WorkFree(outsideHolder);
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

TEST(StableSort, SameOrderAsTheLibrarySortOnEveryLength) {
    // Keys with many ties, each tagged with where it came from: the short
    // ranges sorted in place and the long ones handed on must both keep
    // equal keys in their first order, ascending and descending.
    std::mt19937 random(417);
    for (long length :
         {0L, 1L, 2L, 3L, 7L, kInPlaceStableSort - 1, kInPlaceStableSort, kInPlaceStableSort + 1, 200L}) {
        for (int keys : {1, 3, 50}) {
            std::vector<std::pair<int, int>> items;
            for (long i = 0; i < length; ++i) items.emplace_back(static_cast<int>(random() % keys), static_cast<int>(i));
            for (bool ascending : {true, false}) {
                auto before = [ascending](const std::pair<int, int> &a, const std::pair<int, int> &b) {
                    return ascending ? a.first < b.first : a.first > b.first;
                };
                auto expected = items;
                std::stable_sort(expected.begin(), expected.end(), before);
                auto sorted = items;
                StableSort(sorted.begin(), sorted.end(), before);
                EXPECT_EQ(sorted, expected) << "length " << length << ", " << keys << " keys";
            }
        }
    }
}

TEST(PlaneArithmetic, GivesWhatTheMathematicsLibraryGives) {
    // Every value the library's functions are spared for must come out as
    // they give it: zeros of both signs, halves, whole numbers, values just
    // beside them, and a spread of others.
    std::vector<double> values = {0.0, -0.0, 0.5, -0.5, 1.5, -1.5, 2.5, -2.5, 1.0, -1.0, 3.0, -7.0,
                                  std::nextafter(0.5, 0.0), std::nextafter(0.5, 1.0), std::nextafter(-0.5, 0.0),
                                  std::nextafter(2.0, 0.0), std::nextafter(-2.0, 0.0), 1e-300, -1e-300,
                                  4503599627370495.5, -4503599627370495.5, 12345.678, -98765.4321};
    std::mt19937 random(929);
    std::uniform_real_distribution<double> spread(-5000.0, 5000.0);
    for (int i = 0; i < 2000; ++i) values.push_back(spread(random));
    auto same = [](double a, double b) { return a == b && std::signbit(a) == std::signbit(b); };
    for (double x : values) {
        EXPECT_EQ(RoundHalfAway(x), std::llround(x)) << x;
        EXPECT_EQ(FloorOf(x), std::floor(x)) << x;
        EXPECT_EQ(CeilOf(x), std::ceil(x)) << x;
        double sine = 2, cosine = 2;
        SineCosine(x, &sine, &cosine);
        EXPECT_TRUE(same(sine, std::sin(x)) && same(cosine, std::cos(x))) << x;
        for (double along : {1.0, -1.0, 0.0, -0.0, 410.0, -3.5})
            EXPECT_TRUE(same(Direction(x, along), std::atan2(x, along))) << x << " " << along;
        EXPECT_TRUE(same(Direction(0.0, x), std::atan2(0.0, x))) << x;
        EXPECT_TRUE(same(Direction(-0.0, x), std::atan2(-0.0, x))) << x;
    }
}
