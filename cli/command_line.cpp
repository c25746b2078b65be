// Argument parsing for pdf417decode: long options with their value either
// after '=' or as the next argument, "--" ending the options, every other
// argument a file name. Numbers are plain decimal digits only, so that a
// sign, a blank or an overflow is a mistake rather than a surprise.
#include "command_line.h"

#include <limits>

#include "NxPDF417Decode.h"

namespace {

bool ParseUnsigned(const std::string &text, uint32_t &value) {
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
        if ((i < 3) != (comma != std::string::npos)) {
            return false;
        }
        std::string part = text.substr(start, i < 3 ? comma - start : std::string::npos);
        if (!ParseUnsigned(part, values[i])) {
            return false;
        }
        start = comma + 1;
    }
    options.left = values[0];
    options.top = values[1];
    options.right = values[2];
    options.bottom = values[3];
    options.rectGiven = true;
    return true;
}

}  // namespace

bool ParseCommandLine(const std::vector<std::string> &args, ToolOptions &options, std::string &error) {
    options = ToolOptions();
    bool optionsEnded = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string &arg = args[i];
        if (optionsEnded || arg.empty() || arg[0] != '-') {
            options.files.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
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
        std::string name = arg;
        std::string value;
        bool hasValue = false;
        size_t equals = arg.find('=');
        if (equals != std::string::npos) {
            name = arg.substr(0, equals);
            value = arg.substr(equals + 1);
            hasValue = true;
        }
        if (name != "--rect" && name != "--max") {
            error = "unknown option '" + arg + "'";
            return false;
        }
        if (!hasValue) {
            if (i + 1 == args.size()) {
                error = "option " + name + " needs a value";
                return false;
            }
            value = args[++i];
        }
        if (name == "--rect") {
            if (!ParseRect(value, options)) {
                error = "--rect wants four whole numbers L,T,R,B (pixels, inclusive), not '" + value + "'";
                return false;
            }
        } else {
            uint32_t count = 0;
            if (!ParseUnsigned(value, count) || count < 1 || count > NXPDF417_MAX_RESULTS) {
                error = "--max wants a number from 1 to 500, not '" + value + "'";
                return false;
            }
            options.maxCount = count;
        }
    }
    if (options.files.empty()) {
        error = "no file given";
        return false;
    }
    return true;
}

std::string UsageText() {
    return "Usage: pdf417decode [--json] [--rect L,T,R,B] [--max N] [--] FILE...\n"
           "Decodes every PDF417 symbol on every page of the image files.\n"
           "\n"
           "  --json            one JSON object per line and symbol: file, page and index\n"
           "                    (both counted from 0), corners (four [x, y] points in page\n"
           "                    pixels), length, base64 (the data) and text (the data when\n"
           "                    it is valid UTF-8, else null)\n"
           "  --rect L,T,R,B    search only this rectangle of every page (pixels, inclusive,\n"
           "                    rows counted from the top)\n"
           "  --max N           report at most N symbols per page (1 to 500; default 500)\n"
           "  --help            show this text\n"
           "  --version         show the version\n"
           "\n"
           "Without --json each symbol's text is printed on a line of its own, with\n"
           "backslash, control bytes and bytes that are not UTF-8 escaped (\\n, \\xHH);\n"
           "with several files each line starts with the file name and ': '.\n"
           "Image files: PNG, JPEG, BMP, TIFF (every page), GIF, PNM and WebP.\n"
           "\n"
           "Exit status: 2 when a file (or a page) could not be read or decoded, or the\n"
           "arguments are wrong; otherwise 0 when at least one symbol was decoded and 1\n"
           "when none was.\n";
}
