// DecodeDemo: one window that decodes a picture file chosen by the user.
//
// Start-up installs the library's message handler (library messages appear in
// a modal box with one OK button), creates the form and runs the event loop.
// An exception that reaches start-up is shown in the same box; the program
// then ends with status 0. The library's three file functions are linked by
// name: shared libraries here have no export ordinals.
#include <FL/Fl.H>

#include <exception>

#include "NxPDF417Decode.h"
#include "main_form.h"

namespace {

void ShowLibraryMessage(const char *text, void *) { ShowMessageBox(text); }

DecodeCalls LibraryDecodeCalls() {
    return DecodeCalls{&NxPDF417DecodeInit, &NxPDF417DecodeFromFile, &NxPDF417DecodeFree};
}

}  // namespace

int main(int argc, char **argv) {
    NxPDF417SetMessageHandler(&ShowLibraryMessage, nullptr);
    try {
        TForm1 Form1(LibraryDecodeCalls());
        Form1.Show(argc, argv);
        Fl::run();
    } catch (const std::exception &e) {
        ShowMessageBox(e.what());
    } catch (...) {
        ShowMessageBox("");
    }
    NxPDF417SetMessageHandler(nullptr, nullptr);
    return 0;
}
