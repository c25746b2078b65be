// Decodes on several threads at once give exactly what one thread gets.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "pages.h"

namespace {

// Corners are compared exactly, without tolerance, since the same input should give the same
// numbers on any thread. Checking the sizes first keeps index i within both lists.
bool Same(const DecodeOutcome &a, const DecodeOutcome &b) {
    if (a.status != b.status || a.symbols.size() != b.symbols.size()) return false;
    for (size_t i = 0; i < a.symbols.size(); ++i) {
        if (a.symbols[i].bytes != b.symbols[i].bytes) return false;
        for (int k = 0; k < 4; ++k) {
            if (a.symbols[i].corners[k].x != b.symbols[i].corners[k].x ||
                a.symbols[i].corners[k].y != b.symbols[i].corners[k].y) {
                return false;
            }
        }
    }
    return true;
}

}  // namespace

TEST(DecodeThreads, FourThreadsGiveTheSingleThreadResults) {
    // Pages that go through every stage: detection and cut-out at several
    // angles, two-level planes, and the whole-rectangle attempt.
    std::vector<TestBitmap> pages;
    pages.push_back(BitmapFromPlane(FourSymbolPage().plane, 8));
    pages.push_back(BitmapFromPlane(FourSymbolPage().plane, 1));
    pages.push_back(BitmapFromPlane(TurnedSymbolPage(23).plane, 24));
    pages.push_back(BitmapFromPlane(TurnedSymbolPage(137).plane, 4));
    pages.push_back(BitmapFromPlane(ShortSymbolCrop().plane, 8));

    std::vector<DecodeOutcome> single;
    for (TestBitmap &page : pages) single.push_back(DecodeBitmap(page, NxDecodeParam{0, 0, 0, 0, 0}));
    size_t symbols = 0;
    for (const DecodeOutcome &outcome : single) symbols += outcome.symbols.size();
    // Guards the baseline: if the single-thread decodes found nothing, the threads could match
    // them by finding nothing too. The terms follow the order of pages, 19 symbols in all.
    ASSERT_EQ(symbols, 4u + 4u + 5u + 5u + 1u);

    constexpr int kThreads = 4, kRounds = 2;
    // Each thread writes only its own element and the vector is never resized while they run, so
    // no lock is needed.
    std::vector<int> mismatches(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value because the loop changes it while threads run; the rest is shared
        // by reference and outlives the joins.
        threads.emplace_back([&, t] {
            // Each thread works through the pages in its own order.
            for (int round = 0; round < kRounds; ++round) {
                for (size_t i = 0; i < pages.size(); ++i) {
                    // Thread 1 takes pages 1, 2, 3, 4, 0, so the threads start on different pages
                    // while sharing the same bitmaps.
                    const size_t p = (i + t) % pages.size();
                    if (!Same(DecodeBitmap(pages[p], NxDecodeParam{0, 0, 0, 0, 0}), single[p])) ++mismatches[t];
                }
            }
        });
    }
    // All threads must be joined before the counts are read.
    for (std::thread &thread : threads) thread.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(mismatches[t], 0) << "thread " << t;
}
