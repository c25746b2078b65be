// pdf417decode: prints the PDF417 symbols found in image files.
//
// The arguments and the decoding loop are in command_line.cpp and
// decode_files.cpp; this file binds them to the page reader and the decoder
// and to the standard streams. The decoder's own messages (internal limits,
// memory) go to stderr with the program's name in front, in order with the
// output of the page being decoded. Memory that runs out outside the
// decoding loop ends the program with status 2 and says so.
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <new>
#include <string>
#include <vector>

#include "NxImageRW.h"
#include "NxPDF417Decode.h"
#include "decode_files.h"

namespace {

// Whether stderr is a terminal (the one call here that depends on the
// platform).
bool StderrIsTerminal() { return isatty(STDERR_FILENO) == 1; }

// context: main's flag telling whether stderr is a terminal, where the
// progress line is cleared first.
void ShowDecoderMessage(const char *text, void *context) {
    if (TakeDecoderMessage(text)) {
        return;
    }
    try {
        std::string line = *static_cast<const bool *>(context) ? "\r\033[K" : "";
        line += "pdf417decode: decoder: ";
        line += text;
        line += '\n';
        std::cerr << line << std::flush;
    } catch (const std::bad_alloc &) {
        std::fputs("pdf417decode: decoder: ", stderr);
        std::fputs(text, stderr);
        std::fputs("\n", stderr);
    }
}

}  // namespace

int main(int argc, char **argv) {
    bool stderrIsTerminal = StderrIsTerminal();
    NxPDF417SetMessageHandler(&ShowDecoderMessage, &stderrIsTerminal);
    int status = kExitTrouble;
    try {
        std::ios::sync_with_stdio(false);  // gives the streams buffers of their own: may run out
        std::vector<std::string> args(argv + 1, argv + argc);
        ToolLibrary library{
            &NxImageRWGetPageCount, &NxImageRWInit,      &NxImageRWLoadPage, &NxImageRWFree,
            &NxPDF417DecodeInit,    &NxPDF417Decode,     &NxPDF417DecodeFree, &NxPDF417GetSymbolDetails,
            &NxImageRWLastReason,   &NxImageRWFilePixelBudget, &NxImageRWPageIsBlank,
        };
        status = RunDecodeTool(args, library, std::cout, std::cerr, stderrIsTerminal);
    } catch (const std::bad_alloc &) {
        std::cerr.flush();
        std::fputs("pdf417decode: not enough memory\n", stderr);
        status = kExitTrouble;
    }
    NxPDF417SetMessageHandler(nullptr, nullptr);
    std::cout.flush();
    if (!std::cout) {
        std::cerr.flush();
        std::fputs("pdf417decode: cannot write the output\n", stderr);
        return kExitTrouble;
    }
    return status;
}
