// The Windows C runtime opens the standard streams in text mode, where every
// LF written becomes CR LF and a byte 0x1A read ends the input. The tool's
// output is bytes (--raw) and lines ending in LF, as on Linux: the streams
// are switched to binary mode before main runs.
#include <fcntl.h>
#include <io.h>

#include <cstdio>

namespace {

const bool kBinaryStreams = [] {
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    return true;
}();

}  // namespace
