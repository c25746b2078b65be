// The demo window on FLTK.
//
// The form's widgets take the pixel positions of the form description; the
// 8-point "MS Sans Serif" of the original becomes FLTK's Helvetica at 11
// pixels. The memo shows the decoded bytes through MemoDisplayText (valid
// UTF-8 as it is, anything else read as Latin-1). Library messages and any
// exception that reaches start-up are shown in ShowMessageBox.
#include "main_form.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Native_File_Chooser.H>
#include <FL/Fl_Return_Button.H>
#include <FL/Fl_Text_Buffer.H>
#include <FL/Fl_Text_Editor.H>

#include "memo_text.h"

namespace {

constexpr int kFontSize = 11;

// The picture files the page reader opens.
constexpr const char *kPictureFilter =
    "All pictures\t*.{png,jpg,jpeg,bmp,tif,tiff,gif,pnm,pbm,pgm,ppm,webp}\n"
    "PNG\t*.png\n"
    "JPEG\t*.{jpg,jpeg}\n"
    "TIFF\t*.{tif,tiff}\n"
    "Bitmap\t*.bmp\n"
    "GIF\t*.gif\n"
    "Portable anymap\t*.{pnm,pbm,pgm,ppm}\n"
    "WebP\t*.webp\n"
    "All files\t*";

}  // namespace

bool FltkPictureDialog::Execute() {
    Fl_Native_File_Chooser chooser(Fl_Native_File_Chooser::BROWSE_FILE);
    chooser.title("Open");
    chooser.filter(kPictureFilter);
    if (!fileName_.empty()) {
        chooser.preset_file(fileName_.c_str());
    }
    if (chooser.show() != 0) {  // 1 cancelled, -1 failed
        return false;
    }
    const char *chosen = chooser.filename();
    if (chosen == nullptr || *chosen == '\0') {
        return false;
    }
    fileName_ = chosen;
    return true;
}

FltkMemo::FltkMemo(int x, int y, int w, int h, const char *initialText)
    : buffer_(new Fl_Text_Buffer()), editor_(new Fl_Text_Editor(x, y, w, h)) {
    editor_->buffer(buffer_);
    editor_->textsize(kFontSize);
    editor_->textfont(FL_HELVETICA);
    editor_->wrap_mode(Fl_Text_Display::WRAP_AT_BOUNDS, 0);
    buffer_->text(initialText);
}

FltkMemo::~FltkMemo() {
    // The editor belongs to the window; it must not outlive its buffer.
    editor_->buffer(nullptr);
    delete buffer_;
}

void FltkMemo::SetText(const std::string &bytes) {
    buffer_->text(MemoDisplayText(bytes).c_str());
}

TForm1::TForm1(DecodeCalls calls) : calls_(std::move(calls)) {
    window_ = std::make_unique<Fl_Double_Window>(192, 114, 383, 323, "Form1");
    window_->labelsize(kFontSize);
    memo1_ = std::make_unique<FltkMemo>(56, 56, 273, 209, "Memo1");
    button1_ = new Fl_Button(56, 16, 145, 25, "open image and decode");
    button1_->labelsize(kFontSize);
    button1_->callback(&TForm1::OnButton1, this);
    window_->end();
}

TForm1::~TForm1() {
    // The window deletes its widgets, the memo's editor among them; the memo
    // releases its buffer first.
    memo1_.reset();
    window_.reset();
}

void TForm1::Show(int argc, char **argv) {
    window_->show(argc, argv);
    // show(argc, argv) may take a position from the command line; without one
    // the window stays where the form puts it.
}

void TForm1::OnButton1(Fl_Widget *, void *self) {
    auto *form = static_cast<TForm1 *>(self);
    Button1Click(form->openPictureDialog1_, *form->memo1_, form->calls_);
}

void ShowMessageBox(const char *text) {
    // '@' starts a symbol in an FLTK label; doubled it stands for itself.
    std::string label;
    for (const char *c = text ? text : ""; *c != '\0'; ++c) {
        label.push_back(*c);
        if (*c == '@') {
            label.push_back('@');
        }
    }
    Fl_Double_Window box(320, 110, "NxPDF417Decode");
    box.labelsize(kFontSize);
    auto *message = new Fl_Box(15, 10, 290, 55);
    message->copy_label(label.c_str());
    message->labelsize(kFontSize);
    message->align(FL_ALIGN_INSIDE | FL_ALIGN_WRAP | FL_ALIGN_LEFT);
    auto *ok = new Fl_Return_Button(125, 72, 70, 25, "OK");
    ok->labelsize(kFontSize);
    ok->callback([](Fl_Widget *w, void *) { w->window()->hide(); });
    box.end();
    box.set_modal();
    box.hotspot(ok);
    box.show();
    while (box.shown()) {
        Fl::wait();
    }
}
