// Message reporting: a process-wide handler slot, guarded by a mutex so that
// decodes on several threads may report at once. The default handler writes
// the text and a newline to stderr in a single write.
#include "support/error_message.h"

#include <algorithm>
#include <cstdio>

#include "NxPDF417Decode.h"

namespace {

struct HandlerSlot {
    std::mutex mutex;
    NxMessageHandler handler = nullptr;
    void *context = nullptr;
};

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
    NxMessageHandler handler;
    void *context;
    {
        std::lock_guard<std::mutex> lock(Slot().mutex);
        handler = Slot().handler;
        context = Slot().context;
    }
    if (handler) {
        handler(text ? text : "", context);
    } else {
        WriteToStderr(text);
    }
}

extern "C" NXPDF417_API void NxPDF417SetMessageHandler(NxMessageHandler handler, void *context) {
    std::lock_guard<std::mutex> lock(Slot().mutex);
    Slot().handler = handler;
    Slot().context = handler ? context : nullptr;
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
