// DecodeDemo on Windows: the one-window form on the plain Win32 API.
//
// The form "Form1" (at 192, 114, 383 x 323 pixels, button-face colour,
// "MS Sans Serif" of height -11) holds the button "open image and decode"
// (56, 16, 145 x 25) and the multi-line memo reading "Memo1" (56, 56,
// 273 x 209). The button runs Button1Click with the common open-file dialog
// as the picture dialog (it keeps the name chosen last) and the memo as the
// view. The program binds the decoder's functions by ordinal when it is
// loaded: its import library names none of them (1 NxPDF417DecodeInit,
// 3 NxPDF417DecodeFromFile, 4 NxPDF417DecodeFree, 5 NxPDF417SetMessageHandler).
// Library messages appear in a task-modal box with one OK button and no
// icon; so does an exception that reaches the start, after which the
// program ends with status 0.
#include <windows.h>
#include <commdlg.h>

#include <exception>
#include <stdexcept>
#include <string>

#include "NxPDF417Decode.h"
#include "button1_click.h"
#include "memo_text.h"

namespace {

constexpr int kButton1Id = 1;
constexpr int kMemo1Id = 2;

std::wstring Utf8ToWide(const std::string &utf8) {
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(n), L'\0');
    if (n > 0) MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), n);
    return wide;
}

void ShowMessageBox(const char *text) {
    MessageBoxW(nullptr, Utf8ToWide(text ? text : "").c_str(), L"DecodeDemo", MB_OK | MB_TASKMODAL);
}

void ShowLibraryMessage(const char *text, void *) { ShowMessageBox(text); }

// The open-picture dialog: the common file dialog with the page reader's
// picture kinds. The name is an 8-bit string in the ANSI code page, as the
// library takes it.
class Win32PictureDialog : public PictureDialog {
public:
    explicit Win32PictureDialog(HWND owner) : owner_(owner) {}
    bool Execute() override {
        char name[MAX_PATH] = "";
        OPENFILENAMEA ofn{};
        ofn.lStructSize = sizeof ofn;
        ofn.hwndOwner = owner_;
        ofn.lpstrFilter =
            "All pictures (*.png;*.jpg;*.jpeg;*.bmp;*.tif;*.tiff;*.gif)\0"
            "*.png;*.jpg;*.jpeg;*.bmp;*.tif;*.tiff;*.gif\0"
            "PNG (*.png)\0*.png\0JPEG (*.jpg;*.jpeg)\0*.jpg;*.jpeg\0Bitmaps (*.bmp)\0*.bmp\0"
            "TIFF (*.tif;*.tiff)\0*.tif;*.tiff\0GIF (*.gif)\0*.gif\0All files (*.*)\0*.*\0";
        ofn.lpstrFile = name;
        ofn.nMaxFile = sizeof name;
        ofn.Flags = OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_HIDEREADONLY | OFN_PATHMUSTEXIST;
        if (!GetOpenFileNameA(&ofn)) return false;
        fileName_ = name;
        return true;
    }

private:
    HWND owner_;
};

// The memo: a multi-line edit control; the text is shown as MemoDisplayText
// makes it, with Windows line breaks.
class Win32Memo : public MemoView {
public:
    explicit Win32Memo(HWND edit) : edit_(edit) {}
    void SetText(const std::string &bytes) override {
        const std::string shown = MemoDisplayText(bytes);
        std::string lines;
        for (char c : shown) {
            if (c == '\n') lines.push_back('\r');
            lines.push_back(c);
        }
        SetWindowTextW(edit_, Utf8ToWide(lines).c_str());
    }

private:
    HWND edit_;
};

struct TForm1 {
    HWND window = nullptr;
    HWND button1 = nullptr;
    HWND memo1 = nullptr;
    HFONT font = nullptr;
    Win32PictureDialog *openPictureDialog1 = nullptr;
};

TForm1 Form1;

DecodeCalls LibraryDecodeCalls() {
    return DecodeCalls{&NxPDF417DecodeInit, &NxPDF417DecodeFromFile, &NxPDF417DecodeFree};
}

void Button1Click() {
    Win32Memo memo(Form1.memo1);
    Button1Click(*Form1.openPictureDialog1, memo, LibraryDecodeCalls());
}

LRESULT CALLBACK FormProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_COMMAND:
            if (LOWORD(wParam) == kButton1Id && HIWORD(wParam) == BN_CLICKED) {
                try {
                    Button1Click();
                } catch (const std::exception &e) {
                    ShowMessageBox(e.what());
                }
                return 0;
            }
            break;
        case WM_DESTROY: PostQuitMessage(0); return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

void CreateForm1(HINSTANCE instance) {
    WNDCLASSW formClass{};
    formClass.lpfnWndProc = FormProc;
    formClass.hInstance = instance;
    formClass.hCursor = LoadCursor(nullptr, IDC_ARROW);
    formClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    formClass.lpszClassName = L"TForm1";
    RegisterClassW(&formClass);
    Form1.window = CreateWindowExW(0, L"TForm1", L"Form1", WS_OVERLAPPEDWINDOW, 192, 114, 383, 323, nullptr,
                                   nullptr, instance, nullptr);
    if (!Form1.window) throw std::runtime_error("the window cannot be made");
    Form1.font = CreateFontW(-11, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                             CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, L"MS Sans Serif");
    Form1.memo1 = CreateWindowExW(WS_EX_CLIENTEDGE, L"EDIT", L"Memo1",
                                  WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN,
                                  56, 56, 273, 209, Form1.window, reinterpret_cast<HMENU>(kMemo1Id), instance,
                                  nullptr);
    Form1.button1 = CreateWindowExW(0, L"BUTTON", L"open image and decode",
                                    WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 56, 16, 145, 25,
                                    Form1.window, reinterpret_cast<HMENU>(kButton1Id), instance, nullptr);
    for (HWND control : {Form1.memo1, Form1.button1}) {
        SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(Form1.font), TRUE);
    }
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int show) {
    NxPDF417SetMessageHandler(&ShowLibraryMessage, nullptr);
    try {
        CreateForm1(instance);
        Win32PictureDialog dialog(Form1.window);
        Form1.openPictureDialog1 = &dialog;
        ShowWindow(Form1.window, show);
        UpdateWindow(Form1.window);
        MSG message;
        while (GetMessageW(&message, nullptr, 0, 0) > 0) {
            if (IsDialogMessageW(Form1.window, &message)) continue;
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        Form1.openPictureDialog1 = nullptr;
    } catch (const std::exception &e) {
        ShowMessageBox(e.what());
    } catch (...) {
        ShowMessageBox("");
    }
    NxPDF417SetMessageHandler(nullptr, nullptr);
    if (Form1.font) DeleteObject(Form1.font);
    return 0;
}
