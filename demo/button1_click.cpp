// The click handler of the demo window: dialog, decode from file, memo.
//
// The dialog's answer is not looked at: a cancelled first click decodes an
// empty file name, which the library answers with a failure status. Only a
// status of 1 changes the memo; each entry replaces the memo's text in turn.
// A guard releases the list on every way out, also when the memo throws.
#include "button1_click.h"

#include <cstring>

std::string EntryText(const NxBarcodeInfo &entry) {
    if (entry.data == nullptr || entry.length <= 0) {
        return std::string();
    }
    const auto *bytes = reinterpret_cast<const char *>(entry.data);
    size_t size = strnlen(bytes, static_cast<size_t>(entry.length));
    return std::string(bytes, size);
}

namespace {

class ListRelease {
public:
    ListRelease(const DecodeCalls &calls, NxDecodeResult &list) : calls_(calls), list_(list) {}
    ~ListRelease() { calls_.release(&list_); }
    ListRelease(const ListRelease &) = delete;
    ListRelease &operator=(const ListRelease &) = delete;

private:
    const DecodeCalls &calls_;
    NxDecodeResult &list_;
};

}  // namespace

int32_t Button1Click(PictureDialog &dialog, MemoView &memo, const DecodeCalls &calls) {
    dialog.Execute();

    NxDecodeParam param = {0, 0, 0, 0, 0};  // the whole image, at most 500 symbols
    NxDecodeResult list;
    calls.init(&list);
    ListRelease release(calls, list);

    const std::string fileName = dialog.FileName();
    int32_t status = calls.fromFile(fileName.c_str(), &param, &list);
    if (status == NXPDF417_STATUS_OK && list.items != nullptr) {
        const auto count = static_cast<int32_t>(list.count);
        for (int32_t i = 0; i < count; ++i) {
            memo.SetText(EntryText(list.items[i]));
        }
    }
    return status;
}
