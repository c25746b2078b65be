// Reading the pages of an image file.
//
// Every call opens the file afresh and checks that it is a regular file (a
// directory, a pipe or a device is no image; a pipe opened without waiting
// cannot hang the call). Leptonica tells the kind of file from its first
// bytes; only the kinds listed in NxImageRW.h are read. A TIFF has as many
// pages as directories, any other file one. The directories of a TIFF are
// walked once and their offsets kept for the thread's last TIFF (known by
// name, device, inode, size and modification time), so that loading its pages
// one after another costs time in proportion to their number. Before a page
// is decoded its size is read from the header -- by libtiff for TIFF, by
// libjpeg for JPEG, by Leptonica for PNG, PNM and WebP, by the small readers at the end of
// this file for GIF and BMP, whose Leptonica header readers decode the whole
// picture -- and a page of more than PagePixelLimit() pixels is refused; a
// JPEG with more scans than any encoder writes (or than its size allows) is
// refused too. Then Leptonica decodes the page, or one of our own readers
// where Leptonica refuses it or reads it wrongly (TIFF pages through libtiff,
// RLE BMP, 16-bit PGM, PNG and JPEG through libpng and libjpeg with our own
// callbacks), and LayOutPage turns it into the record. Every
// failure leaves a reason for NxImageRWLastReason; memory that runs out
// (std::bad_alloc in our code, an allocation failure libtiff reports) gives
// NXIMAGERW_NO_MEMORY, also from the page count. Leptonica's messages are
// switched off once, before its first use.
//
// The thread-local state is trivially destructible (a thread-local object
// with a destructor registers it on first use, which allocates; glibc ends
// the process when that fails): the reason is kept in fixed storage, and
// the thread's last TIFF is released at the thread's end through a key of
// the threads library (without a key it is not kept between calls).
#include <fcntl.h>
#include <leptonica/allheaders.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "imagerw_internal.h"

namespace {

thread_local uint64_t tPixelLimit = NXIMAGERW_MAX_PIXELS;
thread_local char tReason[512];

// The directory offsets of the thread's last TIFF.
struct TiffMemo {
    std::string name;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = -1;
    int64_t modifiedSeconds = 0;
    int64_t modifiedNanoseconds = 0;
    std::unique_ptr<TiffFile> tiff;
};
thread_local TiffMemo *tTiffMemo = nullptr;

pthread_key_t gMemoKey;
pthread_once_t gMemoOnce = PTHREAD_ONCE_INIT;
bool gMemoKeyMade = false;

void ReleaseMemoAtThreadEnd(void *memo) {
    delete static_cast<TiffMemo *>(memo);
    tTiffMemo = nullptr;
}
void MakeMemoKey() { gMemoKeyMade = pthread_key_create(&gMemoKey, &ReleaseMemoAtThreadEnd) == 0; }

// Lets the thread's last TIFF go.
void ForgetTiff() {
    if (!tTiffMemo) return;
    delete tTiffMemo;
    tTiffMemo = nullptr;
    if (gMemoKeyMade) pthread_setspecific(gMemoKey, nullptr);
}

// Keeps memo as the thread's last TIFF; false when the thread's end cannot be
// arranged (the caller then keeps it for the call alone).
bool KeepTiff(TiffMemo *memo) {
    pthread_once(&gMemoOnce, &MakeMemoKey);
    if (!gMemoKeyMade || pthread_setspecific(gMemoKey, memo) != 0) return false;
    tTiffMemo = memo;
    return true;
}

// The thread that ends the process lets its TIFF go too.
struct MemoOwner {
    ~MemoOwner() { ForgetTiff(); }
} gMemoOwner;

void SetReason(const char *reason) {
    std::snprintf(tReason, sizeof tReason, "%s", reason);
}

// Sets the reason of the current call; returns result.
int32_t Fail(int32_t result, const char *reason) {
    SetReason(reason);
    return result;
}
int32_t Fail(int32_t result, const std::string &reason) { return Fail(result, reason.c_str()); }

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
using LeptonicaPicture = std::unique_ptr<Pix, PixDestroyer>;

// The file opened for reading when it is a regular file of at least one byte;
// otherwise empty, with the reason set.
File OpenImageFile(const char *fileName) {
    if (!fileName || !*fileName) {
        SetReason("no file name");
        return File();
    }
    int fd = open(fileName, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        SetReason(errno == ENOENT ? "the file does not exist" : "the file cannot be opened");
        return File();
    }
    struct stat info;
    const char *problem = nullptr;
    if (fstat(fd, &info) != 0) {
        problem = "the file cannot be read";
    } else if (S_ISDIR(info.st_mode)) {
        problem = "a directory, not an image file";
    } else if (!S_ISREG(info.st_mode)) {
        problem = "not a regular file";
    } else if (info.st_size <= 0) {
        problem = "the file is empty";
    }
    if (problem) {
        close(fd);
        SetReason(problem);
        return File();
    }
    int flags = fcntl(fd, F_GETFL);
    if (flags != -1) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    std::FILE *file = fdopen(fd, "rb");
    if (!file) {
        close(fd);
        if (errno == ENOMEM) throw std::bad_alloc();
        SetReason("the file cannot be opened");
    }
    return File(file);
}

enum class Kind { Other, Png, Jpeg, Tiff, Bmp, Gif, Pnm, WebP };

// The kind of file from its first bytes (Leptonica's signatures), read into
// a buffer of our own: telling the kind allocates nothing.
Kind KindOfFile(std::FILE *file) {
    l_uint8 head[16] = {};
    std::rewind(file);
    const size_t got = std::fread(head, 1, sizeof head, file);
    std::rewind(file);
    l_int32 format = IFF_UNKNOWN;
    if (got < 12 || findFileFormatBuffer(head, &format) != 0) return Kind::Other;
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
    l_int32 w = 0, h = 0, a = 0, b = 0, c = 0, d = 0;
    bool ok = false;
    std::rewind(file);
    switch (kind) {
        case Kind::Png: ok = freadHeaderPng(file, &w, &h, &a, &b, &c) == 0; break;
        case Kind::Jpeg: return ReadJpegSize(file, &header->width, &header->height);
        case Kind::Tiff: return false;  // read through TiffPages and ReadTiffPageSize
        case Kind::Pnm: {
            uint32_t wideWidth = 0, wideHeight = 0;
            if (IsWidePgm(file, &wideWidth, &wideHeight)) {
                header->width = wideWidth;
                header->height = wideHeight;
                return wideWidth > 0 && wideHeight > 0;
            }
            ok = freadHeaderPnm(file, &w, &h, &a, &b, &c, &d) == 0;
            break;
        }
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

// The TIFF, opened and walked once per file and thread: the file just opened
// is kept when it is not the thread's last TIFF, else closed. *local holds it
// when the thread cannot keep it. null, with the reason set, when the file
// does not open as a TIFF; std::bad_alloc when memory ran out.
TiffFile *TiffPages(File &file, const char *fileName, std::unique_ptr<TiffMemo> *local) {
    struct stat info;
    if (fstat(fileno(file.get()), &info) != 0) {
        SetReason("the file cannot be read");
        return nullptr;
    }
    TiffMemo *memo = tTiffMemo;
    if (memo && memo->tiff && memo->name == fileName && memo->device == info.st_dev && memo->inode == info.st_ino &&
        memo->size == info.st_size && memo->modifiedSeconds == info.st_mtim.tv_sec &&
        memo->modifiedNanoseconds == info.st_mtim.tv_nsec) {
        return memo->tiff.get();
    }
    ForgetTiff();
    auto made = std::make_unique<TiffMemo>();
    // The stream passes to the TIFF only once the TIFF's memory is there.
    made->tiff.reset(new (std::nothrow) TiffFile(file.get()));
    if (!made->tiff) throw std::bad_alloc();
    file.release();
    if (!made->tiff->opened()) {
        if (made->tiff->noMemory()) throw std::bad_alloc();
        SetReason(made->tiff->reason().c_str());
        return nullptr;
    }
    made->name = fileName;
    made->device = info.st_dev;
    made->inode = info.st_ino;
    made->size = info.st_size;
    made->modifiedSeconds = info.st_mtim.tv_sec;
    made->modifiedNanoseconds = info.st_mtim.tv_nsec;
    TiffFile *tiff = made->tiff.get();
    if (KeepTiff(made.get())) {
        made.release();
    } else {
        *local = std::move(made);
    }
    return tiff;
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

bool IsMemoryMessage(const char *text) {
    static const char *const kMarks[] = {"Out of memory", "out of memory", "Not enough memory", "No space for",
                                         "No space to",   "Failed to allocate", "Cannot allocate", "Unable to allocate",
                                         "malloc(",       "Insufficient memory", "Insertion in tif_map_"};
    for (const char *mark : kMarks)
        if (std::strstr(text, mark)) return true;
    return false;
}

extern "C" NXIMAGERW_API int32_t NxImageRWGetPageCount(const char *fileName) try {
    SilenceLeptonica();
    tReason[0] = 0;
    File file = OpenImageFile(fileName);
    if (!file) return -1;
    Kind kind = KindOfFile(file.get());
    if (kind == Kind::Other) return Fail(-1, "not an image file that can be read");
    if (kind == Kind::Tiff) {
        std::unique_ptr<TiffMemo> local;
        TiffFile *tiff = TiffPages(file, fileName, &local);
        return tiff ? tiff->pages() : -1;
    }
    PageHeader header;
    return ReadPageHeader(file.get(), kind, 0, &header) ? 1 : Fail(-1, "the picture's header cannot be read");
} catch (const std::bad_alloc &) {
    ForgetTiff();
    return Fail(NXIMAGERW_NO_MEMORY, "not enough memory to read the file");
}

extern "C" NXIMAGERW_API const char *NxImageRWLastReason(void) { return tReason; }

extern "C" NXIMAGERW_API void NxImageRWInit(NxImage *image) {
    if (image) std::memset(image, 0, sizeof *image);
}

extern "C" NXIMAGERW_API void NxImageRWFree(NxImage *image) {
    if (!image) return;
    std::free(image->pixels);
    std::free(image->palette);
    std::memset(image, 0, sizeof *image);
}

namespace {

int32_t LoadPage(const char *fileName, NxImage *image, int32_t pageIndex) {
    File file = OpenImageFile(fileName);
    if (!file) return NXIMAGERW_NOT_LOADED;
    Kind kind = KindOfFile(file.get());
    if (kind == Kind::Other) return Fail(NXIMAGERW_NOT_LOADED, "not an image file that can be read");
    if (kind != Kind::Tiff && pageIndex != 0) return Fail(NXIMAGERW_NOT_LOADED, "the file has one page");

    PageHeader header;
    TiffFile *tiff = nullptr;
    std::unique_ptr<TiffMemo> local;
    if (kind == Kind::Tiff) {
        tiff = TiffPages(file, fileName, &local);
        if (!tiff) return NXIMAGERW_NOT_LOADED;
        if (pageIndex >= tiff->pages()) {
            return Fail(NXIMAGERW_NOT_LOADED, "no page " + std::to_string(pageIndex + 1) + ": the file has " +
                                                  std::to_string(tiff->pages()) + " pages");
        }
        std::string why;
        bool noMemory = false;
        if (!tiff->PageSize(pageIndex, &header.width, &header.height, &why, &noMemory)) {
            if (noMemory) throw std::bad_alloc();
            return Fail(NXIMAGERW_NOT_LOADED, why);
        }
    } else if (!ReadPageHeader(file.get(), kind, pageIndex, &header)) {
        return Fail(NXIMAGERW_NOT_LOADED, "the picture's header cannot be read");
    }
    if (TooLarge(header.width, header.height)) return Fail(NXIMAGERW_TOO_LARGE, "the page has too many pixels");

    std::string reason;
    // Our own readers fill own; Leptonica's give leptonica.
    OwnPicture own;
    bool ownRead = false;
    LeptonicaPicture leptonica;
    switch (kind) {
        case Kind::Tiff:
            ownRead = tiff->ReadPage(pageIndex, &own, &reason);
            if (!ownRead) return Fail(NXIMAGERW_NOT_LOADED, reason);
            // The file is let go after its last page.
            if (pageIndex + 1 == tiff->pages()) ForgetTiff();
            break;
        case Kind::Jpeg: {
            // Every scan of a progressive JPEG is a pass over the whole picture.
            const uint64_t pixels = static_cast<uint64_t>(header.width) * header.height;
            const int64_t allowed = static_cast<int64_t>(
                std::min<uint64_t>(kMaxJpegScans, std::max<uint64_t>(1, kJpegScanPixelBudget / pixels)));
            const int64_t scans = CountJpegScans(file.get(), allowed);
            std::rewind(file.get());
            if (scans > allowed) {
                return Fail(NXIMAGERW_NOT_LOADED, "the JPEG has more than " + std::to_string(allowed) +
                                                      " scans, more than any encoder writes for its size");
            }
            ownRead = ReadJpeg(file.get(), &own, &reason);
            if (!ownRead) return Fail(NXIMAGERW_NOT_LOADED, reason);
            break;
        }
        case Kind::Bmp:
            if (int compression = BmpCompression(file.get()); compression == 1 || compression == 2) {
                ownRead = ReadRleBmp(file.get(), &own, &reason);
                if (!ownRead) return Fail(NXIMAGERW_NOT_LOADED, reason);
            } else if (compression != 0) {
                return Fail(NXIMAGERW_NOT_LOADED,
                            "a BMP of compression " + std::to_string(compression) + ", which is not read");
            } else {
                leptonica.reset(pixReadStream(file.get(), 0));
            }
            break;
        case Kind::Pnm:
            // Leptonica lays out two-byte PGM samples from the wrong byte.
            if (IsWidePgm(file.get(), &header.width, &header.height)) {
                ownRead = ReadWidePgm(file.get(), &own, &reason);
                if (!ownRead) return Fail(NXIMAGERW_NOT_LOADED, reason);
            } else {
                leptonica.reset(pixReadStream(file.get(), 0));
            }
            break;
        case Kind::Png:
            ownRead = ReadPng(file.get(), &own, &reason);
            if (!ownRead) return Fail(NXIMAGERW_NOT_LOADED, reason);
            break;
        default: leptonica.reset(pixReadStream(file.get(), 0)); break;
    }
    std::vector<Colour> table;
    PictureView picture;
    if (ownRead) {
        picture = own.View();
    } else {
        if (!leptonica) return Fail(NXIMAGERW_NOT_LOADED, "the picture cannot be decoded");
        picture = ViewOfPix(leptonica.get(), &table);
    }
    // The decoder may have found another size than the header said.
    if (picture.width == 0 || picture.height == 0) return Fail(NXIMAGERW_NOT_LOADED, "the picture has no pixels");
    if (TooLarge(picture.width, picture.height)) return Fail(NXIMAGERW_TOO_LARGE, "the page has too many pixels");
    // Leptonica does not apply a GIF's transparent colour; the page does.
    int32_t result = LayOutPage(picture, image, header.transparentIndex);
    if (result == NXIMAGERW_NO_MEMORY) throw std::bad_alloc();
    if (result != NXIMAGERW_LOADED) return Fail(result, "a picture of a pixel depth that is not read");
    return result;
}

}  // namespace

extern "C" NXIMAGERW_API int32_t NxImageRWLoadPage(const char *fileName, NxImage *image, int32_t pageIndex) try {
    tReason[0] = 0;
    if (!image) return Fail(NXIMAGERW_NOT_LOADED, "no page record");
    NxImageRWFree(image);
    if (pageIndex < 0) return Fail(NXIMAGERW_NOT_LOADED, "no such page");
    SilenceLeptonica();
    return LoadPage(fileName, image, pageIndex);
} catch (const std::bad_alloc &) {
    // What libtiff holds after running out of memory is not trusted again.
    ForgetTiff();
    NxImageRWFree(image);
    return Fail(NXIMAGERW_NO_MEMORY, "not enough memory to read the page");
}
