// The demo's click handler with the real decoder library and the sample
// images; only the dialog and the memo are stand-ins.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "button1_click.h"

namespace {

const std::string kExamples = NX_EXAMPLES_DIR;

class NamedDialog : public PictureDialog {
public:
    std::vector<std::string> answers;  // empty: the user cancels
    size_t next = 0;
    bool Execute() override {
        const std::string answer = answers.at(next++);
        if (answer.empty()) return false;
        fileName_ = answer;
        return true;
    }
};

class TextMemo : public MemoView {
public:
    std::string text = "Memo1";
    void SetText(const std::string &bytes) override { text = bytes; }
};

DecodeCalls Library() { return DecodeCalls{&NxPDF417DecodeInit, &NxPDF417DecodeFromFile, &NxPDF417DecodeFree}; }

TEST(Button1ClickWithTheLibrary, ThreePageFileLeavesTheThirdSymbol) {
    NamedDialog dialog;
    dialog.answers = {kExamples + "/multipage.tif"};
    TextMemo memo;
    EXPECT_EQ(Button1Click(dialog, memo, Library()), NXPDF417_STATUS_OK);
    EXPECT_EQ(memo.text, "INVOICE 2024-0117 page 3: total 33.40 EUR, due 2024-02-15");
}

TEST(Button1ClickWithTheLibrary, ControlBytesReachTheMemo) {
    NamedDialog dialog;
    dialog.answers = {kExamples + "/id_card.png"};
    TextMemo memo;
    EXPECT_EQ(Button1Click(dialog, memo, Library()), NXPDF417_STATUS_OK);
    EXPECT_EQ(memo.text,
              "@\n\x1E\rANSI 636000100002DL00410185ZV02260032DLDAQD12345678\nDCSSAMPLE\nDACJANE\nDADMARIE\n"
              "DBD01152024\nDBB05151990\nDBA05152030\nDBC2\nDAYBLU\nDAU066 in\nDAG123 EXAMPLE ST\nDAIANYTOWN\n"
              "DAJVA\nDAK000000000\nDCFTEST0000FAKE\nDCGUSA\r");
}

// A cancelled first click decodes the empty name, which yields no page; a
// file that cannot be read leaves the text of the click before.
TEST(Button1ClickWithTheLibrary, FailuresLeaveTheMemo) {
    NamedDialog dialog;
    dialog.answers = {"", kExamples + "/boarding_pass.png", kExamples + "/no_such_file.png"};
    TextMemo memo;

    EXPECT_EQ(Button1Click(dialog, memo, Library()), 0);
    EXPECT_EQ(memo.text, "Memo1");

    EXPECT_EQ(Button1Click(dialog, memo, Library()), NXPDF417_STATUS_OK);
    EXPECT_EQ(memo.text, "M1DOE/JANE MARIE     EXK7QPZ LHRJFKBA 0175 123Y012A0001 100");

    EXPECT_EQ(Button1Click(dialog, memo, Library()), 0);
    EXPECT_EQ(memo.text, "M1DOE/JANE MARIE     EXK7QPZ LHRJFKBA 0175 123Y012A0001 100");
}

}  // namespace
