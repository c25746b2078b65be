// The demo's one window, built with FLTK: the form "Form1" with its memo
// (Memo1), its button (Button1) and its picture dialog (OpenPictureDialog1),
// held in members memo1_, button1_ and openPictureDialog1_ (X11 defines
// Button1 as a macro).
//
// Positions and sizes are those of the form: the window at 192, 114 with a
// 383 x 323 client area, the button at 56, 16 (145 x 25), the memo at 56, 56
// (273 x 209) reading "Memo1". Pressing the button runs Button1Click.
#pragma once

#include <memory>
#include <string>

#include "button1_click.h"

class Fl_Button;
class Fl_Widget;
class Fl_Double_Window;
class Fl_Text_Buffer;
class Fl_Text_Editor;

// The picture-file open dialog on FLTK's native file chooser, filtered to the
// picture files that the page reader opens.
class FltkPictureDialog : public PictureDialog {
public:
    bool Execute() override;
};

// The memo on an FLTK text editor; the bytes are shown as described at
// MemoDisplayText.
class FltkMemo : public MemoView {
public:
    FltkMemo(int x, int y, int w, int h, const char *initialText);
    ~FltkMemo() override;
    FltkMemo(const FltkMemo &) = delete;
    FltkMemo &operator=(const FltkMemo &) = delete;
    void SetText(const std::string &bytes) override;

private:
    Fl_Text_Buffer *buffer_;
    Fl_Text_Editor *editor_;
};

class TForm1 {
public:
    explicit TForm1(DecodeCalls calls);
    ~TForm1();
    TForm1(const TForm1 &) = delete;
    TForm1 &operator=(const TForm1 &) = delete;

    // Shows the window (argc/argv carry FLTK's standard options, e.g. -display).
    void Show(int argc, char **argv);

private:
    static void OnButton1(Fl_Widget *, void *self);

    DecodeCalls calls_;
    std::unique_ptr<Fl_Double_Window> window_;
    std::unique_ptr<FltkMemo> memo1_;
    Fl_Button *button1_ = nullptr;
    FltkPictureDialog openPictureDialog1_;
};

// Shows text in a modal box with a single OK button and no icon, and returns
// when the user closes it.
void ShowMessageBox(const char *text);
