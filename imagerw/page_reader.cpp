// Reading the pages of an image file.
//
// Every call opens the file afresh and checks that it is a regular file (a
// directory, a pipe or a device is no image; a pipe opened without waiting
// cannot hang the call). Leptonica tells the kind of file from its first
// bytes; only the kinds listed in NxImageRW.h are read. A TIFF has as many
// pages as directories, any other file one. Before a page is decoded its
// size is read from the header -- by Leptonica for PNG, JPEG, TIFF, PNM and
// WebP, by the small readers at the end of this file for GIF and BMP, whose
// Leptonica header readers decode the whole picture -- and a page of more
// than PagePixelLimit() pixels is refused. Then Leptonica decodes the page
// and LayOutPage turns it into the record. Leptonica's messages are switched
// off once, before its first use.
#include <fcntl.h>
#include <leptonica/allheaders.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

#include "imagerw_internal.h"

namespace {

thread_local uint64_t tPixelLimit = NXIMAGERW_MAX_PIXELS;

void SilenceLeptonica() {
    static std::once_flag once;
    std::call_once(once, [] { setMsgSeverity(L_SEVERITY_NONE); });
}

struct FileCloser {
    void operator()(std::FILE *file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

struct PixDestroyer {
    void operator()(Pix *picture) const { pixDestroy(&picture); }
};
using Picture = std::unique_ptr<Pix, PixDestroyer>;

// The file opened for reading when it is a regular file of at least one byte.
File OpenImageFile(const char *fileName) {
    if (!fileName || !*fileName) return File();
    int fd = open(fileName, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return File();
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size <= 0) {
        close(fd);
        return File();
    }
    int flags = fcntl(fd, F_GETFL);
    if (flags != -1) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    std::FILE *file = fdopen(fd, "rb");
    if (!file) close(fd);
    return File(file);
}

enum class Kind { Other, Png, Jpeg, Tiff, Bmp, Gif, Pnm, WebP };

Kind KindOfFile(std::FILE *file) {
    l_int32 format = IFF_UNKNOWN;
    std::rewind(file);
    bool found = findFileFormatStream(file, &format) == 0;
    std::rewind(file);
    if (!found) return Kind::Other;
    if (L_FORMAT_IS_TIFF(format)) return Kind::Tiff;
    switch (format) {
        case IFF_PNG: return Kind::Png;
        case IFF_JFIF_JPEG: return Kind::Jpeg;
        case IFF_BMP: return Kind::Bmp;
        case IFF_GIF: return Kind::Gif;
        case IFF_PNM: return Kind::Pnm;
        case IFF_WEBP: return Kind::WebP;
        default: return Kind::Other;
    }
}

// What the header of one page tells: its size and, for a GIF, the colour
// index of its transparent pixels.
struct PageHeader {
    uint32_t width = 0;
    uint32_t height = 0;
    int transparentIndex = -1;
};

// The header of page index of the file; false when it cannot be read, the
// page is not there or has no pixels.
bool ReadPageHeader(std::FILE *file, Kind kind, int32_t index, PageHeader *header) {
    if (kind != Kind::Tiff && index != 0) return false;
    l_int32 w = 0, h = 0, a = 0, b = 0, c = 0, d = 0, e = 0;
    bool ok = false;
    std::rewind(file);
    switch (kind) {
        case Kind::Png: ok = freadHeaderPng(file, &w, &h, &a, &b, &c) == 0; break;
        case Kind::Jpeg: ok = freadHeaderJpeg(file, &w, &h, &a, &b, &c) == 0; break;
        case Kind::Tiff: {
            // Leptonica's header reader leaks its TIFF handle when asked for a
            // page past the last one, so the page is counted first.
            l_int32 pages = 0;
            if (tiffGetCount(file, &pages) != 0 || index >= pages) return false;
            std::rewind(file);
            ok = freadHeaderTiff(file, index, &w, &h, &a, &b, &c, &d, &e) == 0;
            break;
        }
        case Kind::Pnm: ok = freadHeaderPnm(file, &w, &h, &a, &b, &c, &d) == 0; break;
        case Kind::WebP: {
            // The size is in the first 30 bytes; a few more do no harm.
            l_uint8 head[64];
            size_t got = std::fread(head, 1, sizeof head, file);
            ok = readHeaderMemWebP(head, got, &w, &h, &a) == 0;
            break;
        }
        case Kind::Gif: {
            GifHeader gif;
            ok = ReadGifHeader(file, &gif) && gif.width > 0 && gif.height > 0;
            header->width = gif.width;
            header->height = gif.height;
            header->transparentIndex = gif.transparentIndex;
            std::rewind(file);
            return ok;
        }
        case Kind::Bmp: {
            ok = ReadBmpSize(file, &header->width, &header->height) && header->width > 0 && header->height > 0;
            std::rewind(file);
            return ok;
        }
        case Kind::Other: return false;
    }
    std::rewind(file);
    if (!ok || w <= 0 || h <= 0) return false;
    header->width = static_cast<uint32_t>(w);
    header->height = static_cast<uint32_t>(h);
    return true;
}

bool TooLarge(uint64_t width, uint64_t height) { return width * height > PagePixelLimit(); }

uint16_t LittleEndian16(const unsigned char *p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t LittleEndian32(const unsigned char *p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

// Skips the data sub-blocks of a GIF block, up to and including the empty one.
bool SkipSubBlocks(std::FILE *file) {
    for (;;) {
        int size = std::fgetc(file);
        if (size == EOF) return false;
        if (size == 0) return true;
        if (std::fseek(file, size, SEEK_CUR) != 0) return false;
    }
}

}  // namespace

uint64_t PagePixelLimit() { return tPixelLimit; }

PixelLimitForTesting::PixelLimitForTesting(uint64_t limit) : previous_(tPixelLimit) { tPixelLimit = limit; }
PixelLimitForTesting::~PixelLimitForTesting() { tPixelLimit = previous_; }

// A GIF: "GIF87a"/"GIF89a", the screen size, an optional global colour table,
// then extension blocks until the first image descriptor. A graphic control
// extension (label 0xF9) before it says whether a colour index is transparent.
bool ReadGifHeader(std::FILE *file, GifHeader *header) {
    unsigned char head[13];
    if (std::fread(head, 1, sizeof head, file) != sizeof head) return false;
    if (std::memcmp(head, "GIF87a", 6) != 0 && std::memcmp(head, "GIF89a", 6) != 0) return false;
    uint32_t w = LittleEndian16(head + 6), h = LittleEndian16(head + 8);
    if (head[10] & 0x80) {
        long tableBytes = 3L << ((head[10] & 7) + 1);
        if (std::fseek(file, tableBytes, SEEK_CUR) != 0) return false;
    }
    int transparentIndex = -1;
    for (;;) {
        int introducer = std::fgetc(file);
        if (introducer == 0x21) {  // extension: label, then sub-blocks
            int label = std::fgetc(file);
            if (label == EOF) return false;
            if (label == 0xF9) {
                // Graphic control: size 4, flags (bit 0: transparent), delay, index.
                unsigned char control[5];
                if (std::fread(control, 1, sizeof control, file) != sizeof control) return false;
                transparentIndex = (control[0] >= 4 && (control[1] & 1)) ? control[4] : -1;
                if (std::fseek(file, -static_cast<long>(sizeof control), SEEK_CUR) != 0) return false;
            }
            if (!SkipSubBlocks(file)) return false;
        } else if (introducer == 0x2C) {  // image descriptor
            unsigned char desc[8];
            if (std::fread(desc, 1, sizeof desc, file) != sizeof desc) return false;
            uint32_t iw = LittleEndian16(desc + 4), ih = LittleEndian16(desc + 6);
            header->width = w > iw ? w : iw;
            header->height = h > ih ? h : ih;
            header->transparentIndex = transparentIndex;
            return true;
        } else {
            return false;  // the trailer before any image, or no GIF block at all
        }
    }
}

// A BMP: "BM", then after the 14-byte file header the info header, whose
// first four bytes are its size: 12 for the old header with 16-bit width and
// height, else 32-bit signed width and height (a negative height means the
// rows are stored top-down).
bool ReadBmpSize(std::FILE *file, uint32_t *width, uint32_t *height) {
    unsigned char head[26];
    if (std::fread(head, 1, sizeof head, file) != sizeof head) return false;
    if (head[0] != 'B' || head[1] != 'M') return false;
    uint32_t infoSize = LittleEndian32(head + 14);
    if (infoSize == 12) {
        *width = LittleEndian16(head + 18);
        *height = LittleEndian16(head + 20);
        return true;
    }
    auto w = static_cast<int32_t>(LittleEndian32(head + 18));
    auto h = static_cast<int32_t>(LittleEndian32(head + 22));
    if (w <= 0 || h == 0 || h == INT32_MIN) return false;
    *width = static_cast<uint32_t>(w);
    *height = static_cast<uint32_t>(h < 0 ? -h : h);
    return true;
}

extern "C" NXIMAGERW_API int32_t NxImageRWGetPageCount(const char *fileName) {
    SilenceLeptonica();
    File file = OpenImageFile(fileName);
    if (!file) return -1;
    Kind kind = KindOfFile(file.get());
    if (kind == Kind::Other) return -1;
    if (kind == Kind::Tiff) {
        l_int32 pages = 0;
        if (tiffGetCount(file.get(), &pages) != 0 || pages < 0) return -1;
        return pages;
    }
    PageHeader header;
    return ReadPageHeader(file.get(), kind, 0, &header) ? 1 : -1;
}

extern "C" NXIMAGERW_API void NxImageRWInit(NxImage *image) {
    if (image) std::memset(image, 0, sizeof *image);
}

extern "C" NXIMAGERW_API void NxImageRWFree(NxImage *image) {
    if (!image) return;
    std::free(image->pixels);
    std::free(image->palette);
    std::memset(image, 0, sizeof *image);
}

extern "C" NXIMAGERW_API int32_t NxImageRWLoadPage(const char *fileName, NxImage *image, int32_t pageIndex) {
    if (!image) return NXIMAGERW_NOT_LOADED;
    NxImageRWFree(image);
    if (pageIndex < 0) return NXIMAGERW_NOT_LOADED;
    SilenceLeptonica();
    File file = OpenImageFile(fileName);
    if (!file) return NXIMAGERW_NOT_LOADED;
    Kind kind = KindOfFile(file.get());
    PageHeader header;
    if (!ReadPageHeader(file.get(), kind, pageIndex, &header)) return NXIMAGERW_NOT_LOADED;
    if (TooLarge(header.width, header.height)) return NXIMAGERW_TOO_LARGE;

    Picture picture(kind == Kind::Tiff ? pixReadStreamTiff(file.get(), pageIndex) : pixReadStream(file.get(), 0));
    if (!picture) return NXIMAGERW_NOT_LOADED;
    // The decoder may have found another size than the header said.
    l_int32 w = pixGetWidth(picture.get()), h = pixGetHeight(picture.get());
    if (w <= 0 || h <= 0) return NXIMAGERW_NOT_LOADED;
    if (TooLarge(static_cast<uint64_t>(w), static_cast<uint64_t>(h))) return NXIMAGERW_TOO_LARGE;
    // Leptonica does not apply a GIF's transparent colour; the page does.
    return LayOutPage(picture.get(), image, header.transparentIndex);
}
