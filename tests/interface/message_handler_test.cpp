// Changing the message handler while other threads report: the change returns
// only when no call of the previous handler is still running, so the host may
// free that handler's context at once; a handler may change the handler itself.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "NxPDF417Decode.h"
#include "support/error_message.h"

namespace {

// A handler's context that the test "frees" after the change: any call that
// still reaches it afterwards counts as a use after free.
struct Context {
    std::atomic<bool> alive{true};
    std::atomic<int> calls{0};
    std::atomic<int> useAfterFree{0};
    std::atomic<bool> entered{false};
    std::atomic<int> holdMicroseconds{0};
};

void Counting(const char *, void *context) {
    auto *c = static_cast<Context *>(context);
    c->entered = true;
    if (!c->alive) ++c->useAfterFree;
    const int hold = c->holdMicroseconds;
    if (hold > 0) std::this_thread::sleep_for(std::chrono::microseconds(hold));
    if (!c->alive) ++c->useAfterFree;
    ++c->calls;
}

}  // namespace

TEST(MessageHandler, TheChangeWaitsForACallOfTheOldHandlerThatIsRunning) {
    Context old, next;
    old.holdMicroseconds = 50000;  // the old handler is inside its call for 50 ms
    NxPDF417SetMessageHandler(&Counting, &old);
    std::thread reporter([] { ShowErrorMessage("too many rows"); });
    while (!old.entered) std::this_thread::yield();
    const auto start = std::chrono::steady_clock::now();
    NxPDF417SetMessageHandler(&Counting, &next);
    const auto waited = std::chrono::steady_clock::now() - start;
    // The call had ended when the change returned.
    EXPECT_EQ(old.calls, 1);
    old.alive = false;
    reporter.join();
    EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(waited).count(), 1);
    ShowErrorMessage("alloc mem error");
    EXPECT_EQ(next.calls, 1);
    EXPECT_EQ(old.useAfterFree, 0);
    NxPDF417SetMessageHandler(nullptr, nullptr);
}

TEST(MessageHandler, ManyChangesWhileFourThreadsReportNeverReachAFreedContext) {
    constexpr int kThreads = 4, kChanges = 100;
    std::atomic<bool> stop{false};
    std::vector<std::thread> reporters;
    std::vector<Context> contexts(kChanges);
    for (Context &c : contexts) c.holdMicroseconds = 20;
    NxPDF417SetMessageHandler(&Counting, &contexts[0]);
    for (int t = 0; t < kThreads; ++t) {
        reporters.emplace_back([&] {
            while (!stop) ShowErrorMessage("too many rows");
        });
    }
    for (int i = 1; i < kChanges; ++i) {
        // Each handler is called at least once before it is changed.
        while (contexts[i - 1].calls == 0) std::this_thread::yield();
        NxPDF417SetMessageHandler(&Counting, &contexts[i]);
        contexts[i - 1].alive = false;  // freed, as a host would
    }
    NxPDF417SetMessageHandler(nullptr, nullptr);
    contexts[kChanges - 1].alive = false;
    stop = true;
    for (std::thread &thread : reporters) thread.join();
    int used = 0, afterFree = 0;
    for (const Context &c : contexts) {
        used += c.calls > 0;
        afterFree += c.useAfterFree;
    }
    EXPECT_EQ(afterFree, 0);
    EXPECT_EQ(used, kChanges);  // the threads did report through every handler
}

namespace {

Context gSwitchedTo;

void SwitchesItself(const char *, void *) { NxPDF417SetMessageHandler(&Counting, &gSwitchedTo); }

}  // namespace

TEST(MessageHandler, AHandlerThatChangesTheHandlerDoesNotWaitForItself) {
    NxPDF417SetMessageHandler(&SwitchesItself, nullptr);
    ShowErrorMessage("too many rows");  // returns: the change inside does not wait for its own call
    ShowErrorMessage("too many rows");
    EXPECT_EQ(gSwitchedTo.calls, 1);
    NxPDF417SetMessageHandler(nullptr, nullptr);
}
