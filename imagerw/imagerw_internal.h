// Internals of the page reader shared by its two parts (reading a file's
// pages, laying a picture out as a page) and by its tests and fuzz target.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "NxImageRW.h"

struct Pix;

// A colour-table entry: red, green, blue, alpha (255 opaque).
struct Colour {
    uint8_t r, g, b, a;
};

// A decoded picture in Leptonica's layout: rows of 32-bit words, pixels
// packed from the most significant bit (1, 2, 4, 8 or 16 bits), or one word
// a pixel of red, green, blue (and alpha, when alpha is set) at depth 32;
// maybe a colour table. Our own readers build their pictures in one of these
// (Leptonica's picture header is allocated without a check), and Leptonica's
// pictures are seen through one.
struct PictureView {
    uint32_t width = 0;
    uint32_t height = 0;
    int depth = 0;
    bool alpha = false;
    size_t wordsPerLine = 0;
    const uint32_t *words = nullptr;
    bool hasTable = false;
    const Colour *table = nullptr;
    int tableSize = 0;
};

// A picture our own readers fill. Create throws std::bad_alloc when the
// memory is not there.
struct OwnPicture {
    uint32_t width = 0;
    uint32_t height = 0;
    int depth = 0;
    bool alpha = false;
    size_t wordsPerLine = 0;
    std::vector<uint32_t> words;
    bool hasTable = false;
    std::vector<Colour> table;

    void Create(uint32_t w, uint32_t h, int bits);
    uint32_t *Line(uint32_t y) { return words.data() + static_cast<size_t>(y) * wordsPerLine; }
    PictureView View() const;
};

// Lays the picture out as a page in the record (which is empty on entry):
// 1-bit stays 1-bit, colour tables are kept at 1, 4 or 8 bits, grey becomes
// 8-bit with a grey ramp, colour 24-bit, transparency is laid onto white.
// transparentIndex, when 0 or more, is a colour-table index that stands for
// transparent pixels (a GIF's; its entry becomes white). Returns
// NXIMAGERW_LOADED, NXIMAGERW_NO_MEMORY, or NXIMAGERW_NOT_LOADED for a pixel
// depth it does not know; on failure the record stays empty.
int32_t LayOutPage(const PictureView &picture, NxImage *page, int transparentIndex = -1);
// A Leptonica picture seen as a view (its colour table copied into table).
PictureView ViewOfPix(Pix *picture, std::vector<Colour> *table);

// True when a message of an image library tells of an allocation that
// failed (rather than of a damaged file).
bool IsMemoryMessage(const char *text);

// What the header of a GIF tells about its first picture, read without
// decoding it: the larger of the screen's and the picture's width and height
// (a decoder may allocate either), and the colour index that marks its
// transparent pixels (-1 for none).
struct GifHeader {
    uint32_t width = 0;
    uint32_t height = 0;
    int transparentIndex = -1;
};

// The GIF's header, or the size of a BMP's picture, read from the start of the
// stream. false when the header is not there or not well formed.
bool ReadGifHeader(std::FILE *file, GifHeader *header);
bool ReadBmpSize(std::FILE *file, uint32_t *width, uint32_t *height);

// The largest page loaded, in pixels. While an instance lives, on the thread
// that made it, the limit is the one given (the fuzz target keeps pages small
// so that every run stays fast).
uint64_t PagePixelLimit();
class PixelLimitForTesting {
public:
    explicit PixelLimitForTesting(uint64_t limit);
    ~PixelLimitForTesting();
    PixelLimitForTesting(const PixelLimitForTesting &) = delete;
    PixelLimitForTesting &operator=(const PixelLimitForTesting &) = delete;

private:
    uint64_t previous_;
};

// A TIFF opened once through libtiff (on a stream it then owns and closes),
// its directories walked once; any page is then reached at once. Every page
// is read by our own code on libtiff: two-level, palette and 2/4-bit grey
// pages as packed rows, grey, RGB and CMYK of 8, 12, 16 or 32-bit samples
// converted sample by sample, any other page libtiff's RGBA reader accepts
// through it. A directory that cannot be read after the first (a file cut
// short, a damaged chain) is counted as a page: loading it fails with the
// reason, so that the pages after it are never silently missing.
class TiffFile {
public:
    explicit TiffFile(std::FILE *file);
    ~TiffFile();
    TiffFile(const TiffFile &) = delete;
    TiffFile &operator=(const TiffFile &) = delete;

    bool opened() const { return opened_; }
    const std::string &reason() const { return reason_; }  // when not opened, or of the broken page
    // True when opening, or the broken page's directory, failed for memory.
    bool noMemory() const { return noMemory_; }
    // The directories read, and one more when the chain breaks after them.
    int32_t pages() const { return static_cast<int32_t>(offsets_.size()) + (broken_ ? 1 : 0); }
    bool broken() const { return broken_; }
    // The page's size; false, with a reason (and *noMemory set when memory
    // ran out), when its directory cannot be read.
    bool PageSize(int32_t index, uint32_t *width, uint32_t *height, std::string *reason = nullptr,
                  bool *noMemory = nullptr);
    // Reads the page into picture; false, with a reason, when it cannot be
    // read. Throws std::bad_alloc when memory runs out (also inside libtiff).
    bool ReadPage(int32_t index, OwnPicture *picture, std::string *reason);

private:
    struct Handle;
    std::FILE *file_;
    std::unique_ptr<Handle> handle_;
    std::vector<uint64_t> offsets_;
    std::string reason_;
    bool opened_ = false;
    bool broken_ = false;
    bool noMemory_ = false;
    int32_t directoryRead_ = -1;  // the page whose directory libtiff holds untouched, or -1
};

// The compression field of a BMP's info header (1 RLE8, 2 RLE4), 0 when the
// file has none. ReadRleBmp reads an RLE8 or RLE4 BMP; null, with a reason,
// when it cannot.
// Both readers throw std::bad_alloc when memory runs out.
int BmpCompression(std::FILE *file);
bool ReadRleBmp(std::FILE *file, OwnPicture *picture, std::string *reason);

// A PNG through libpng with our own allocation and message callbacks; false,
// with a reason, when it cannot be decoded; std::bad_alloc when memory ran
// out, also inside libpng.
bool ReadPng(std::FILE *file, OwnPicture *picture, std::string *reason);

// A JPEG through libjpeg with our own error manager; as ReadPng. Its size
// from its header: false when it cannot be read (std::bad_alloc when memory
// ran out).
bool ReadJpeg(std::FILE *file, OwnPicture *picture, std::string *reason);
bool ReadJpegSize(std::FILE *file, uint32_t *width, uint32_t *height);

// Whether the file is a PGM (P5) or one-sample PAM (P7) of two-byte samples
// (and its size), and its reader.
bool IsWidePgm(std::FILE *file, uint32_t *width, uint32_t *height);
bool ReadWidePgm(std::FILE *file, OwnPicture *picture, std::string *reason);

// The number of scans (SOS markers) of a JPEG, counting stopped once it
// passes stopAfter; -1 when the file does not start as a JPEG.
int64_t CountJpegScans(std::FILE *file, int64_t stopAfter);

// The most scans a JPEG page may have, and the most scans times pixels: a
// scan of a progressive JPEG costs a pass over the whole picture.
constexpr int64_t kMaxJpegScans = 256;
constexpr uint64_t kJpegScanPixelBudget = 32ull * NXIMAGERW_MAX_PIXELS;
