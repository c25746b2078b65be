// pdf417decode: prints the PDF417 symbols found in image files.
//
// The arguments and the decoding loop are in command_line.cpp and
// decode_files.cpp; this file binds them to the page reader and the decoder
// and to the standard streams.
#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include "NxImageRW.h"
#include "NxPDF417Decode.h"
#include "decode_files.h"

int main(int argc, char **argv) {
    std::ios::sync_with_stdio(false);
    std::vector<std::string> args(argv + 1, argv + argc);
    ToolLibrary library{
        &NxImageRWGetPageCount, &NxImageRWInit,      &NxImageRWLoadPage, &NxImageRWFree,
        &NxPDF417DecodeInit,    &NxPDF417Decode,     &NxPDF417DecodeFree,
    };
    int status = RunDecodeTool(args, library, std::cout, std::cerr, isatty(STDERR_FILENO) == 1);
    std::cout.flush();
    if (!std::cout) {
        std::cerr << "pdf417decode: cannot write the output\n";
        return kExitTrouble;
    }
    return status;
}
