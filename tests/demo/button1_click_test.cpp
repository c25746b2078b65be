// The demo's click handler with a stand-in dialog, memo and library.
#include "button1_click.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// A dialog that answers as told: confirm with a name, or cancel.
class ScriptedDialog : public PictureDialog {
public:
    std::vector<std::string> answers;  // an empty answer is a cancel
    int shown = 0;
    bool Execute() override {
        const std::string answer = answers.at(static_cast<size_t>(shown++));
        if (answer.empty()) {
            return false;
        }
        fileName_ = answer;
        return true;
    }
};

class RecordingMemo : public MemoView {
public:
    std::string text = "Memo1";
    std::vector<std::string> writes;
    bool failOnWrite = false;
    void SetText(const std::string &bytes) override {
        if (failOnWrite) {
            throw std::runtime_error("memo failed");
        }
        text = bytes;
        writes.push_back(bytes);
    }
};

// A library that hands back a prepared list and records the calls made.
struct FakeLibrary {
    int32_t status = NXPDF417_STATUS_OK;
    std::vector<std::string> entries;  // the data of each entry (may hold zero bytes)
    std::vector<std::string> fileNames;
    int inits = 0;
    int frees = 0;
    bool listReleased = true;

    DecodeCalls Calls() {
        return DecodeCalls{
            [this](NxDecodeResult *list) {
                ++inits;
                list->items = nullptr;
                list->count = 0;
                return list;
            },
            [this](const char *fileName, NxDecodeParam *param, NxDecodeResult *list) {
                fileNames.emplace_back(fileName);
                EXPECT_EQ(param->left, 0u);
                EXPECT_EQ(param->top, 0u);
                EXPECT_EQ(param->right, 0u);
                EXPECT_EQ(param->bottom, 0u);
                EXPECT_EQ(param->maxCount, 0u);
                EXPECT_EQ(list->items, nullptr);
                auto *items = static_cast<NxBarcodeInfo *>(std::calloc(NXPDF417_MAX_RESULTS, sizeof(NxBarcodeInfo)));
                for (size_t i = 0; i < entries.size(); ++i) {
                    auto *data = static_cast<unsigned char *>(std::calloc(3000, 1));
                    std::memcpy(data, entries[i].data(), entries[i].size());
                    items[i].data = data;
                    items[i].length = static_cast<int32_t>(entries[i].size());
                }
                list->items = items;
                list->count = static_cast<uint32_t>(entries.size());
                listReleased = false;
                return status;
            },
            [this](NxDecodeResult *list) {
                ++frees;
                for (uint32_t i = 0; i < list->count; ++i) {
                    std::free(list->items[i].data);
                }
                std::free(list->items);
                list->items = nullptr;
                list->count = 0;
                listReleased = true;
            },
        };
    }
};

TEST(Button1Click, ThreeSymbolsLeaveTheThirdInTheMemo) {
    ScriptedDialog dialog;
    dialog.answers = {"/images/three.tif"};
    RecordingMemo memo;
    FakeLibrary library;
    library.entries = {"first", "second", "third"};

    EXPECT_EQ(Button1Click(dialog, memo, library.Calls()), NXPDF417_STATUS_OK);

    EXPECT_EQ(library.fileNames, std::vector<std::string>{"/images/three.tif"});
    EXPECT_EQ(memo.writes, (std::vector<std::string>{"first", "second", "third"}));
    EXPECT_EQ(memo.text, "third");
    EXPECT_EQ(library.inits, 1);
    EXPECT_EQ(library.frees, 1);
    EXPECT_TRUE(library.listReleased);
}

// Whatever the status, the list is released; only status 1 touches the memo,
// even when the failed call left entries in the list.
TEST(Button1Click, StatusOtherThanOneLeavesTheMemoAndReleasesTheList) {
    const int32_t statuses[] = {0, NXPDF417_STATUS_NO_MEMORY, NXPDF417_STATUS_NO_PIXELS,
                                NXPDF417_STATUS_NULL_ARGUMENT, -1};
    for (int32_t status : statuses) {
        SCOPED_TRACE(status);
        ScriptedDialog dialog;
        dialog.answers = {"/images/pages.tif"};
        RecordingMemo memo;
        FakeLibrary library;
        library.status = status;
        library.entries = {"from an earlier page"};

        EXPECT_EQ(Button1Click(dialog, memo, library.Calls()), status);

        EXPECT_EQ(memo.text, "Memo1");
        EXPECT_TRUE(memo.writes.empty());
        EXPECT_EQ(library.frees, 1);
        EXPECT_TRUE(library.listReleased);
    }
}

TEST(Button1Click, SuccessWithoutEntriesLeavesTheMemo) {
    ScriptedDialog dialog;
    dialog.answers = {"/images/blank.png"};
    RecordingMemo memo;
    FakeLibrary library;

    EXPECT_EQ(Button1Click(dialog, memo, library.Calls()), NXPDF417_STATUS_OK);
    EXPECT_EQ(memo.text, "Memo1");
    EXPECT_EQ(library.frees, 1);
}

// A cancel on the first click decodes an empty name; a cancel later decodes
// the name chosen before, as the dialog still holds it.
TEST(Button1Click, CancelStillCallsTheLibraryWithTheNameTheDialogHolds) {
    ScriptedDialog dialog;
    dialog.answers = {"", "/images/a.png", ""};
    RecordingMemo memo;
    FakeLibrary library;
    library.status = 0;

    for (int click = 0; click < 3; ++click) {
        Button1Click(dialog, memo, library.Calls());
    }

    EXPECT_EQ(library.fileNames, (std::vector<std::string>{"", "/images/a.png", "/images/a.png"}));
    EXPECT_EQ(library.frees, 3);
    EXPECT_EQ(memo.text, "Memo1");
}

TEST(Button1Click, TextEndsAtTheFirstZeroByte) {
    ScriptedDialog dialog;
    dialog.answers = {"/images/binary.png"};
    RecordingMemo memo;
    FakeLibrary library;
    library.entries = {std::string("AB\0CD", 5)};

    Button1Click(dialog, memo, library.Calls());
    EXPECT_EQ(memo.text, "AB");
}

TEST(Button1Click, ListIsReleasedWhenTheMemoThrows) {
    ScriptedDialog dialog;
    dialog.answers = {"/images/a.png"};
    RecordingMemo memo;
    memo.failOnWrite = true;
    FakeLibrary library;
    library.entries = {"text"};

    EXPECT_THROW(Button1Click(dialog, memo, library.Calls()), std::runtime_error);
    EXPECT_EQ(library.frees, 1);
    EXPECT_TRUE(library.listReleased);
}

TEST(EntryText, StopsAtZeroByteOrLength) {
    unsigned char bytes[] = {'a', 'b', 'c', 0, 'd', 'e'};
    struct Case {
        unsigned char *data;
        int32_t length;
        std::string expected;
    } cases[] = {
        {bytes, 3, "abc"},                // the zero byte right after the data
        {bytes, 6, "abc"},                // a zero byte inside the data ends the text
        {bytes, 2, "ab"},                 // never past the length
        {bytes, 0, ""},
        {bytes, -4, ""},                  // a negative length is read as empty
        {nullptr, 5, ""},                 // no data buffer
    };
    for (const Case &c : cases) {
        NxBarcodeInfo entry = {};
        entry.data = c.data;
        entry.length = c.length;
        EXPECT_EQ(EntryText(entry), c.expected) << "length " << c.length;
    }
}

}  // namespace
