// pdf417decode's decoding loop.
//
// Each file is first opened here as a plain file, so that a missing file, a
// directory or a device gets a clear message and never reaches the page
// reader. Pages are then loaded one at a time and decoded with the caller's
// rectangle and count; as with decoding from a file in the library, a page
// that does not load ends the file, and so does a page that would take the
// pixels loaded past the file's budget (NxImageRWFilePixelBudget). A blank
// page is not decoded: it holds no symbol. Corner points come back relative
// to the searched rectangle and are moved to page coordinates before
// printing.
// With --join, Macro PDF417 segments are held back until every file is done
// and then printed joined, one message per file ID. Trouble with any file
// makes the exit status 2; otherwise a joined message that is not complete
// makes it 3; otherwise it is 0 when some symbol was decoded and 1 when none
// was.
#include "decode_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "NxImageRW.h"
#include "byte_text.h"
#include "eci_text.h"
#include "macro_join.h"

#ifndef PDF417DECODE_VERSION
#define PDF417DECODE_VERSION "unknown"
#endif

namespace {

const char kProgram[] = "pdf417decode";

// Calls the release function on every way out of a scope.
template <typename Release>
class OnExit {
public:
    explicit OnExit(Release release) : release_(std::move(release)) {}
    ~OnExit() { release_(); }
    OnExit(const OnExit &) = delete;
    OnExit &operator=(const OnExit &) = delete;

private:
    Release release_;
};

class Progress {
public:
    Progress(std::ostream &err, bool shown, size_t total) : err_(err), shown_(shown), total_(total) {}
    void Show(size_t number, const std::string &fileName) {
        if (!shown_) {
            return;
        }
        const auto *bytes = reinterpret_cast<const unsigned char *>(fileName.data());
        err_ << "\r\033[K[" << number << "/" << total_ << "] " << EscapeBytes(bytes, fileName.size());
        err_.flush();
        visible_ = true;
    }
    // Clears the progress line before other output.
    void Clear() {
        if (visible_) {
            err_ << "\r\033[K";
            err_.flush();
            visible_ = false;
        }
    }

private:
    std::ostream &err_;
    bool shown_;
    size_t total_;
    bool visible_ = false;
};

std::string Printable(const std::string &text) {
    return EscapeBytes(reinterpret_cast<const unsigned char *>(text.data()), text.size());
}

std::string JsonNumber(float value) {
    if (!(value >= -1e9f && value <= 1e9f)) {
        return "null";
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", static_cast<double>(value));
    std::string out = text;
    while (out.back() == '0') {
        out.pop_back();
    }
    if (out.back() == '.') {
        out.pop_back();
    }
    return out == "-0" ? "0" : out;
}

const char *JsonBool(bool value) { return value ? "true" : "false"; }

// The Macro PDF417 fields present, as a JSON object. segmentFields: the
// segment index and last-segment flag belong to one symbol, not to a joined
// message.
std::string MacroJson(const MacroFields &m, bool segmentFields) {
    std::string out = "{";
    auto add = [&](const char *name, const std::string &value) {
        out += (out.size() > 1 ? ",\"" : "\"") + std::string(name) + "\":" + value;
    };
    if (segmentFields && m.Has(NXPDF417_MACRO_SEGMENT_INDEX)) add("segmentIndex", std::to_string(m.segmentIndex));
    if (m.Has(NXPDF417_MACRO_FILE_ID)) add("fileId", JsonString(m.fileId));
    if (m.Has(NXPDF417_MACRO_SEGMENT_COUNT)) add("segmentCount", std::to_string(m.segmentCount));
    if (segmentFields) add("lastSegment", JsonBool(m.lastSegment));
    if (m.Has(NXPDF417_MACRO_FILE_NAME)) add("fileName", JsonString(m.fileName));
    if (m.Has(NXPDF417_MACRO_TIME_STAMP)) add("timeStamp", std::to_string(m.timeStamp));
    if (m.Has(NXPDF417_MACRO_SENDER)) add("sender", JsonString(m.sender));
    if (m.Has(NXPDF417_MACRO_ADDRESSEE)) add("addressee", JsonString(m.addressee));
    if (m.Has(NXPDF417_MACRO_FILE_SIZE)) add("fileSize", std::to_string(m.fileSize));
    if (m.Has(NXPDF417_MACRO_CHECKSUM)) add("checksum", std::to_string(m.checksum));
    return out + "}";
}

std::string EciJson(const std::vector<EciMark> &marks) {
    std::string out = "[";
    for (size_t i = 0; i < marks.size(); ++i) {
        out += (i ? ",{\"eci\":" : "{\"eci\":") + std::to_string(marks[i].eci) +
               ",\"offset\":" + std::to_string(marks[i].offset) + "}";
    }
    return out + "]";
}

// "length", "base64" and "text" of data: text in UTF-8, null when some bytes
// do not convert.
std::string DataJson(const std::string &data, const std::vector<EciMark> &eci) {
    const auto *bytes = reinterpret_cast<const unsigned char *>(data.data());
    const ConvertedText text = ConvertToUtf8(bytes, data.size(), eci);
    return "\"length\":" + std::to_string(data.size()) + ",\"base64\":\"" + Base64Encode(bytes, data.size()) +
           "\",\"text\":" + (text.complete ? JsonString(text.utf8) : std::string("null"));
}

// The line of text form: symbols without an ECI as their bytes (kept when
// UTF-8), others converted from their character sets.
std::string TextLine(const std::string &data, const std::vector<EciMark> &eci) {
    const auto *bytes = reinterpret_cast<const unsigned char *>(data.data());
    if (eci.empty()) {
        return EscapeBytes(bytes, data.size());
    }
    return ConvertToUtf8(bytes, data.size(), eci).printable;
}

void WriteSymbol(const ToolOptions &options, const FoundSymbol &symbol, std::ostream &out) {
    if (options.raw) {
        out.write(symbol.data.data(), static_cast<std::streamsize>(symbol.data.size()));
        return;
    }
    if (!options.json) {
        if (options.files.size() > 1) {
            out << Printable(symbol.file) << ": ";
        }
        out << TextLine(symbol.data, symbol.eci) << '\n';
        return;
    }
    out << "{\"file\":" << JsonString(symbol.file) << ",\"page\":" << symbol.page << ",\"index\":" << symbol.index
        << ",\"corners\":[";
    for (int k = 0; k < 4; ++k) {
        out << (k ? "," : "") << '[' << symbol.corners[k].x << ',' << symbol.corners[k].y << ']';
    }
    out << "],";
    if (symbol.hasDetails) {
        out << "\"rows\":" << symbol.rows << ",\"columns\":" << symbol.columns << ",\"ecLevel\":" << symbol.ecLevel
            << ",\"compact\":" << JsonBool(symbol.compact) << ",\"errorsCorrected\":" << symbol.errorsCorrected
            << ",\"erasuresCorrected\":" << symbol.erasuresCorrected << ",\"orientation\":" << symbol.orientation
            << ",\"moduleWidth\":" << JsonNumber(symbol.moduleWidth)
            << ",\"readerInit\":" << JsonBool(symbol.readerInit)
            << ",\"macro\":" << (symbol.macro.fields != 0 ? MacroJson(symbol.macro, true) : "null")
            << ",\"eci\":" << EciJson(symbol.eci) << ',';
    }
    out << DataJson(symbol.data, symbol.eci) << "}\n";
}

void WriteJoined(const ToolOptions &options, const JoinedMessage &message, std::ostream &out) {
    if (options.raw) {
        out.write(message.data.data(), static_cast<std::streamsize>(message.data.size()));
        return;
    }
    if (!options.json) {
        out << TextLine(message.data, message.eci) << '\n';
        return;
    }
    out << "{\"macro\":" << MacroJson(message.macro, false) << ",\"segments\":[";
    for (size_t i = 0; i < message.parts.size(); ++i) {
        const FoundSymbol &part = *message.parts[i];
        out << (i ? "," : "") << "{\"segmentIndex\":" << part.macro.segmentIndex
            << ",\"file\":" << JsonString(part.file) << ",\"page\":" << part.page << ",\"index\":" << part.index
            << '}';
    }
    out << "],\"missing\":[";
    for (size_t i = 0; i < message.missing.size(); ++i) {
        out << (i ? "," : "") << message.missing[i];
    }
    out << "],\"complete\":" << JsonBool(message.Complete()) << ",\"eci\":" << EciJson(message.eci) << ','
        << DataJson(message.data, message.eci) << "}\n";
}

// Copies entry index of list, its corners moved to page pixels, with its
// details when the library gives them.
FoundSymbol TakeSymbol(const ToolLibrary &library, const NxDecodeResult &list, uint32_t index,
                       const std::string &fileName, int32_t pageIndex, const NxDecodeParam &searched) {
    const NxBarcodeInfo &entry = list.items[index];
    FoundSymbol symbol;
    symbol.file = fileName;
    symbol.page = pageIndex;
    symbol.index = index;
    for (int k = 0; k < 4; ++k) {
        symbol.corners[k].x = static_cast<int32_t>(int64_t{entry.corners[k].x} + searched.left);
        symbol.corners[k].y = static_cast<int32_t>(int64_t{entry.corners[k].y} + searched.top);
    }
    if (entry.data != nullptr && entry.length > 0) {
        symbol.data.assign(reinterpret_cast<const char *>(entry.data), static_cast<size_t>(entry.length));
    }
    if (library.details) {
        NxSymbolDetails details{};
        details.size = sizeof details;
        if (library.details(&list, index, &details) == NXPDF417_STATUS_OK) {
            TakeDetails(symbol, details);
        }
    }
    return symbol;
}

// Decodes one file; returns the number of symbols found and sets trouble when
// the file or one of its pages could not be read or decoded. Symbols that
// --join holds back go to segments instead of out.
uint64_t DecodeOneFile(const ToolOptions &options, const ToolLibrary &library,
                       const std::string &fileName, std::ostream &out, std::ostream &err,
                       Progress &progress, bool &trouble, std::vector<FoundSymbol> &segments) {
    // The page reader's reason, as ": reason", when it gives one.
    auto reason = [&]() -> std::string {
        const char *text = library.readerReason ? library.readerReason() : nullptr;
        return text && *text ? ": " + Printable(text) : std::string();
    };
    auto complain = [&](const std::string &text) {
        progress.Clear();
        err << kProgram << ": " << Printable(fileName) << ": " << text << '\n';
        err.flush();
        trouble = true;
    };

    std::string problem = FileProblem(fileName);
    if (!problem.empty()) {
        complain(problem);
        return 0;
    }
    const int32_t pages = library.pageCount(fileName.c_str());
    if (pages < 0) {
        const char *text = library.readerReason ? library.readerReason() : nullptr;
        complain(text && *text ? Printable(text) : "not an image file that can be read");
        return 0;
    }
    if (pages == 0) {
        complain("the file holds no page");
        return 0;
    }

    const uint64_t budget = library.pixelBudget ? library.pixelBudget(fileName.c_str()) : UINT64_MAX;
    uint64_t loadedPixels = 0;
    uint64_t found = 0;
    for (int32_t pageIndex = 0; pageIndex < pages; ++pageIndex) {
        NxImage page;
        library.pageInit(&page);
        OnExit pageRelease([&] { library.pageFree(&page); });
        const std::string pageName = "page " + std::to_string(pageIndex + 1);
        const int32_t loaded = library.loadPage(fileName.c_str(), &page, pageIndex);
        if (loaded != NXIMAGERW_LOADED) {
            std::string why = " cannot be read" + reason();
            if (loaded == NXIMAGERW_TOO_LARGE) {
                why = " is larger than " + std::to_string(NXIMAGERW_MAX_PIXELS) + " pixels";
            } else if (loaded == NXIMAGERW_NO_MEMORY) {
                why = " does not fit in memory";
            }
            complain(pages == 1 ? "the image" + why : pageName + why + "; the pages after it are not tried");
            break;
        }
        const uint64_t pixels = static_cast<uint64_t>(page.width) * page.height;
        if (pixels > budget - loadedPixels) {
            complain(pageName + " and the pages after it are not decoded: the file's pages have more than " +
                     std::to_string(budget) + " pixels, its budget");
            break;
        }
        loadedPixels += pixels;
        if (library.pageIsBlank && library.pageIsBlank(&page) == 1) {
            continue;
        }

        NxDecodeParam param = {0, 0, 0, 0, options.maxCount};
        if (options.rectGiven) {
            param.left = options.left;
            param.top = options.top;
            param.right = options.right;
            param.bottom = options.bottom;
        }
        NxDecodeResult list;
        library.decodeInit(&list);
        OnExit listRelease([&] { library.decodeFree(&list); });
        const int32_t status = library.decode(&page, &param, &list);
        const std::string where = pages == 1 ? std::string() : pageName + ": ";
        if (status == NXPDF417_STATUS_NO_MEMORY) {
            // The symbols decoded before memory ran out are exact: they are
            // written, and the complaint says the page may hold more.
            complain(where + "not enough memory to decode, or the rectangle does not fit the image");
            if (list.items == nullptr || list.count == 0) continue;
        } else if (status == NXPDF417_STATUS_NO_PIXELS) {
            complain(where + "the image has no pixels");
            continue;
        } else if (status != NXPDF417_STATUS_OK) {
            complain(where + "decoding failed with status " + std::to_string(status));
            continue;
        }
        if (list.items == nullptr) {
            continue;
        }
        progress.Clear();
        for (uint32_t j = 0; j < list.count && j < NXPDF417_MAX_RESULTS; ++j) {
            FoundSymbol symbol = TakeSymbol(library, list, j, fileName, pageIndex, param);
            if (options.join && symbol.IsSegment()) {
                segments.push_back(std::move(symbol));
            } else {
                WriteSymbol(options, symbol, out);
            }
            ++found;
        }
        out.flush();
    }
    return found;
}

}  // namespace

std::string FileProblem(const std::string &fileName) {
    if (fileName.find('\0') != std::string::npos) {
        return "the file name holds a zero byte";
    }
    // Opened without blocking, so that a FIFO cannot stall the tool.
    int fd = ::open(fileName.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return std::strerror(errno);
    }
    struct stat info;
    int statResult = ::fstat(fd, &info);
    int statError = errno;
    ::close(fd);
    if (statResult != 0) {
        return std::strerror(statError);
    }
    if (S_ISDIR(info.st_mode)) {
        return "is a directory";
    }
    if (!S_ISREG(info.st_mode)) {
        return "not a regular file";
    }
    return std::string();
}

int DecodeFiles(const ToolOptions &options, const ToolLibrary &library, std::ostream &out,
                std::ostream &err, bool errIsTerminal) {
    Progress progress(err, errIsTerminal && options.files.size() >= kProgressFileCount,
                      options.files.size());
    uint64_t found = 0;
    bool trouble = false;
    std::vector<FoundSymbol> segments;
    for (size_t i = 0; i < options.files.size(); ++i) {
        progress.Show(i + 1, options.files[i]);
        found += DecodeOneFile(options, library, options.files[i], out, err, progress, trouble, segments);
    }
    progress.Clear();
    bool incomplete = false;
    for (const JoinedMessage &message : JoinSegments(segments)) {
        WriteJoined(options, message, out);
        out.flush();
        const std::string warning = JoinWarning(message);
        if (!warning.empty()) {
            err << kProgram << ": " << Printable(warning) << '\n';
            err.flush();
            incomplete = true;
        }
    }
    out.flush();
    if (trouble) {
        return kExitTrouble;
    }
    if (incomplete) {
        return kExitIncomplete;
    }
    return found > 0 ? kExitDecoded : kExitNothingDecoded;
}

int RunDecodeTool(const std::vector<std::string> &args, const ToolLibrary &library,
                  std::ostream &out, std::ostream &err, bool errIsTerminal) {
    ToolOptions options;
    std::string error;
    if (!ParseCommandLine(args, options, error)) {
        err << kProgram << ": " << Printable(error) << "\n"
            << "Try '" << kProgram << " --help' for more information.\n";
        return kExitTrouble;
    }
    switch (options.action) {
    case ToolOptions::Action::Help:
        out << UsageText();
        return kExitDecoded;
    case ToolOptions::Action::Version:
        out << kProgram << " " << PDF417DECODE_VERSION << "\n";
        return kExitDecoded;
    case ToolOptions::Action::Decode:
        break;
    }
    return DecodeFiles(options, library, out, err, errIsTerminal);
}
