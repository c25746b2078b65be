// The memo's view of decoded bytes.
//
// PDF417 data has no fixed character set: Latin-1 is the usual default,
// UTF-8 is common in newer symbols. Bytes that form valid UTF-8 are shown as
// UTF-8; otherwise each byte is taken as its Latin-1 character. Line ends are
// normalised to the one line break the memo knows.
#include "memo_text.h"

#include "byte_text.h"

std::string MemoDisplayText(const std::string &bytes) {
    const auto *data = reinterpret_cast<const unsigned char *>(bytes.data());
    std::string utf8 = IsValidUtf8(data, bytes.size()) ? bytes : Latin1ToUtf8(data, bytes.size());
    std::string shown;
    shown.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size(); ++i) {
        if (utf8[i] == '\r') {
            shown.push_back('\n');
            if (i + 1 < utf8.size() && utf8[i + 1] == '\n') {
                ++i;
            }
        } else {
            shown.push_back(utf8[i]);
        }
    }
    return shown;
}
