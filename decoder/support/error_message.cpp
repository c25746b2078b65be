// Message reporting: a process-wide handler slot, guarded by a mutex so that
// decodes on several threads may report at once. The default handler writes
// the text and a newline to stderr in a single write. A call of a handler is
// counted, by the handler's generation, while it runs (outside the lock);
// changing the handler waits until no call of an earlier one is running on
// another thread (calls of the new one are not waited for), so that a host may
// free the old handler's context as soon as the change returns.
#include "support/error_message.h"

#include <algorithm>
#include <condition_variable>
#include <cstdio>

#include "NxPDF417Decode.h"

namespace {

// A handler call running now, with the generation of the handler it uses;
// it lives on the calling thread's stack, in the slot's list.
struct RunningCall {
    uint64_t generation;
    RunningCall *next;
};

struct HandlerSlot {
    std::mutex mutex;
    std::condition_variable callEnded;
    NxMessageHandler handler = nullptr;
    void *context = nullptr;
    uint64_t generation = 0;  // changes of the handler so far
    RunningCall *running = nullptr;  // handler calls running now
};

// Handler calls running on this thread (a handler that reports or changes the
// handler itself).
thread_local uint64_t tCallsHere = 0;

HandlerSlot &Slot() {
    static HandlerSlot slot;
    return slot;
}

void WriteToStderr(const char *text) {
    std::string line = text ? text : "";
    line.push_back('\n');
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

}  // namespace

void ShowErrorMessage(const char *text) {
    HandlerSlot &slot = Slot();
    NxMessageHandler handler;
    void *context;
    RunningCall call{0, nullptr};
    {
        std::lock_guard<std::mutex> lock(slot.mutex);
        handler = slot.handler;
        context = slot.context;
        if (handler) {
            call.generation = slot.generation;
            call.next = slot.running;
            slot.running = &call;
        }
    }
    if (!handler) {
        WriteToStderr(text);
        return;
    }
    ++tCallsHere;
    handler(text ? text : "", context);
    --tCallsHere;
    {
        std::lock_guard<std::mutex> lock(slot.mutex);
        RunningCall **link = &slot.running;
        while (*link != &call) link = &(*link)->next;
        *link = call.next;
    }
    slot.callEnded.notify_all();
}

extern "C" NXPDF417_API void NxPDF417SetMessageHandler(NxMessageHandler handler, void *context) {
    HandlerSlot &slot = Slot();
    std::unique_lock<std::mutex> lock(slot.mutex);
    slot.handler = handler;
    slot.context = handler ? context : nullptr;
    const uint64_t generation = ++slot.generation;
    // Calls that started before the change may still use an old handler;
    // those of this thread (the change made from inside a handler) are the
    // caller's own and are not waited for. Later calls use the new one.
    slot.callEnded.wait(lock, [&] {
        uint64_t older = 0;
        for (const RunningCall *c = slot.running; c; c = c->next) older += c->generation < generation;
        return older <= tCallsHere;
    });
}
MessageCapture::MessageCapture() { NxPDF417SetMessageHandler(&MessageCapture::Collect, this); }

MessageCapture::~MessageCapture() { NxPDF417SetMessageHandler(nullptr, nullptr); }

void MessageCapture::Collect(const char *text, void *context) {
    auto *self = static_cast<MessageCapture *>(context);
    std::lock_guard<std::mutex> lock(self->mutex_);
    self->texts_.emplace_back(text);
}

std::vector<std::string> MessageCapture::Texts() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return texts_;
}

int MessageCapture::Count(const std::string &text) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<int>(std::count(texts_.begin(), texts_.end(), text));
}
