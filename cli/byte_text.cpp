// Byte-to-text helpers shared by the command-line tool and the demo.
//
// UTF-8 is checked by decoding one sequence at a time: the lead byte gives the
// length and the lowest allowed value, each continuation byte must be
// 10xxxxxx, and the value must not be a surrogate or above U+10FFFF.
#include "byte_text.h"

#include <cstdint>
#include <cstdio>

namespace {

// Length of the valid UTF-8 sequence at bytes[0], 0 when it is not valid.
// value receives the code point.
size_t Utf8SequenceLength(const unsigned char *bytes, size_t size, uint32_t &value) {
    // The first byte is read before any size check, so size must be at least 1; the callers ensure
    // this by looping only while i < size.
    const unsigned char lead = bytes[0];
    size_t length;
    uint32_t lowest;
    if (lead < 0x80) {
        value = lead;
        return 1;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2;
        lowest = 0x80;
        value = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        lowest = 0x800;
        value = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        lowest = 0x10000;
        value = lead & 0x07;
    } else {
        // A continuation byte standing alone (0x80 to 0xBF) and the leads 0xF8 to 0xFF end up
        // here.
        return 0;
    }
    // This must come before the loop below, which would otherwise read past the end when the input
    // stops in the middle of a sequence.
    if (length > size) {
        return 0;
    }
    for (size_t i = 1; i < length; ++i) {
        if ((bytes[i] & 0xC0) != 0x80) {
            return 0;
        }
        // Each continuation byte adds six low bits: E2 82 AC starts as 0x02, becomes 0x82 and ends
        // as 0x20AC.
        value = (value << 6) | (bytes[i] & 0x3F);
    }
    // The lowest value rejects overlong forms, such as C0 80, which decodes to 0. F4 90 80 80
    // gives 0x110000 and is refused as too large. By now value is already written, so callers must
    // test the returned length before using it.
    if (value < lowest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        return 0;
    }
    return length;
}

// Does not check for surrogates or values above U+10FFFF; Latin1ToUtf8 stays clear of both because
// it passes single bytes. 0xE9, for example, becomes C3 A9.
void AppendUtf8(std::string &out, uint32_t value) {
    if (value < 0x80) {
        out.push_back(static_cast<char>(value));
    } else if (value < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (value >> 6)));
        out.push_back(static_cast<char>(0x80 | (value & 0x3F)));
    } else if (value < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (value >> 12)));
        out.push_back(static_cast<char>(0x80 | ((value >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (value & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (value >> 18)));
        out.push_back(static_cast<char>(0x80 | ((value >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((value >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (value & 0x3F)));
    }
}

void AppendHexEscape(std::string &out, unsigned char byte) {
    // Room for the backslash, the x, two digits and the terminating zero.
    char hex[5];
    std::snprintf(hex, sizeof hex, "\\x%02X", byte);
    out += hex;
}

}  // namespace

// Empty input counts as valid, and a zero byte is an ordinary one-byte sequence.
bool IsValidUtf8(const unsigned char *bytes, size_t size) {
    size_t i = 0;
    while (i < size) {
        uint32_t value;
        size_t length = Utf8SequenceLength(bytes + i, size - i, value);
        if (length == 0) {
            return false;
        }
        i += length;
    }
    return true;
}

// Cannot meet invalid input, since each Latin-1 byte value is its own code point. The reserved
// size is only a lower bound: bytes from 0x80 up take two bytes.
std::string Latin1ToUtf8(const unsigned char *bytes, size_t size) {
    std::string out;
    out.reserve(size);
    for (size_t i = 0; i < size; ++i) {
        AppendUtf8(out, bytes[i]);
    }
    return out;
}

std::string EscapeBytes(const unsigned char *bytes, size_t size) {
    // Decided once for the whole input, so a single bad byte makes every byte from 0x80 up appear
    // as an escape: C3 A9 alone is copied, but C3 A9 FF becomes \xC3\xA9\xFF.
    const bool utf8 = IsValidUtf8(bytes, size);
    std::string out;
    out.reserve(size);
    size_t i = 0;
    while (i < size) {
        const unsigned char byte = bytes[i];
        if (byte >= 0x80) {
            uint32_t value = 0;
            size_t length = utf8 ? Utf8SequenceLength(bytes + i, size - i, value) : 0;
            if (length > 0 && value >= 0xA0) {
                out.append(reinterpret_cast<const char *>(bytes + i), length);
                i += length;
            } else if (length > 0) {  // a C1 control character
                for (size_t k = 0; k < length; ++k) {
                    AppendHexEscape(out, bytes[i + k]);
                }
                i += length;
            } else {
                AppendHexEscape(out, byte);
                ++i;
            }
            continue;
        }
        switch (byte) {
        // Doubling the backslash keeps a literal \x41 in the input distinct from an escape written
        // here.
        case '\\': out += "\\\\"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        default:
            if (byte < 0x20 || byte == 0x7F) {
                AppendHexEscape(out, byte);
            } else {
                out.push_back(static_cast<char>(byte));
            }
        }
        ++i;
    }
    return out;
}

std::string Base64Encode(const unsigned char *bytes, size_t size) {
    static const char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Four characters for each group of three bytes, rounded up: 4 bytes need 8 characters.
    out.reserve((size + 2) / 3 * 4);
    size_t i = 0;
    // Written as i + 2 < size because size - 2 would wrap around for inputs of 0 or 1 byte.
    // Afterwards i stands at the 0, 1 or 2 bytes left over.
    for (; i + 2 < size; i += 3) {
        uint32_t group = (uint32_t{bytes[i]} << 16) | (uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
        out.push_back(kAlphabet[(group >> 18) & 63]);
        out.push_back(kAlphabet[(group >> 12) & 63]);
        out.push_back(kAlphabet[(group >> 6) & 63]);
        out.push_back(kAlphabet[group & 63]);
    }
    // Eight bits fill two characters, the last four bits being zero: "M" gives "TQ==".
    if (i + 1 == size) {
        uint32_t group = uint32_t{bytes[i]} << 16;
        out.push_back(kAlphabet[(group >> 18) & 63]);
        out.push_back(kAlphabet[(group >> 12) & 63]);
        out += "==";
    } else if (i + 2 == size) {
        uint32_t group = (uint32_t{bytes[i]} << 16) | (uint32_t{bytes[i + 1]} << 8);
        out.push_back(kAlphabet[(group >> 18) & 63]);
        out.push_back(kAlphabet[(group >> 12) & 63]);
        out.push_back(kAlphabet[(group >> 6) & 63]);
        out.push_back('=');
    }
    return out;
}

std::string JsonString(const std::string &text) {
    const auto *bytes = reinterpret_cast<const unsigned char *>(text.data());
    const size_t size = text.size();
    std::string out = "\"";
    size_t i = 0;
    while (i < size) {
        const unsigned char byte = bytes[i];
        if (byte >= 0x80) {
            uint32_t value;
            size_t length = Utf8SequenceLength(bytes + i, size - i, value);
            if (length == 0) {
                // Only one byte is skipped, so a valid character right after a broken lead
                // survives: E2 41 gives U+FFFD and then A.
                out += "\xEF\xBF\xBD";  // U+FFFD
                ++i;
            } else if ((value >= 0x80 && value <= 0x9F) || value == 0x2028 || value == 0x2029) {
                // C1 controls and the line and paragraph separators are
                // escaped too: readers that split lines on them (Python's
                // splitlines, JavaScript) must see one record per line.
                char escaped[7];
                // Values here are at most 0x2029, so four digits suffice and no surrogate pair is
                // needed.
                std::snprintf(escaped, sizeof escaped, "\\u%04X", static_cast<unsigned>(value));
                out += escaped;
                i += length;
            } else {
                out.append(text, i, length);
                i += length;
            }
            continue;
        }
        switch (byte) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            // JSON demands escapes below 0x20; 0x7F is escaped as well, though JSON would allow it
            // raw.
            if (byte < 0x20 || byte == 0x7F) {
                char escaped[7];
                std::snprintf(escaped, sizeof escaped, "\\u%04X", byte);
                out += escaped;
            } else {
                out.push_back(static_cast<char>(byte));
            }
        }
        ++i;
    }
    out.push_back('"');
    return out;
}
