/*
 * NxPDF417Decode.hpp: the decoder for C++ callers, a header over the C
 * interface of NxPDF417Decode.h (and, for DecodeFile, NxImageRW.h).
 *
 *   nxpdf417::GrayView view{pixels, width, height, stride};
 *   for (const nxpdf417::Symbol &s : nxpdf417::Decode(view))
 *       std::cout << s.text.value_or("(not text)") << '\n';
 *
 * - GrayView: a non-owning view of 8-bit grey pixels, top row first; row y
 *   starts at pixels + y * stride (a stride wider than the width or negative
 *   is fine). Decode(view) hands it to NxPDF417DecodeGray without a copy.
 * - DecodeFile(path): every page of a picture file, read through NxImageRW
 *   (link NxPDF417Decode::NxImageRW as well), each symbol with its page.
 * - Symbol: the bytes, the text (converted to UTF-8 from the character set
 *   each ECI designator names, ISO 8859-1 before any; empty when some byte
 *   does not convert), the corners in pixels of the whole picture, the page
 *   and every detail NxPDF417GetSymbolDetails gives.
 * - Errors are exceptions of type nxpdf417::Error: they are rare (a wrong
 *   argument, a file that is not a picture, memory running out), and an
 *   out-of-memory decode has two results at once, the symbols decoded before
 *   and the failure, which an exception object carries (Error::symbols)
 *   while the normal path stays a plain std::vector. std::expected would
 *   need C++23; this header needs C++17.
 * - The library's result list is released on every path (ResultList).
 *
 * Everything here is inline; decodes may run on several threads at once.
 */
#ifndef NXPDF417DECODE_HPP
#define NXPDF417DECODE_HPP

#include <iconv.h>
#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "NxPDF417Decode.h"

namespace nxpdf417 {

/* 8-bit grey pixels owned by the caller, 0 black to 255 white, top row
 * first: row y starts at pixels + y * stride (bytes; negative when the rows
 * go upward in memory). */
struct GrayView {
    const uint8_t *pixels = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    int32_t stride = 0;
};

/* An inclusive search rectangle in pixels, rows from the top. */
struct Rect {
    uint32_t left = 0, top = 0, right = 0, bottom = 0;
};

struct DecodeOptions {
    std::optional<Rect> rect;  /* none: the whole picture */
    uint32_t maxCount = 0;     /* 0: 500 */
};

/* An ECI designator and the byte offset of the data from which on it applies. */
struct Eci {
    uint32_t eci = 0;
    size_t offset = 0;
};

/* The Macro PDF417 fields a symbol holds; fields says which (NXPDF417_MACRO_*). */
struct Macro {
    uint32_t fields = 0;
    int32_t segmentIndex = 0; /* from 0 */
    std::string fileId;
    int32_t segmentCount = 0;
    bool lastSegment = false;
    std::string fileName;
    uint64_t timeStamp = 0; /* seconds since 1970-01-01 UTC */
    std::string sender, addressee;
    uint64_t fileSize = 0;
    int32_t checksum = 0;

    bool Has(uint32_t bit) const { return (fields & bit) != 0; }
};

/* A point of the picture in pixels: x to the right, y downward. */
struct Point {
    int32_t x = 0, y = 0;
};

struct Symbol {
    std::string bytes;                /* the data as the symbol holds it (any byte values) */
    std::optional<std::string> text;  /* UTF-8; none when some byte does not convert */
    /* P0, P1 the ends of the start-pattern edge, P2, P3 those of the stop
     * edge, P2 at P0's end (upright: top-left, bottom-left, top-right,
     * bottom-right), in pixels of the whole picture. */
    std::array<Point, 4> corners{};
    int32_t page = 0;  /* from 0 */
    int32_t rows = 0, columns = 0, ecLevel = 0;
    bool compact = false;
    int32_t errorsCorrected = 0, erasuresCorrected = 0;
    int32_t orientation = 0;  /* degrees counter-clockwise of the rows' direction */
    float moduleWidth = 0;    /* pixels */
    bool readerInit = false;
    std::optional<Macro> macro;  /* none: no Macro PDF417 field */
    std::vector<Eci> eci;
};

class Error : public std::runtime_error {
public:
    enum class Kind {
        Argument,    /* a view, rectangle or path the decoder cannot take */
        File,        /* the file cannot be opened (errorNumber says why) */
        NotPicture,  /* the page reader reads no page of it (its reason in what()) */
        Page,        /* a later page cannot be read or passes the file's pixel budget */
        Memory,      /* memory ran out (status 768): symbols() may lack some */
    };
    Error(Kind kind, const std::string &message, int32_t status = 0, int errorNumber = 0,
          std::vector<Symbol> symbols = {})
        : std::runtime_error(message), kind_(kind), status_(status), errno_(errorNumber),
          symbols_(std::move(symbols)) {}
    Kind kind() const noexcept { return kind_; }
    int32_t status() const noexcept { return status_; }        /* the library's status, 0 if none */
    int errorNumber() const noexcept { return errno_; }        /* errno for Kind::File */
    const std::vector<Symbol> &symbols() const noexcept { return symbols_; } /* decoded before */

private:
    Kind kind_;
    int32_t status_;
    int errno_;
    std::vector<Symbol> symbols_;
};

/* A result list that is released whatever happens. */
class ResultList {
public:
    ResultList() noexcept { NxPDF417DecodeInit(&list_); }
    ~ResultList() { NxPDF417DecodeFree(&list_); }
    ResultList(const ResultList &) = delete;
    ResultList &operator=(const ResultList &) = delete;
    NxDecodeResult *get() noexcept { return &list_; }
    const NxDecodeResult &operator*() const noexcept { return list_; }
    const NxDecodeResult *operator->() const noexcept { return &list_; }

private:
    NxDecodeResult list_{};
};

namespace detail {

inline const char *EciCharset(uint32_t eci) {
    static const struct {
        uint32_t eci;
        const char *name;
    } kAssignments[] = {
        {0, "IBM437"},       {1, "ISO-8859-1"},   {2, "IBM437"},       {3, "ISO-8859-1"},
        {4, "ISO-8859-2"},   {5, "ISO-8859-3"},   {6, "ISO-8859-4"},   {7, "ISO-8859-5"},
        {8, "ISO-8859-6"},   {9, "ISO-8859-7"},   {10, "ISO-8859-8"},  {11, "ISO-8859-9"},
        {12, "ISO-8859-10"}, {13, "ISO-8859-11"}, {15, "ISO-8859-13"}, {16, "ISO-8859-14"},
        {17, "ISO-8859-15"}, {18, "ISO-8859-16"}, {20, "SHIFT_JIS"},   {21, "CP1250"},
        {22, "CP1251"},      {23, "CP1252"},      {24, "CP1256"},      {25, "UTF-16BE"},
        {26, "UTF-8"},       {27, "US-ASCII"},    {28, "BIG5"},        {29, "GB2312"},
        {30, "EUC-KR"},      {31, "GBK"},         {32, "GB18030"},     {33, "UTF-16LE"},
        {34, "UTF-32BE"},    {35, "UTF-32LE"},
    };
    for (const auto &a : kAssignments) {
        if (a.eci == eci) return a.name;
    }
    return nullptr;
}

/* Appends bytes converted from charset to UTF-8; false when some byte does
 * not convert (or the character set is unknown). */
inline bool AppendConverted(std::string &out, const char *bytes, size_t size, const char *charset) {
    if (size == 0) return true;
    if (!charset) return false;
    iconv_t cd = iconv_open("UTF-8", charset);
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    char buffer[1024];
    bool ok = true;
    char *in = const_cast<char *>(bytes);
    size_t inLeft = size;
    while (inLeft > 0) {
        char *outPtr = buffer;
        size_t outLeft = sizeof buffer;
        const size_t result = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
        const int error = errno;
        out.append(buffer, static_cast<size_t>(outPtr - buffer));
        if (result != static_cast<size_t>(-1)) break;
        if (error != E2BIG) {
            ok = false;
            break;
        }
    }
    char *outPtr = buffer;
    size_t outLeft = sizeof buffer;
    if (ok && iconv(cd, nullptr, nullptr, &outPtr, &outLeft) != static_cast<size_t>(-1)) {
        out.append(buffer, static_cast<size_t>(outPtr - buffer));
    }
    iconv_close(cd);
    return ok;
}

}  // namespace detail

/* The bytes as UTF-8: those before the first designator as ISO 8859-1, each
 * designator's bytes up to the next in the character set it names (offsets
 * beyond the data count as its end); none when some byte does not convert. */
inline std::optional<std::string> ToUtf8(std::string_view bytes, const std::vector<Eci> &eci) {
    std::string out;
    size_t start = 0;
    const char *charset = "ISO-8859-1";
    for (const Eci &mark : eci) {
        size_t end = mark.offset < bytes.size() ? mark.offset : bytes.size();
        if (end < start) end = start;
        if (!detail::AppendConverted(out, bytes.data() + start, end - start, charset)) return std::nullopt;
        start = end;
        charset = detail::EciCharset(mark.eci);
    }
    if (!detail::AppendConverted(out, bytes.data() + start, bytes.size() - start, charset)) return std::nullopt;
    return out;
}

namespace detail {

/* Entry index of a filled list as a Symbol; corners moved by (dx, dy). */
inline Symbol TakeSymbol(const NxDecodeResult &list, uint32_t index, int32_t page, int64_t dx, int64_t dy) {
    const NxBarcodeInfo &entry = list.items[index];
    Symbol s;
    if (entry.data && entry.length > 0) s.bytes.assign(reinterpret_cast<const char *>(entry.data), size_t(entry.length));
    for (int k = 0; k < 4; ++k) {
        s.corners[k].x = static_cast<int32_t>(entry.corners[k].x + dx);
        s.corners[k].y = static_cast<int32_t>(entry.corners[k].y + dy);
    }
    s.page = page;
    NxSymbolDetails d{};
    d.size = sizeof d;
    if (NxPDF417GetSymbolDetails(&list, index, &d) == NXPDF417_STATUS_OK) {
        s.rows = d.rows;
        s.columns = d.columns;
        s.ecLevel = d.ecLevel;
        s.compact = d.compact != 0;
        s.errorsCorrected = d.errorsCorrected;
        s.erasuresCorrected = d.erasuresCorrected;
        s.orientation = d.orientation;
        s.moduleWidth = d.moduleWidth;
        s.readerInit = d.readerInit != 0;
        if (d.macroFields != 0) {
            Macro m;
            m.fields = d.macroFields;
            m.segmentIndex = d.segmentIndex;
            m.segmentCount = d.segmentCount;
            m.lastSegment = d.lastSegment != 0;
            m.checksum = d.checksum;
            m.timeStamp = (uint64_t{d.timeStampHigh} << 32) | d.timeStampLow;
            m.fileSize = (uint64_t{d.fileSizeHigh} << 32) | d.fileSizeLow;
            m.fileId = d.fileId ? d.fileId : "";
            m.fileName = d.fileName ? d.fileName : "";
            m.sender = d.sender ? d.sender : "";
            m.addressee = d.addressee ? d.addressee : "";
            s.macro = std::move(m);
        }
        for (uint32_t i = 0; d.eci && i < d.eciCount; ++i) {
            s.eci.push_back(Eci{d.eci[i].eci, d.eci[i].offset > 0 ? size_t(d.eci[i].offset) : 0});
        }
    }
    s.text = ToUtf8(s.bytes, s.eci);
    return s;
}

/* The list's entries as symbols, or the error its status stands for. */
inline void TakeList(int32_t status, const NxDecodeResult &list, int32_t page, int64_t dx, int64_t dy,
                     std::vector<Symbol> &symbols, const std::string &where = std::string()) {
    if (status == NXPDF417_STATUS_OK || status == NXPDF417_STATUS_NO_MEMORY) {
        for (uint32_t i = 0; list.items && i < list.count && i < NXPDF417_MAX_RESULTS; ++i) {
            symbols.push_back(TakeSymbol(list, i, page, dx, dy));
        }
    }
    switch (status) {
    case NXPDF417_STATUS_OK:
        return;
    case NXPDF417_STATUS_NO_MEMORY:
        throw Error(Error::Kind::Memory, where + "not enough memory to decode (the symbols decoded before are kept)",
                    status, 0, std::move(symbols));
    case NXPDF417_STATUS_NO_PIXELS:
        throw Error(Error::Kind::Argument, where + "the image has no pixels", status);
    default:
        throw Error(Error::Kind::Argument,
                    where + "the decoder refused the arguments (status " + std::to_string(status) + ")", status);
    }
}

}  // namespace detail

/* Every symbol in the view (inside options.rect when given). Throws Error:
 * Argument for a view without pixels, a stride narrower than the width, a
 * picture or rectangle of a single row or column, a rectangle outside the
 * picture; Memory when memory ran out. */
inline std::vector<Symbol> Decode(const GrayView &view, const DecodeOptions &options = {}) {
    if (!view.pixels || view.width <= 0 || view.height <= 0) {
        throw Error(Error::Kind::Argument, "the view has no pixels (null pixels, or a width or height below 1)",
                    NXPDF417_STATUS_NO_PIXELS);
    }
    if (view.stride < view.width && -int64_t{view.stride} < view.width) {
        throw Error(Error::Kind::Argument, "the stride " + std::to_string(view.stride) + " is narrower than the width " +
                                               std::to_string(view.width), NXPDF417_STATUS_BAD_ARGUMENT);
    }
    NxDecodeParam param{0, 0, uint32_t(view.width - 1), uint32_t(view.height - 1), options.maxCount};
    if (options.rect) {
        const Rect &r = *options.rect;
        if (r.left >= r.right || r.top >= r.bottom || r.right >= uint32_t(view.width) ||
            r.bottom >= uint32_t(view.height)) {
            throw Error(Error::Kind::Argument, "the rectangle " + std::to_string(r.left) + "," + std::to_string(r.top) +
                                                   "," + std::to_string(r.right) + "," + std::to_string(r.bottom) +
                                                   " is not inside the picture with left < right and top < bottom");
        }
        param.left = r.left;
        param.top = r.top;
        param.right = r.right;
        param.bottom = r.bottom;
    } else if (view.width < 2 || view.height < 2) {
        throw Error(Error::Kind::Argument, "a picture of a single row or column cannot be decoded");
    }
    ResultList list;
    const int32_t status = NxPDF417DecodeGray(view.pixels, view.width, view.height, view.stride, &param, list.get());
    std::vector<Symbol> symbols;
    detail::TakeList(status, *list, 0, param.left, param.top, symbols);
    return symbols;
}

}  // namespace nxpdf417

#if __has_include("NxImageRW.h")
#include "NxImageRW.h"

namespace nxpdf417 {

/* Every page of a picture file, blank pages skipped; each symbol carries its
 * page. Throws Error: File when the file cannot be opened (errno), or is a
 * directory or no regular file; NotPicture when the page reader reads no
 * page of it (what() holds its reason); Page when a later page cannot be
 * read or passes the file's pixel budget, and Memory when a page does not
 * fit in memory or its decode runs out, both with the symbols of the pages
 * before. */
inline std::vector<Symbol> DecodeFile(const std::string &path, uint32_t maxCount = 0) {
    if (path.find('\0') != std::string::npos) {
        throw Error(Error::Kind::Argument, path + ": the file name holds a zero byte");
    }
    struct stat info;
    if (::stat(path.c_str(), &info) != 0) {
        const int error = errno;
        throw Error(Error::Kind::File, path + ": " + std::strerror(error), 0, error);
    }
    if (S_ISDIR(info.st_mode)) throw Error(Error::Kind::File, path + ": is a directory", 0, EISDIR);
    if (!S_ISREG(info.st_mode)) throw Error(Error::Kind::File, path + ": not a regular file", 0, EINVAL);

    auto reason = [](const char *fallback) {
        const char *text = NxImageRWLastReason();
        return std::string(text && *text ? text : fallback);
    };
    const int32_t pages = NxImageRWGetPageCount(path.c_str());
    if (pages <= 0) {
        throw Error(Error::Kind::NotPicture,
                    path + ": " + (pages == 0 ? std::string("the file holds no page") : reason("not a picture file that can be read")));
    }
    const uint64_t budget = NxImageRWFilePixelBudget(path.c_str());
    uint64_t loaded = 0;
    std::vector<Symbol> symbols;
    for (int32_t index = 0; index < pages; ++index) {
        struct Page {
            NxImage image;
            Page() { NxImageRWInit(&image); }
            ~Page() { NxImageRWFree(&image); }
        } page;
        const std::string where = path + ": page " + std::to_string(index + 1);
        const int32_t result = NxImageRWLoadPage(path.c_str(), &page.image, index);
        if (result == NXIMAGERW_NO_MEMORY) {
            throw Error(Error::Kind::Memory, where + " does not fit in memory", 0, 0, std::move(symbols));
        }
        if (result != NXIMAGERW_LOADED) {
            const std::string why = result == NXIMAGERW_TOO_LARGE
                                        ? "is larger than " + std::to_string(NXIMAGERW_MAX_PIXELS) + " pixels"
                                        : "cannot be read: " + reason("unknown reason");
            if (index == 0) throw Error(Error::Kind::NotPicture, where + " " + why);
            throw Error(Error::Kind::Page, where + " " + why, 0, 0, std::move(symbols));
        }
        const uint64_t pixels = uint64_t{page.image.width} * page.image.height;
        if (pixels > budget - loaded) {
            throw Error(Error::Kind::Page, where + " and the pages after it pass the file's pixel budget of " +
                                               std::to_string(budget), 0, 0, std::move(symbols));
        }
        loaded += pixels;
        if (NxImageRWPageIsBlank(&page.image) == 1) continue;
        NxDecodeParam param{0, 0, 0, 0, maxCount};
        ResultList list;
        const int32_t status = NxPDF417Decode(&page.image, &param, list.get());
        if (status == NXPDF417_STATUS_NO_MEMORY && (param.left == param.right || param.top == param.bottom)) {
            continue;  // a page of a single row or column holds no symbol
        }
        detail::TakeList(status, *list, index, param.left, param.top, symbols, where + ": ");
    }
    return symbols;
}

}  // namespace nxpdf417
#endif

#endif /* NXPDF417DECODE_HPP */
