/*
 * Loads pictures and zint hex dumps for tests and converts between their forms. A dump becomes a
 * ModuleMatrix, which can then go one of two ways: to pixels through RenderModules, or to a grid
 * with run-width patterns through PatternsFromModules. Picture files go straight to and from a
 * TestPlane. The functions share no state, and most report bad input through the value they
 * return, such as an empty plane or grid.rows of -1.
 */
#include "support/test_images.h"

#include <cctype>
#include <fstream>
#include <sstream>

std::string FixturePath(const std::string &relative) { return std::string(NX_FIXTURE_DIR) + "/" + relative; }

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string ReadFileText(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

namespace {

// Reads the next header number of a PNM file, skipping white space and comments.
bool NextNumber(std::istream &in, int &value) {
    int c = in.get();
    while (c != EOF) {
        if (c == '#') {
            while (c != EOF && c != '\n') c = in.get();
        } else if (!std::isspace(c)) {
            break;
        }
        // After a comment c holds its newline, so this get moves on to the first character of the
        // next line.
        c = in.get();
    }
    if (c == EOF || !std::isdigit(c)) return false;
    value = 0;
    while (c != EOF && std::isdigit(c)) {
        value = value * 10 + (c - '0');
        c = in.get();
    }
    return true;  // the single white space after the number is consumed
}

}  // namespace

TestPlane ReadPnm(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    TestPlane plane;
    char magic[2] = {};
    if (!in.read(magic, 2) || magic[0] != 'P' || (magic[1] != '5' && magic[1] != '4')) return plane;
    int w = 0, h = 0, maxval = 1;
    if (!NextNumber(in, w) || !NextNumber(in, h)) return plane;
    // A P4 header has no maxval, so it is read for P5 only; reading one for P4 would eat bytes of
    // the bitmap.
    if (magic[1] == '5' && (!NextNumber(in, maxval) || maxval != 255)) return plane;
    if (w <= 0 || h <= 0) return plane;
    plane.width = w;
    plane.height = h;
    plane.samples.assign(static_cast<size_t>(w) * h, 255);
    if (magic[1] == '5') {
        in.read(reinterpret_cast<char *>(plane.samples.data()), static_cast<std::streamsize>(plane.samples.size()));
    } else {
        // P4 rows are padded to whole bytes: a width of 10 takes (10 + 7) / 8 = 2 bytes.
        const int stride = (w + 7) / 8;
        std::vector<uint8_t> row(stride);
        for (int y = 0; y < h; ++y) {
            in.read(reinterpret_cast<char *>(row.data()), stride);
            // The leftmost pixel is the top bit and a set bit is black, so x = 9 tests bit 6 of
            // row[1].
            for (int x = 0; x < w; ++x) plane.At(x, y) = (row[x / 8] >> (7 - x % 8)) & 1 ? 0 : 255;
        }
    }
    // A file with too few sample bytes fails the stream, so the caller gets an empty plane instead
    // of a partly filled one.
    if (!in) return TestPlane{};
    return plane;
}

bool WritePgm(const std::string &path, const TestPlane &plane) {
    std::ofstream out(path, std::ios::binary);
    out << "P5\n" << plane.width << " " << plane.height << "\n255\n";
    out.write(reinterpret_cast<const char *>(plane.samples.data()), static_cast<std::streamsize>(plane.samples.size()));
    return static_cast<bool>(out);
}

ModuleMatrix ParseZintDump(const std::string &text) {
    std::vector<std::vector<uint8_t>> rows;
    std::istringstream lines(text);
    std::string line;
    int width = 0;
    while (std::getline(lines, line)) {
        std::istringstream bytes(line);
        std::string hex;
        std::vector<uint8_t> row;
        // Each hex digit holds four modules; a row whose width is not a
        // multiple of 8 may end in a group of a single digit.
        while (bytes >> hex) {
            for (char digit : hex) {
                // std::stoi throws on a character that is not a hex digit, so a malformed dump
                // ends in an exception. The digit A gives the modules 1, 0, 1, 0.
                int v = std::stoi(std::string(1, digit), nullptr, 16);
                for (int b = 3; b >= 0; --b) row.push_back((v >> b) & 1);
            }
        }
        if (row.empty()) continue;
        // Trailing light modules may be mere padding of the last hex digit, so the width ends at
        // the last dark module of any row. A symbol of 69 modules dumped as 18 digits gives 72
        // entries, and its last bar at index 68 brings the width back to 69.
        for (int x = static_cast<int>(row.size()) - 1; x >= 0; --x) {
            if (row[x]) {
                width = std::max(width, x + 1);
                break;
            }
        }
        rows.push_back(std::move(row));
    }
    ModuleMatrix m;
    m.width = width;
    m.height = static_cast<int>(rows.size());
    m.dark.assign(static_cast<size_t>(m.width) * m.height, 0);
    for (int y = 0; y < m.height; ++y) {
        // A row shorter than the width keeps the light modules set by assign; a longer one is cut.
        for (int x = 0; x < m.width && x < static_cast<int>(rows[y].size()); ++x) {
            m.dark[static_cast<size_t>(y) * m.width + x] = rows[y][x];
        }
    }
    return m;
}

ModuleMatrix LoadZintDump(const std::string &path) { return ParseZintDump(ReadFileText(path)); }

TestPlane RenderModules(const ModuleMatrix &modules, int moduleWidth, int rowHeight, int margin) {
    TestPlane plane;
    plane.width = modules.width * moduleWidth + 2 * margin;
    plane.height = modules.height * rowHeight + 2 * margin;
    plane.samples.assign(static_cast<size_t>(plane.width) * plane.height, 255);
    for (int y = 0; y < modules.height; ++y) {
        for (int x = 0; x < modules.width; ++x) {
            if (!modules.Dark(x, y)) continue;
            for (int py = 0; py < rowHeight; ++py) {
                for (int px = 0; px < moduleWidth; ++px) {
                    plane.At(margin + x * moduleWidth + px, margin + y * rowHeight + py) = 0;
                }
            }
        }
    }
    return plane;
}

namespace {

// Run widths of modules [x, x + length) of row y, starting with a dark run
// (of width 0 when the first module is light).
std::vector<int> RunWidths(const ModuleMatrix &modules, int y, int x, int length) {
    std::vector<int> runs;
    bool dark = true;
    int width = 0;
    for (int i = x; i < x + length; ++i) {
        if (modules.Dark(i, y) != dark) {
            runs.push_back(width);
            dark = !dark;
            width = 0;
        }
        ++width;
    }
    // The last run has no colour change after it to store it. The modules 1101 give 2, 1, 1, and
    // the widths always add up to length.
    runs.push_back(width);
    return runs;
}

// The widths as one decimal number, first width most significant; a width
// of 10 or more carries into the next digit, as in a measured pattern.
int32_t PatternNumber(const std::vector<int> &runs) {
    int32_t value = 0;
    // Widths 1, 10, 2 give 1, then 20, then 202.
    for (int w : runs) value = value * 10 + w;
    return value;
}

}  // namespace

ModulePatterns PatternsFromModules(const ModuleMatrix &modules) {
    ModulePatterns result;
    result.grid.rows = -1;
    result.grid.columns = -1;
    const int w = modules.width;
    // Both layouts are one module more than a multiple of 17, as the full stop pattern has 18
    // modules and the truncated bar has 1. The width alone therefore cannot tell them apart. The
    // minimum of 52 also keeps w - 18 from going negative below.
    if (modules.height < 1 || w < 17 * 3 + 1 || (w - 1) % 17 != 0) return result;
    const std::vector<int> start{8, 1, 1, 1, 1, 1, 1, 3};
    const std::vector<int> stop{7, 1, 1, 3, 1, 1, 1, 2, 1};
    bool full = true;
    for (int y = 0; y < modules.height; ++y) {
        if (RunWidths(modules, y, 0, 17) != start || !modules.Dark(w - 1, y)) return result;
        // A single row without the stop pattern makes the whole symbol count as truncated.
        if (RunWidths(modules, y, w - 18, 18) != stop) full = false;
    }
    // Full: start, codeword columns, stop of 18 modules. Truncated: start,
    // codeword columns, a one-module bar.
    const int cells = full ? (w - 18) / 17 : (w - 1) / 17;
    result.grid.rows = modules.height;
    result.grid.columns = cells + 1;
    result.grid.ecLevel = 0;
    result.grid.moduleWidth = 1.0f;
    result.grid.rowHeight = 1.0f;
    result.grid.threshold = 128;
    result.grid.truncated = full ? 0 : 1;
    result.patterns.assign(static_cast<size_t>(result.grid.rows) * result.grid.columns, 0);
    for (int y = 0; y < modules.height; ++y) {
        int32_t *row = &result.patterns[static_cast<size_t>(y) * result.grid.columns];
        row[0] = StartPatternValue;
        row[result.grid.columns - 1] = StopPatternValue;
        // Column c starts at module 17 * c because the start pattern fills the first 17. The loop
        // stops before index cells, which holds the stop value even in a truncated symbol.
        for (int c = 1; c < cells; ++c) row[c] = PatternNumber(RunWidths(modules, y, 17 * c, 17));
    }
    return result;
}
