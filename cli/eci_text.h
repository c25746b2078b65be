// Symbol data as text: the bytes converted to UTF-8 from the character sets
// that the symbol's ECI designators name, ISO 8859-1 where none is in force.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// An ECI designator and the byte offset of the data from which on it applies.
struct EciMark {
    uint32_t eci = 0;
    size_t offset = 0;
};

// The iconv name of the character set an ECI assignment names, null for an
// assignment without one (binary data, user-defined or unassigned numbers).
const char *EciCharsetName(uint32_t eci);

struct ConvertedText {
    std::string utf8;       // the converted text; all of it only when complete
    std::string printable;  // as EscapeBytes would show it, bytes that do not convert as \xHH
    bool complete = true;   // every byte converted
};

// Converts bytes piece by piece: bytes before the first mark as ISO 8859-1,
// each mark's bytes up to the next mark in its character set. Marks come in
// data order; offsets beyond the data are taken as its end. A byte that does
// not convert (an invalid sequence, an assignment without a character set)
// clears complete, is left out of utf8 and shown as \xHH in printable.
// Memory that runs out (also inside iconv) throws std::bad_alloc: it is
// never reported as bytes that do not convert.
ConvertedText ConvertToUtf8(const unsigned char *bytes, size_t size, const std::vector<EciMark> &marks);
