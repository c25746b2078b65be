// The demo window's one action: pick a picture file, decode it, show the text.
//
// Button1Click shows the picture dialog, decodes whatever file name the dialog
// then holds (empty when nothing was ever chosen; a cancelled dialog keeps
// the name chosen before), and, when the decode succeeds, writes each entry's
// text into the memo in turn, so the memo ends up showing the last entry. The
// result list is released whatever the status. The library calls, the dialog
// and the memo are handed in, so the logic runs without a window.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "NxPDF417Decode.h"

// The three library functions the click uses.
struct DecodeCalls {
    std::function<NxDecodeResult *(NxDecodeResult *list)> init;
    std::function<int32_t(const char *fileName, NxDecodeParam *param, NxDecodeResult *list)> fromFile;
    std::function<void(NxDecodeResult *list)> release;
};

// The picture-file open dialog. Execute shows it modally and tells whether
// the user confirmed; a confirmed choice becomes the file name, a cancel
// leaves the name as it was.
class PictureDialog {
public:
    virtual ~PictureDialog() = default;
    virtual bool Execute() = 0;
    const std::string &FileName() const { return fileName_; }

protected:
    std::string fileName_;
};

// The multi-line memo: SetText replaces its whole text with the given bytes.
class MemoView {
public:
    virtual ~MemoView() = default;
    virtual void SetText(const std::string &bytes) = 0;
};

// The entry's data read as a zero-terminated string: the bytes before the
// first zero byte, and never more than the entry's length.
std::string EntryText(const NxBarcodeInfo &entry);

// The click handler; returns the library's status.
int32_t Button1Click(PictureDialog &dialog, MemoView &memo, const DecodeCalls &calls);
