// iconv on Windows for the ECI text (see iconv.h). One character at a time:
// the source decoder tells how many bytes the next character takes (none
// yet: the sequence is cut off, EINVAL; it cannot be read: EILSEQ), the
// character is written as UTF-8 (no room: E2BIG), and the input moves on.
// Character sets without a decoder of their own go through the code page of
// the same name with MB_ERR_INVALID_CHARS, trying one byte, then two (four
// for GB18030) for a double-byte set's lead byte.
#include "iconv.h"

#include <windows.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace {

enum class Source { Latin1, Ascii, Utf8, Utf16Be, Utf16Le, Utf32Be, Utf32Le, CodePage };

// What an iconv_t points to: iconv_open allocates it, iconv only reads it and iconv_close deletes
// it. No conversion state is kept, so a later call can go on at any character boundary. codePage
// is 0 unless source is CodePage.
struct Converter {
    Source source;
    UINT codePage;
};

struct Name {
    const char *name;
    Source source;
    UINT codePage;
};

// The character sets eci_text.cpp names. ISO 8859-10, -14 and -16 have no
// Windows code page; ISO 8859-11 is read as Windows-874, its superset.
constexpr Name kNames[] = {
    {"ISO-8859-1", Source::Latin1, 0},    {"US-ASCII", Source::Ascii, 0},
    {"UTF-8", Source::Utf8, 0},           {"UTF-16BE", Source::Utf16Be, 0},
    {"UTF-16LE", Source::Utf16Le, 0},     {"UTF-32BE", Source::Utf32Be, 0},
    {"UTF-32LE", Source::Utf32Le, 0},     {"IBM437", Source::CodePage, 437},
    {"ISO-8859-2", Source::CodePage, 28592}, {"ISO-8859-3", Source::CodePage, 28593},
    {"ISO-8859-4", Source::CodePage, 28594}, {"ISO-8859-5", Source::CodePage, 28595},
    {"ISO-8859-6", Source::CodePage, 28596}, {"ISO-8859-7", Source::CodePage, 28597},
    {"ISO-8859-8", Source::CodePage, 28598}, {"ISO-8859-9", Source::CodePage, 28599},
    {"ISO-8859-11", Source::CodePage, 874},  {"ISO-8859-13", Source::CodePage, 28603},
    {"ISO-8859-15", Source::CodePage, 28605}, {"SHIFT_JIS", Source::CodePage, 932},
    {"CP1250", Source::CodePage, 1250},   {"CP1251", Source::CodePage, 1251},
    {"CP1252", Source::CodePage, 1252},   {"CP1256", Source::CodePage, 1256},
    {"BIG5", Source::CodePage, 950},      {"GB2312", Source::CodePage, 936},
    {"EUC-KR", Source::CodePage, 51949},  {"GBK", Source::CodePage, 936},
    {"GB18030", Source::CodePage, 54936},
};

// Decoder results above 0 are the bytes a character takes, so both failures must stay at or below
// 0: iconv tests used <= 0 before it moves on.
constexpr int kCutOff = 0;
constexpr int kInvalid = -1;

bool Scalar(uint32_t c) { return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF); }

// Needs n >= 1, as p[0] is read unchecked. Lead bytes C0 and C1 could only start overlong forms
// and F5 upwards lies beyond U+10FFFF, so the ranges leave them out. *c is set only on success.
int Utf8(const unsigned char *p, size_t n, uint32_t *c) {
    const unsigned b = p[0];
    int length;
    uint32_t value, least;
    if (b < 0x80) return *c = b, 1;
    if (b >= 0xC2 && b <= 0xDF) length = 2, value = b & 0x1F, least = 0x80;
    else if (b >= 0xE0 && b <= 0xEF) length = 3, value = b & 0x0F, least = 0x800;
    else if (b >= 0xF0 && b <= 0xF4) length = 4, value = b & 0x07, least = 0x10000;
    else return kInvalid;
    for (int k = 1; k < length; ++k) {
        // The bytes are tested in order: a sequence is cut off only if all bytes present could
        // still begin a character, while a wrong byte makes it invalid even when later ones are
        // absent.
        if (static_cast<size_t>(k) >= n) return kCutOff;
        if ((p[k] & 0xC0) != 0x80) return kInvalid;
        value = value << 6 | (p[k] & 0x3F);
        // A prefix that can only end as an overlong form or a surrogate.
        if (k == 1 && length == 3 && (value < 0x20 || (value >= 0x360 && value <= 0x37F))) return kInvalid;
        // After two bytes value lacks its low 12 bits, so 0x10 stands for U+10000 and 0x10F for
        // U+10F000. F4 90 gives 4 << 6 | 0x10 = 0x110, beyond U+10FFFF, and is refused without
        // waiting for the rest.
        if (k == 1 && length == 4 && (value < 0x10 || value > 0x10F)) return kInvalid;
    }
    if (value < least || !Scalar(value)) return kInvalid;
    *c = value;
    return length;
}

uint32_t Unit16(const unsigned char *p, bool big) { return big ? (p[0] << 8 | p[1]) : (p[1] << 8 | p[0]); }

int Utf16(const unsigned char *p, size_t n, bool big, uint32_t *c) {
    if (n < 2) return kCutOff;
    const uint32_t u = Unit16(p, big);
    // A low surrogate cannot come first; a high one needs its partner in the next two bytes. The
    // big-endian bytes D8 3D DE 00 give 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
    if (u >= 0xDC00 && u <= 0xDFFF) return kInvalid;
    if (u < 0xD800 || u > 0xDBFF) return *c = u, 2;
    if (n < 4) return kCutOff;
    const uint32_t low = Unit16(p + 2, big);
    if (low < 0xDC00 || low > 0xDFFF) return kInvalid;
    *c = 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
    return 4;
}

int Utf32(const unsigned char *p, size_t n, bool big, uint32_t *c) {
    if (n < 4) return kCutOff;
    // The top byte is widened before its shift: as a plain int, a value of 0x80 or more shifted by
    // 24 would reach the sign bit.
    const uint32_t v = big ? (uint32_t{p[0]} << 24 | p[1] << 16 | p[2] << 8 | p[3])
                           : (uint32_t{p[3]} << 24 | p[2] << 16 | p[1] << 8 | p[0]);
    if (!Scalar(v)) return kInvalid;
    *c = v;
    return 4;
}

// The shortest length that converts to exactly one character wins. A lead byte at the end of the
// input fails at length 1 and then finds length 2 beyond n, which reports it as cut off.
int CodePage(UINT codePage, const unsigned char *p, size_t n, uint32_t *c) {
    const int longest = codePage == 54936 ? 4 : 2;
    for (int length = 1; length <= longest; ++length) {
        if (static_cast<size_t>(length) > n) return kCutOff;
        wchar_t wide[4];
        const int got = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, reinterpret_cast<const char *>(p),
                                            length, wide, 4);
        // wchar_t has 16 bits on Windows, so a character above U+FFFF arrives as a surrogate pair,
        // handled below. Two ordinary characters, or 0 for a failed conversion, are not accepted
        // at this length.
        if (got == 1 && (wide[0] < 0xD800 || wide[0] > 0xDFFF)) return *c = wide[0], length;
        if (got == 2 && wide[0] >= 0xD800 && wide[0] <= 0xDBFF && wide[1] >= 0xDC00 && wide[1] <= 0xDFFF) {
            *c = 0x10000 + ((wide[0] - 0xD800u) << 10) + (wide[1] - 0xDC00u);
            return length;
        }
        // A single byte that is not a lead byte can only be itself.
        if (length == 1 && codePage != 54936 && !IsDBCSLeadByteEx(codePage, p[0])) return kInvalid;
    }
    return kInvalid;
}

// Needs n >= 1, which iconv's loop condition ensures: the single-byte cases read p[0] without
// looking at n.
int Decode(const Converter &cv, const unsigned char *p, size_t n, uint32_t *c) {
    switch (cv.source) {
        case Source::Latin1: return *c = p[0], 1;
        case Source::Ascii: return p[0] < 0x80 ? (*c = p[0], 1) : kInvalid;
        case Source::Utf8: return Utf8(p, n, c);
        case Source::Utf16Be: return Utf16(p, n, true, c);
        case Source::Utf16Le: return Utf16(p, n, false, c);
        case Source::Utf32Be: return Utf32(p, n, true, c);
        case Source::Utf32Le: return Utf32(p, n, false, c);
        case Source::CodePage: return CodePage(cv.codePage, p, n, c);
    }
    return kInvalid;
}

// Needs room for four bytes in out and a c that a decoder has accepted; returns the bytes written.
// U+20AC takes three: E0 | 2, 80 | 02 and 80 | 2C, that is E2 82 AC.
size_t EncodeUtf8(uint32_t c, char *out) {
    if (c < 0x80) return out[0] = static_cast<char>(c), 1;
    if (c < 0x800) {
        out[0] = static_cast<char>(0xC0 | c >> 6);
        out[1] = static_cast<char>(0x80 | (c & 0x3F));
        return 2;
    }
    if (c < 0x10000) {
        out[0] = static_cast<char>(0xE0 | c >> 12);
        out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (c & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | c >> 18);
    out[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (c & 0x3F));
    return 4;
}

}  // namespace

// Names are compared exactly, case included. The caller owns the result and hands it to
// iconv_close.
iconv_t iconv_open(const char *toCode, const char *fromCode) {
    if (!toCode || !fromCode || std::strcmp(toCode, "UTF-8") != 0) return reinterpret_cast<iconv_t>(-1);
    for (const Name &name : kNames) {
        if (std::strcmp(name.name, fromCode) != 0) continue;
        // A known name whose code page this system lacks ends the search and fails with EINVAL,
        // just like an unknown name.
        if (name.source == Source::CodePage && !IsValidCodePage(name.codePage)) break;
        return new Converter{name.source, name.codePage};
    }
    errno = EINVAL;
    return reinterpret_cast<iconv_t>(-1);
}

// The pointers and counts move only after a whole character is written. On an error *in therefore
// stands at the character that stopped the conversion and *out after the last one written, so the
// caller can add input or room and call again.
size_t iconv(iconv_t cd, char **in, size_t *inLeft, char **out, size_t *outLeft) {
    if (!in || !*in) return 0;  // reset or flush: nothing is held
    const auto &cv = *static_cast<const Converter *>(cd);
    while (*inLeft > 0) {
        uint32_t c = 0;
        const int used = Decode(cv, reinterpret_cast<const unsigned char *>(*in), *inLeft, &c);
        if (used <= 0) {
            errno = used == kCutOff ? EINVAL : EILSEQ;
            return static_cast<size_t>(-1);
        }
        // Encoded here first, since the length must be known before *out is touched: without room
        // for all of it, no part of the character is written.
        char bytes[4];
        const size_t length = EncodeUtf8(c, bytes);
        if (length > *outLeft) {
            errno = E2BIG;
            return static_cast<size_t>(-1);
        }
        std::memcpy(*out, bytes, length);
        *out += length;
        *outLeft -= length;
        *in += used;
        *inLeft -= static_cast<size_t>(used);
    }
    return 0;
}

// Takes only what a successful iconv_open returned: its error value, -1, is no object to delete.
int iconv_close(iconv_t cd) {
    delete static_cast<Converter *>(cd);
    return 0;
}
