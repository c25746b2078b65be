// Character sets of ECI designators and the conversion of symbol data to
// UTF-8.
//
// The data is cut where each ECI takes effect; every piece goes through one
// iconv descriptor of its own (opened per piece, so no state is shared
// between threads). When iconv stops at a sequence it cannot convert, that
// one byte is set aside as unconverted and the conversion starts again
// after it, so one bad byte costs one byte of text and never the rest.
// Memory that runs out is never taken for bytes that do not convert: it
// throws std::bad_alloc. iconv_open says ENOMEM for it, but a failed
// allocation while it loads a character set's module can read as EINVAL
// ("no such conversion"), so a character set that opened before in this
// process and fails now is taken as memory running out, and one that never
// opened is tried a second time before its bytes are given up.
#include "eci_text.h"

#include <iconv.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <new>

#include "byte_text.h"

namespace {

struct Assignment {
    uint32_t eci;
    const char *name;
};

// The ECI assignments of AIM's register that name a character set.
constexpr Assignment kAssignments[] = {
    {0, "IBM437"},       {1, "ISO-8859-1"},   {2, "IBM437"},       {3, "ISO-8859-1"},
    {4, "ISO-8859-2"},   {5, "ISO-8859-3"},   {6, "ISO-8859-4"},   {7, "ISO-8859-5"},
    {8, "ISO-8859-6"},   {9, "ISO-8859-7"},   {10, "ISO-8859-8"},  {11, "ISO-8859-9"},
    {12, "ISO-8859-10"}, {13, "ISO-8859-11"}, {15, "ISO-8859-13"}, {16, "ISO-8859-14"},
    {17, "ISO-8859-15"}, {18, "ISO-8859-16"}, {20, "SHIFT_JIS"},   {21, "CP1250"},
    {22, "CP1251"},      {23, "CP1252"},      {24, "CP1256"},      {25, "UTF-16BE"},
    {26, "UTF-8"},       {27, "US-ASCII"},    {28, "BIG5"},        {29, "GB2312"},
    {30, "EUC-KR"},      {31, "GBK"},         {32, "GB18030"},     {33, "UTF-16LE"},
    {34, "UTF-32BE"},    {35, "UTF-32LE"},
};

// Whether each assignment's character set has opened in this process.
std::atomic<bool> gOpened[sizeof kAssignments / sizeof kAssignments[0]];

std::atomic<bool> *OpenedFlag(const char *charset) {
    for (size_t i = 0; i < sizeof kAssignments / sizeof kAssignments[0]; ++i) {
        if (std::strcmp(kAssignments[i].name, charset) == 0) return &gOpened[i];
    }
    return nullptr;
}

// A descriptor converting charset to UTF-8, or -1 when there is no such
// conversion; throws std::bad_alloc when memory ran out.
iconv_t OpenConversion(const char *charset) {
    std::atomic<bool> *opened = OpenedFlag(charset);
    for (int attempt = 0; attempt < 2; ++attempt) {
        iconv_t cd = iconv_open("UTF-8", charset);
        if (cd != reinterpret_cast<iconv_t>(-1)) {
            if (opened) opened->store(true, std::memory_order_relaxed);
            return cd;
        }
        if (errno == ENOMEM || (opened && opened->load(std::memory_order_relaxed))) throw std::bad_alloc();
    }
    return reinterpret_cast<iconv_t>(-1);
}

// Closes the descriptor on every way out.
struct Conversion {
    iconv_t cd;
    ~Conversion() { iconv_close(cd); }
};

void AppendHex(std::string &out, unsigned char byte) {
    static const char kDigits[] = "0123456789ABCDEF";
    out += "\\x";
    out.push_back(kDigits[byte >> 4]);
    out.push_back(kDigits[byte & 15]);
}

void AppendConverted(ConvertedText &text, const std::string &utf8) {
    text.utf8 += utf8;
    text.printable += EscapeBytes(reinterpret_cast<const unsigned char *>(utf8.data()), utf8.size());
}

void AppendUnconverted(ConvertedText &text, const unsigned char *bytes, size_t size) {
    text.complete = text.complete && size == 0;
    for (size_t i = 0; i < size; ++i) {
        AppendHex(text.printable, bytes[i]);
    }
}

// Converts one piece in the named character set (null: none).
void ConvertPiece(ConvertedText &text, const unsigned char *bytes, size_t size, const char *charset) {
    if (size == 0) {
        return;
    }
    if (charset == nullptr) {
        AppendUnconverted(text, bytes, size);
        return;
    }
    iconv_t cd = OpenConversion(charset);
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        AppendUnconverted(text, bytes, size);
        return;
    }
    Conversion conversion{cd};
    std::string out;
    char buffer[1024];
    size_t done = 0;
    while (done < size) {
        char *in = const_cast<char *>(reinterpret_cast<const char *>(bytes + done));
        size_t inLeft = size - done;
        char *outPtr = buffer;
        size_t outLeft = sizeof buffer;
        size_t result = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
        const int error = errno;
        out.append(buffer, static_cast<size_t>(outPtr - buffer));
        done = size - inLeft;
        if (result != static_cast<size_t>(-1)) {
            break;
        }
        if (error == E2BIG) {
            continue;
        }
        if (error == ENOMEM) {
            throw std::bad_alloc();
        }
        // EILSEQ or EINVAL (a sequence cut off at the end of the piece): one
        // byte is given up, the rest goes on from a fresh state.
        AppendConverted(text, out);
        out.clear();
        AppendUnconverted(text, bytes + done, 1);
        ++done;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    // Whatever a stateful character set still holds.
    char *outPtr = buffer;
    size_t outLeft = sizeof buffer;
    if (iconv(cd, nullptr, nullptr, &outPtr, &outLeft) != static_cast<size_t>(-1)) {
        out.append(buffer, static_cast<size_t>(outPtr - buffer));
    }
    AppendConverted(text, out);
}

}  // namespace

const char *EciCharsetName(uint32_t eci) {
    for (const Assignment &a : kAssignments) {
        if (a.eci == eci) {
            return a.name;
        }
    }
    return nullptr;
}

ConvertedText ConvertToUtf8(const unsigned char *bytes, size_t size, const std::vector<EciMark> &marks) {
    ConvertedText text;
    size_t start = 0;
    const char *charset = "ISO-8859-1";
    for (const EciMark &mark : marks) {
        size_t end = mark.offset < size ? mark.offset : size;
        if (end < start) {
            end = start;
        }
        ConvertPiece(text, bytes + start, end - start, charset);
        start = end;
        charset = EciCharsetName(mark.eci);
    }
    ConvertPiece(text, bytes + start, size - start, charset);
    return text;
}
