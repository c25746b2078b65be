// pdf417decode: prints the PDF417 symbols found in image files.
//
// The arguments and the decoding loop are in command_line.cpp and
// decode_files.cpp; this file binds them to the page reader and the decoder
// and to the standard streams. The decoder's own messages (internal limits,
// memory) go to stderr with the program's name in front.
#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include "NxImageRW.h"
#include "NxPDF417Decode.h"
#include "decode_files.h"

namespace {

// context: main's flag telling whether stderr is a terminal, where the
// progress line is cleared first.
void ShowDecoderMessage(const char *text, void *context) {
    std::string line = *static_cast<const bool *>(context) ? "\r\033[K" : "";
    line += "pdf417decode: decoder: ";
    line += text;
    line += '\n';
    std::cerr << line << std::flush;
}

}  // namespace

int main(int argc, char **argv) {
    std::ios::sync_with_stdio(false);
    bool stderrIsTerminal = isatty(STDERR_FILENO) == 1;
    NxPDF417SetMessageHandler(&ShowDecoderMessage, &stderrIsTerminal);
    std::vector<std::string> args(argv + 1, argv + argc);
    ToolLibrary library{
        &NxImageRWGetPageCount, &NxImageRWInit,      &NxImageRWLoadPage, &NxImageRWFree,
        &NxPDF417DecodeInit,    &NxPDF417Decode,     &NxPDF417DecodeFree, &NxPDF417GetSymbolDetails,
        &NxImageRWLastReason,   &NxImageRWFilePixelBudget, &NxImageRWPageIsBlank,
    };
    int status = RunDecodeTool(args, library, std::cout, std::cerr, stderrIsTerminal);
    NxPDF417SetMessageHandler(nullptr, nullptr);
    std::cout.flush();
    if (!std::cout) {
        std::cerr << "pdf417decode: cannot write the output\n";
        return kExitTrouble;
    }
    return status;
}
