// How the memo shows a symbol's bytes.
#pragma once

#include <string>

// The bytes as UTF-8 for the memo: text that is valid UTF-8 stays as it is,
// anything else is read as Latin-1 (one character per byte); CR LF and lone
// CR become line breaks.
std::string MemoDisplayText(const std::string &bytes);
