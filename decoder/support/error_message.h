// The library's one way of reporting an internal limit or a memory failure.
//
// ShowErrorMessage hands the text to the installed handler; without one it
// writes the text as one line to stderr and returns at once (it never blocks).
// A host replaces the default through NxPDF417SetMessageHandler. Tests use
// MessageCapture to collect the texts of the calls they make.
#pragma once

#include <mutex>
#include <string>
#include <vector>

void ShowErrorMessage(const char *text);

// Collects every message shown while it lives (from any thread), and keeps
// them off stderr. Only one capture may be active at a time.
class MessageCapture {
public:
    MessageCapture();
    ~MessageCapture();
    MessageCapture(const MessageCapture &) = delete;
    MessageCapture &operator=(const MessageCapture &) = delete;

    std::vector<std::string> Texts() const;
    int Count(const std::string &text) const;

private:
    static void Collect(const char *text, void *context);
    mutable std::mutex mutex_;
    std::vector<std::string> texts_;
};
