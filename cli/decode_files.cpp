// pdf417decode's decoding loop.
//
// Each file is first opened here as a plain file, so that a missing file, a
// directory or a device gets a clear message and never reaches the page
// reader. Pages are then loaded one at a time and decoded with the caller's
// rectangle and count; as with decoding from a file in the library, a page
// that does not load ends the file. Corner points come back relative to the
// searched rectangle and are moved to page coordinates before printing.
// Trouble with any file makes the exit status 2; otherwise it is 0 when some
// symbol was decoded and 1 when none was.
#include "decode_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "NxImageRW.h"
#include "byte_text.h"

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

void WriteSymbol(const ToolOptions &options, const std::string &fileName, int32_t pageIndex,
                 uint32_t index, const NxBarcodeInfo &entry, const NxDecodeParam &searched,
                 std::ostream &out) {
    const auto *bytes = entry.data;
    const size_t length = (bytes != nullptr && entry.length > 0) ? static_cast<size_t>(entry.length) : 0;
    if (!options.json) {
        if (options.files.size() > 1) {
            out << Printable(fileName) << ": ";
        }
        out << EscapeBytes(bytes, length) << '\n';
        return;
    }
    out << "{\"file\":" << JsonString(fileName) << ",\"page\":" << pageIndex << ",\"index\":" << index
        << ",\"corners\":[";
    for (int k = 0; k < 4; ++k) {
        const int64_t x = int64_t{entry.corners[k].x} + searched.left;
        const int64_t y = int64_t{entry.corners[k].y} + searched.top;
        out << (k ? "," : "") << '[' << x << ',' << y << ']';
    }
    out << "],\"length\":" << length << ",\"base64\":\"" << Base64Encode(bytes, length) << "\",\"text\":";
    if (IsValidUtf8(bytes, length)) {
        out << JsonString(std::string(reinterpret_cast<const char *>(bytes), length));
    } else {
        out << "null";
    }
    out << "}\n";
}

// Decodes one file; returns the number of symbols found and sets trouble when
// the file or one of its pages could not be read or decoded.
uint64_t DecodeOneFile(const ToolOptions &options, const ToolLibrary &library,
                       const std::string &fileName, std::ostream &out, std::ostream &err,
                       Progress &progress, bool &trouble) {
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
            complain(where + "not enough memory to decode, or the rectangle does not fit the image");
            continue;
        }
        if (status == NXPDF417_STATUS_NO_PIXELS) {
            complain(where + "the image has no pixels");
            continue;
        }
        if (status != NXPDF417_STATUS_OK) {
            complain(where + "decoding failed with status " + std::to_string(status));
            continue;
        }
        if (list.items == nullptr) {
            continue;
        }
        progress.Clear();
        for (uint32_t j = 0; j < list.count && j < NXPDF417_MAX_RESULTS; ++j) {
            WriteSymbol(options, fileName, pageIndex, j, list.items[j], param, out);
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
    for (size_t i = 0; i < options.files.size(); ++i) {
        progress.Show(i + 1, options.files[i]);
        found += DecodeOneFile(options, library, options.files[i], out, err, progress, trouble);
    }
    progress.Clear();
    if (trouble) {
        return kExitTrouble;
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
