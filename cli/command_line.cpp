// Argument parsing for pdf417decode: long options with their value either
// after '=' or as the next argument, "--" ending the options, every other
// argument a file name. Numbers are plain decimal digits only, so that a
// sign, a blank or an overflow is a mistake rather than a surprise.
#include "command_line.h"

#include <limits>

#include "NxPDF417Decode.h"

namespace {

// Turns the argument list into a ToolOptions in one pass from left to right, stopping at the first
// mistake or the first request for help or the version. Flags without a value are settled at once;
// the other options share one path that finds the value, checks the name and only then converts
// the text. The two helpers report failure by returning false and leave the wording of the error
// to their caller. Checks that involve several options wait until the pass is over.
bool ParseUnsigned(const std::string &text, uint32_t &value) {
    // Ten digits are enough for 4294967295, and the cap keeps the sum below far inside 64 bits.
    // Leading zeros count too, so eleven characters are refused even when the number is small.
    if (text.empty() || text.size() > 10) {
        return false;
    }
    uint64_t number = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
        number = number * 10 + static_cast<uint64_t>(c - '0');
    }
    // Ten digits can still be too many: 4294967295 passes, 4294967296 does not. The caller's value
    // is written only after this test.
    if (number > std::numeric_limits<uint32_t>::max()) {
        return false;
    }
    value = static_cast<uint32_t>(number);
    return true;
}

bool ParseRect(const std::string &text, ToolOptions &options) {
    uint32_t values[4];
    size_t start = 0;
    for (int i = 0; i < 4; ++i) {
        size_t comma = text.find(',', start);
        // A comma must follow each of the first three numbers and none the fourth. "1,2,3" fails
        // in the third round, "1,2,3,4,5" in the fourth; "1,,3,4" gets past this test, but its
        // empty part is refused by ParseUnsigned.
        if ((i < 3) != (comma != std::string::npos)) {
            return false;
        }
        std::string part = text.substr(start, i < 3 ? comma - start : std::string::npos);
        if (!ParseUnsigned(part, values[i])) {
            return false;
        }
        start = comma + 1;
    }
    // Stored only once all four parts have parsed, so a bad rectangle leaves an earlier one as it
    // was.
    options.left = values[0];
    options.top = values[1];
    options.right = values[2];
    options.bottom = values[3];
    options.rectGiven = true;
    return true;
}

}  // namespace

bool ParseCommandLine(const std::vector<std::string> &args, ToolOptions &options, std::string &error) {
    // Nothing the caller had in options survives. After a mistake, options holds whatever was set
    // before it.
    options = ToolOptions();
    bool optionsEnded = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string &arg = args[i];
        // An empty argument counts as a file name. A lone "-" does not: it falls through to the
        // unknown-option error unless "--" came before it.
        if (optionsEnded || arg.empty() || arg[0] != '-') {
            options.files.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        // Returns without looking at later arguments or making the checks at the end, so no file
        // is needed. A mistake further left is still reported first.
        if (arg == "--help" || arg == "-h") {
            options.action = ToolOptions::Action::Help;
            return true;
        }
        if (arg == "--version") {
            options.action = ToolOptions::Action::Version;
            return true;
        }
        if (arg == "--json") {
            options.json = true;
            continue;
        }
        if (arg == "--raw") {
            options.raw = true;
            continue;
        }
        if (arg == "--join") {
            options.join = true;
            continue;
        }
        if (arg == "-r" || arg == "--recursive") {
            options.recursive = true;
            continue;
        }
        // When both are given, the later one wins.
        if (arg == "--progress" || arg == "--no-progress") {
            options.progress = arg == "--progress" ? ToolOptions::Progress::On : ToolOptions::Progress::Off;
            continue;
        }
        std::string name = arg;
        std::string value;
        bool hasValue = false;
        size_t equals = arg.find('=');
        // The length test leaves a bare "-j" to take the next argument. As this branch comes
        // before the one for '=', "-j=4" gives the value "=4", which is then refused as a number.
        if (arg.size() > 2 && arg.rfind("-j", 0) == 0) {  // -j4
            name = "-j";
            value = arg.substr(2);
            hasValue = true;
        } else if (equals != std::string::npos) {
            // Split at the first '=' only, so "--files-from=a=b" names the list "a=b". "--max="
            // has a value, an empty one, and does not take the next argument.
            name = arg.substr(0, equals);
            value = arg.substr(equals + 1);
            hasValue = true;
        }
        if (name == "-j") {
            name = "--jobs";
        }
        // Tested before a value is fetched, so an unknown option at the end is not reported as
        // lacking one. Flags given a value, such as "--json=1", also end here.
        if (name != "--rect" && name != "--max" && name != "--jobs" && name != "--files-from") {
            error = "unknown option '" + arg + "'";
            return false;
        }
        if (!hasValue) {
            if (i + 1 == args.size()) {
                error = "option " + name + " needs a value";
                return false;
            }
            // Advancing i keeps the loop from reading the value again as an argument. It is taken
            // whatever it looks like, which is how "--files-from -" works.
            value = args[++i];
        }
        if (name == "--rect") {
            if (!ParseRect(value, options)) {
                error = "--rect wants four whole numbers L,T,R,B (pixels, inclusive), not '" + value + "'";
                return false;
            }
        } else if (name == "--jobs") {
            uint32_t jobs = 0;
            // Zero is refused because in ToolOptions it stands for one job per core.
            if (!ParseUnsigned(value, jobs) || jobs < 1 || jobs > kMaxJobs) {
                error = "--jobs wants a number from 1 to " + std::to_string(kMaxJobs) + ", not '" + value + "'";
                return false;
            }
            options.jobs = jobs;
        } else if (name == "--files-from") {
            if (value.empty()) {
                error = "--files-from wants a file name, or - for standard input";
                return false;
            }
            // Repeated lists add up in the order given, whereas a repeated --max or --jobs
            // replaces the earlier number.
            options.fileLists.push_back(value);
        } else {
            // Reached for --max alone, by elimination: a further option added to the name test
            // above needs its own branch before this one.
            uint32_t count = 0;
            // The 500 in the message is literal text and has to be changed together with the
            // constant.
            if (!ParseUnsigned(value, count) || count < 1 || count > NXPDF417_MAX_RESULTS) {
                error = "--max wants a number from 1 to 500, not '" + value + "'";
                return false;
            }
            options.maxCount = count;
        }
    }
    if (options.json && options.raw) {
        error = "--json and --raw cannot be used together";
        return false;
    }
    // A list is enough by itself. It is not opened here, so one that names no files passes.
    if (options.files.empty() && options.fileLists.empty()) {
        error = "no file given";
        return false;
    }
    return true;
}

// The limits, defaults and exit statuses in this text are written out, not taken from the
// constants, so a change to either needs the same change here. The text ends with its own newline.
std::string UsageText() {
    return "Usage: pdf417decode [--json | --raw] [--join] [--rect L,T,R,B] [--max N] [-j N] [-r]\n"
           "                    [--files-from LIST] [--progress | --no-progress] [--] FILE...\n"
           "Decodes every PDF417 symbol on every page of the image files.\n"
           "\n"
           "  --json            one JSON object per line and symbol: file, page and index\n"
           "                    (both counted from 0), corners (four [x, y] points in page\n"
           "                    pixels), rows, columns, ecLevel, compact, errorsCorrected,\n"
           "                    erasuresCorrected, orientation (degrees counter-clockwise),\n"
           "                    moduleWidth (pixels), readerInit, macro (the Macro PDF417\n"
           "                    fields, or null), eci (designators and the byte offsets\n"
           "                    where they apply), length, base64 (the exact bytes) and\n"
           "                    text (the bytes in UTF-8, converted from the character set\n"
           "                    an ECI names, ISO 8859-1 where none does; null when some\n"
           "                    bytes do not convert)\n"
           "  --raw             write the bytes of each symbol to stdout as they are, with\n"
           "                    nothing between symbols\n"
           "  --join            join the segments of each Macro PDF417 file ID found in\n"
           "                    all files and pages, in segment order, and print one\n"
           "                    message per file ID after the other symbols; missing\n"
           "                    segments are named on stderr\n"
           "  --rect L,T,R,B    search only this rectangle of every page (pixels, inclusive,\n"
           "                    rows counted from the top)\n"
           "  --max N           report at most N symbols per page (1 to 500; default 500)\n"
           "  -j, --jobs N      decode N pages at once, of several files and of the pages\n"
           "                    of one file (default: the number of cores); the output is\n"
           "                    the same, in the same order, as with -j 1\n"
           "  -r, --recursive   decode the picture files in the directories given and in\n"
           "                    their subdirectories (pictures by extension or content,\n"
           "                    in name order; a link back into a directory being walked\n"
           "                    is not followed)\n"
           "  --files-from LIST decode the files named in LIST, one a line (- reads the\n"
           "                    names from standard input), after those given as arguments\n"
           "  --progress        show the progress line on stderr even when it is not a\n"
           "                    terminal or there is only one file\n"
           "  --no-progress     never show it (by default it is shown on a terminal when\n"
           "                    there is more than one file: files done, symbols found,\n"
           "                    files per second and the time left)\n"
           "  --help            show this text\n"
           "  --version         show the version\n"
           "\n"
           "Without --json or --raw each symbol's text is printed on a line of its own,\n"
           "with backslash, control bytes and bytes that are not UTF-8 escaped (\\n, \\xHH);\n"
           "a symbol with an ECI is converted to UTF-8 first. With several files each\n"
           "line starts with the file name and ': ' (a joined message's line does not),\n"
           "and so it does for files found with -r or --files-from.\n"
           "Image files: PNG, JPEG, BMP, TIFF (every page), GIF, PNM and WebP.\n"
           "\n"
           "Exit status: 2 when a file (or a page) could not be read or decoded, or the\n"
           "arguments are wrong; otherwise 3 when --join found a Macro PDF417 message\n"
           "with segments missing or disagreeing (what there is was printed); otherwise\n"
           "0 when at least one symbol was decoded and 1 when none was.\n";
}
