// The command line of pdf417decode:
//   pdf417decode [--json | --raw] [--join] [--rect L,T,R,B] [--max N] [--] FILE...
//   pdf417decode --help | --version
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ToolOptions {
    enum class Action { Decode, Help, Version };
    Action action = Action::Decode;
    bool json = false;
    bool raw = false;   // the bytes of each symbol (or joined message) as they are
    bool join = false;  // Macro PDF417 segments joined by file ID
    bool rectGiven = false;
    uint32_t left = 0, top = 0, right = 0, bottom = 0;  // inclusive, as given
    uint32_t maxCount = 0;                              // 0: no limit of our own (500)
    std::vector<std::string> files;
};

// Reads the arguments after the program name. On a mistake returns false and
// sets error to a one-line explanation.
bool ParseCommandLine(const std::vector<std::string> &args, ToolOptions &options, std::string &error);

// The --help text.
std::string UsageText();
