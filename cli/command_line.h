// The command line of pdf417decode:
//   pdf417decode [--json | --raw] [--join] [--rect L,T,R,B] [--max N] [-j N] [-r]
//                [--files-from LIST] [--progress | --no-progress] [--] FILE...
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
    uint32_t jobs = 0;                                  // pages decoded at once; 0: one per core
    bool recursive = false;                             // directories walked for picture files
    enum class Progress { Auto, On, Off };
    Progress progress = Progress::Auto;                 // Auto: on a terminal, for more than one file
    std::vector<std::string> files;
    std::vector<std::string> fileLists;                 // --files-from: one path a line, "-" standard input
};

// The largest -j.
constexpr uint32_t kMaxJobs = 1024;

// Reads the arguments after the program name. On a mistake returns false and
// sets error to a one-line explanation.
bool ParseCommandLine(const std::vector<std::string> &args, ToolOptions &options, std::string &error);

// The --help text.
std::string UsageText();
