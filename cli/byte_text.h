// Decoded bytes as text: UTF-8 checks, escaping for a terminal, base64 and
// JSON strings. Symbol data may hold any byte value, so nothing here assumes
// a character set beyond what it checks.
#pragma once

#include <cstddef>
#include <string>

// True when the bytes are well-formed UTF-8: no overlong forms, no
// surrogates, nothing above U+10FFFF.
bool IsValidUtf8(const unsigned char *bytes, size_t size);

// Each byte as its Latin-1 character, in UTF-8.
std::string Latin1ToUtf8(const unsigned char *bytes, size_t size);

// The bytes as one printable line: backslash, tab, CR and LF as \\ \t \r
// \n, every other control byte as \xHH. Bytes of 0x80 and above are kept
// when the whole text is valid UTF-8 (C1 control characters excepted) and
// written as \xHH otherwise.
std::string EscapeBytes(const unsigned char *bytes, size_t size);

// Standard base64 with padding.
std::string Base64Encode(const unsigned char *bytes, size_t size);

// A quoted JSON string. Control characters (C0, DEL, C1) and U+2028/U+2029
// are escaped, so that a line of JSON stays one line for any reader; a byte
// sequence that is not valid UTF-8 becomes U+FFFD.
std::string JsonString(const std::string &text);
