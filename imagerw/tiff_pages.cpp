// TIFF pages read through libtiff.
//
// A TIFF is opened on the file already open (read with pread, so the stream's
// position is not touched), with libtiff's messages kept off stderr. Its
// directories are walked once, each read in turn after the one before, and
// their offsets kept: any page is then reached directly, so reading every
// page of a file costs time in proportion to the number of pages. A
// directory that cannot be read after the first ends the walk but is counted
// as a page whose load fails, so that a file cut short or a damaged chain
// never passes for a file of fewer pages. libtiff's errors and warnings go
// to the handle, not to stderr: the first error becomes the reason, and an
// error that tells of an allocation that failed makes the read one that ran
// out of memory (std::bad_alloc), not a damaged file.
//
// Leptonica reads most pages. Those it refuses -- tiled pages, CMYK, grey
// with alpha, 12- and 32-bit samples -- are read here: pages of 8, 12, 16 or
// 32-bit samples (unsigned, or 32-bit floating point from 0 to 1) that are
// grey, RGB or CMYK with the samples of a pixel together, from strips or
// tiles, are converted sample by sample (each sample's top 8 bits; alpha laid
// onto white, grey with alpha then giving colour); every other page libtiff's RGBA reader accepts goes through it.
#include <leptonica/allheaders.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <new>
#include <string>
#include <cstring>
#include <memory>
#include <vector>

#include "imagerw_internal.h"

namespace {

struct Source {
    int fd;
    uint64_t position;
    uint64_t size;
};

tmsize_t ReadProc(thandle_t handle, void *buffer, tmsize_t count) {
    auto *source = static_cast<Source *>(handle);
    tmsize_t done = 0;
    while (done < count) {
        ssize_t got = pread(source->fd, static_cast<char *>(buffer) + done, static_cast<size_t>(count - done),
                            static_cast<off_t>(source->position));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        done += got;
        source->position += static_cast<uint64_t>(got);
    }
    return done;
}

tmsize_t WriteProc(thandle_t, void *, tmsize_t) { return -1; }

toff_t SeekProc(thandle_t handle, toff_t offset, int whence) {
    auto *source = static_cast<Source *>(handle);
    uint64_t base = whence == SEEK_CUR ? source->position : whence == SEEK_END ? source->size : 0;
    source->position = base + offset;
    return source->position;
}

int CloseProc(thandle_t) { return 0; }
toff_t SizeProc(thandle_t handle) { return static_cast<Source *>(handle)->size; }
int MapProc(thandle_t, void **, toff_t *) { return 0; }
void UnmapProc(thandle_t, void *, toff_t) {}

// The first error libtiff gives since it was last cleared, and whether any
// told of memory that ran out. Kept in fixed storage: a message may come
// when no memory is left.
struct TiffErrors {
    char first[200];
    bool noMemory;
    bool everNoMemory;  // since the TIFF was opened
    void Clear() {
        first[0] = 0;
        noMemory = false;
        errno = 0;
    }
};

// An allocation failure shows as a message about memory with errno ENOMEM
// (set by the failed malloc; errno is cleared before every libtiff call): a
// request libtiff refuses for its size (a hostile count) gives the same
// messages without it.
bool AllocationFailed(const char *line, int error) { return error == ENOMEM && IsMemoryMessage(line); }

int KeepMessage(TIFF *, void *userData, const char *, const char *format, va_list args) {
    const int error = errno;
    auto *errors = static_cast<TiffErrors *>(userData);
    char line[200];
    std::vsnprintf(line, sizeof line, format, args);
    if (AllocationFailed(line, error)) errors->noMemory = errors->everNoMemory = true;
    // Most messages start with the name given to libtiff for the file.
    const char *text = std::strncmp(line, "file: ", 6) == 0 ? line + 6 : line;
    if (errors->first[0] == 0) std::snprintf(errors->first, sizeof errors->first, "%s", text);
    return 1;  // handled: the global handlers (stderr) are not called
}
// Warnings are dropped, but one that tells of an allocation that failed (a
// tag left out) is noted.
int KeepWarning(TIFF *, void *userData, const char *, const char *format, va_list args) {
    const int error = errno;
    char line[200];
    std::vsnprintf(line, sizeof line, format, args);
    auto *errors = static_cast<TiffErrors *>(userData);
    if (AllocationFailed(line, error)) errors->noMemory = errors->everNoMemory = true;
    return 1;
}

struct TiffCloser {
    void operator()(TIFF *tiff) const { TIFFClose(tiff); }
};

// A TIFF opened on a file, with its source and the first error libtiff gave.
class OpenTiff {
public:
    explicit OpenTiff(std::FILE *file) {
        source_.fd = fileno(file);
        source_.position = 0;
        off_t end = lseek(source_.fd, 0, SEEK_END);
        source_.size = end > 0 ? static_cast<uint64_t>(end) : 0;
        error_.Clear();
        error_.everNoMemory = false;
        TIFFOpenOptions *options = TIFFOpenOptionsAlloc();
        errno = 0;
        if (!options) {
            error_.noMemory = true;
            return;
        }
        TIFFOpenOptionsSetErrorHandlerExtR(options, &KeepMessage, &error_);
        TIFFOpenOptionsSetWarningHandlerExtR(options, &KeepWarning, &error_);
        // One allocation of libtiff's own (a strip, a tile, a table) stays below 1 GB.
        TIFFOpenOptionsSetMaxSingleMemAlloc(options, tmsize_t{1} << 30);
        tiff_.reset(TIFFClientOpenExt("file", "rm", &source_, &ReadProc, &WriteProc, &SeekProc, &CloseProc,
                                      &SizeProc, &MapProc, &UnmapProc, options));
        TIFFOpenOptionsFree(options);
    }
    // libtiff 4.5 may leave a directory it failed to allocate for with
    // pointers that TIFFClose frees (and crashes on): after an allocation
    // failure inside libtiff the handle is let go without its cleanup.
    ~OpenTiff() {
        if (error_.everNoMemory) static_cast<void>(tiff_.release());
    }
    OpenTiff(const OpenTiff &) = delete;
    OpenTiff &operator=(const OpenTiff &) = delete;
    TIFF *get() const { return tiff_.get(); }
    const char *error() const { return error_.first; }
    bool noMemory() const { return error_.noMemory; }
    void ClearErrors() { error_.Clear(); }

private:
    Source source_{};
    TiffErrors error_{};
    std::unique_ptr<TIFF, TiffCloser> tiff_;
};

uint8_t OntoWhite(uint32_t c, uint32_t alpha) {
    return static_cast<uint8_t>((c * alpha + 255 * (255 - alpha) + 127) / 255);
}

// How the samples of a page the converter reads are laid out and meant.
struct SampleLayout {
    uint16_t bits = 8;
    uint16_t perPixel = 1;
    bool floating = false;
    uint16_t photometric = PHOTOMETRIC_MINISBLACK;
    int alphaIndex = -1;  // the sample holding alpha, or -1
    bool associatedAlpha = false;
};

// Sample k of a row of raw samples, as 0..255.
uint8_t SampleAt(const uint8_t *row, uint64_t k, const SampleLayout &layout) {
    switch (layout.bits) {
        case 8: return row[k];
        case 12: {
            uint64_t bit = k * 12;
            const uint8_t *p = row + bit / 8;
            uint32_t v = (bit % 8) ? ((p[0] & 0x0F) << 8 | p[1]) : (p[0] << 4 | p[1] >> 4);
            return static_cast<uint8_t>(v >> 4);
        }
        case 16: {
            uint16_t v;
            std::memcpy(&v, row + 2 * k, 2);  // libtiff gives samples in the machine's order
            return static_cast<uint8_t>(v >> 8);
        }
        default: {
            if (layout.floating) {
                float f;
                std::memcpy(&f, row + 4 * k, 4);
                if (!(f > 0.0f)) return 0;  // also not-a-number
                if (f >= 1.0f) return 255;
                return static_cast<uint8_t>(f * 255.0f + 0.5f);
            }
            uint32_t v;
            std::memcpy(&v, row + 4 * k, 4);
            return static_cast<uint8_t>(v >> 24);
        }
    }
}

// Converts count pixels of raw samples into row of the picture from column x.
void ConvertPixels(const uint8_t *raw, uint32_t count, const SampleLayout &layout, OwnPicture *picture, uint32_t y,
                   uint32_t x) {
    l_uint32 *line = picture->Line(y);
    const bool grey = layout.photometric == PHOTOMETRIC_MINISBLACK || layout.photometric == PHOTOMETRIC_MINISWHITE;
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t k = static_cast<uint64_t>(i) * layout.perPixel;
        uint32_t c[3];
        if (grey) {
            c[0] = SampleAt(raw, k, layout);
            if (layout.photometric == PHOTOMETRIC_MINISWHITE) c[0] = 255 - c[0];
        } else if (layout.photometric == PHOTOMETRIC_RGB) {
            for (int s = 0; s < 3; ++s) c[s] = SampleAt(raw, k + s, layout);
        } else {  // CMYK, as libtiff's own reader turns it into RGB
            uint32_t black = SampleAt(raw, k + 3, layout);
            for (int s = 0; s < 3; ++s) c[s] = (255 - SampleAt(raw, k + s, layout)) * (255 - black) / 255;
        }
        const int channels = grey ? 1 : 3;
        if (layout.alphaIndex >= 0) {
            uint32_t alpha = SampleAt(raw, k + layout.alphaIndex, layout);
            for (int s = 0; s < channels; ++s) {
                c[s] = layout.associatedAlpha ? std::min<uint32_t>(255, c[s] + 255 - alpha) : OntoWhite(c[s], alpha);
            }
        }
        if (grey && layout.alphaIndex < 0) {
            SET_DATA_BYTE(line, x + i, c[0]);
        } else if (grey) {
            line[x + i] = c[0] << L_RED_SHIFT | c[0] << L_GREEN_SHIFT | c[0] << L_BLUE_SHIFT;
        } else {
            line[x + i] = c[0] << L_RED_SHIFT | c[1] << L_GREEN_SHIFT | c[2] << L_BLUE_SHIFT;
        }
    }
}

// The layout of the current page when the converter reads it; false when it
// does not.
bool ConverterLayout(TIFF *tiff, SampleLayout *layout) {
    uint16_t bits = 1, perPixel = 1, format = SAMPLEFORMAT_UINT, planar = PLANARCONFIG_CONTIG, photometric = 0;
    uint16_t inks = INKSET_CMYK;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &perPixel);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLEFORMAT, &format);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_INKSET, &inks);
    if (!TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric)) return false;
    if (planar != PLANARCONFIG_CONTIG) return false;
    if (format == SAMPLEFORMAT_IEEEFP) {
        if (bits != 32) return false;
        layout->floating = true;
    } else if (format != SAMPLEFORMAT_UINT && format != SAMPLEFORMAT_VOID) {
        return false;
    }
    if (bits != 8 && bits != 12 && bits != 16 && bits != 32) return false;
    int colours;
    switch (photometric) {
        case PHOTOMETRIC_MINISBLACK:
        case PHOTOMETRIC_MINISWHITE: colours = 1; break;
        case PHOTOMETRIC_RGB: colours = 3; break;
        case PHOTOMETRIC_SEPARATED:
            if (inks != INKSET_CMYK) return false;
            colours = 4;
            break;
        default: return false;
    }
    if (perPixel < colours) return false;
    uint16_t extraCount = 0;
    uint16_t *extraKinds = nullptr;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_EXTRASAMPLES, &extraCount, &extraKinds);
    layout->bits = bits;
    layout->perPixel = perPixel;
    layout->photometric = photometric;
    if (perPixel > colours && extraCount > 0 && extraKinds &&
        (extraKinds[0] == EXTRASAMPLE_ASSOCALPHA || extraKinds[0] == EXTRASAMPLE_UNASSALPHA)) {
        layout->alphaIndex = colours;
        layout->associatedAlpha = extraKinds[0] == EXTRASAMPLE_ASSOCALPHA;
    }
    return true;
}

// How the current page is stored: pieces of tileWidth x tileHeight samples
// (a strip page reads one row at a time), each read into a buffer of
// bufferBytes whose rows lie rowBytes apart. False when those sizes cannot
// hold a tile row of bitsPerSample bits for each of its samples.
struct PieceLayout {
    bool tiled;
    uint32_t tileWidth;
    uint32_t tileHeight;
    tmsize_t bufferBytes;
    tmsize_t rowBytes;
};
bool ReadPieceLayout(TIFF *tiff, uint32_t width, uint64_t bitsPerSample, PieceLayout *piece) {
    piece->tiled = TIFFIsTiled(tiff);
    piece->tileWidth = width;
    piece->tileHeight = 1;
    if (piece->tiled) {
        TIFFGetField(tiff, TIFFTAG_TILEWIDTH, &piece->tileWidth);
        TIFFGetField(tiff, TIFFTAG_TILELENGTH, &piece->tileHeight);
    }
    piece->bufferBytes = piece->tiled ? TIFFTileSize(tiff) : TIFFScanlineSize(tiff);
    piece->rowBytes = piece->tiled ? TIFFTileRowSize(tiff) : piece->bufferBytes;
    const uint64_t needed = (static_cast<uint64_t>(piece->tileWidth) * bitsPerSample + 7) / 8;
    return piece->tileWidth != 0 && piece->tileHeight != 0 && piece->bufferBytes > 0 && piece->rowBytes > 0 &&
           static_cast<uint64_t>(piece->rowBytes) >= needed &&
           static_cast<uint64_t>(piece->bufferBytes) / piece->rowBytes >= piece->tileHeight;
}

// The current page through the converter, from strips or tiles.
bool ConvertPage(TIFF *tiff, uint32_t width, uint32_t height, const SampleLayout &layout, OwnPicture *picture) {
    // Grey with alpha becomes colour, as Leptonica has always given it.
    const bool grey = (layout.photometric == PHOTOMETRIC_MINISBLACK || layout.photometric == PHOTOMETRIC_MINISWHITE) &&
                      layout.alphaIndex < 0;
    PieceLayout piece;
    if (!ReadPieceLayout(tiff, width, static_cast<uint64_t>(layout.perPixel) * layout.bits, &piece)) return false;
    const bool tiled = piece.tiled;
    const uint32_t tileWidth = piece.tileWidth, tileHeight = piece.tileHeight;
    const tmsize_t bufferBytes = piece.bufferBytes, rowBytes = piece.rowBytes;
    std::vector<uint8_t> buffer(static_cast<size_t>(bufferBytes));
    picture->Create(width, height, grey ? 8 : 32);
    bool ok = true;
    for (uint32_t ty = 0; ok && ty < height; ty += tileHeight) {
        for (uint32_t tx = 0; ok && tx < width; tx += tileWidth) {
            ok = tiled ? TIFFReadTile(tiff, buffer.data(), tx, ty, 0, 0) >= 0
                       : TIFFReadScanline(tiff, buffer.data(), ty, 0) >= 0;
            const uint32_t rows = std::min(tileHeight, height - ty), columns = std::min(tileWidth, width - tx);
            for (uint32_t r = 0; ok && r < rows; ++r) {
                ConvertPixels(buffer.data() + static_cast<size_t>(r) * rowBytes, columns, layout, picture, ty + r, tx);
            }
        }
    }
    return ok;
}

// The current page through libtiff's RGBA reader, laid onto white.
bool RgbaPage(TIFF *tiff, uint32_t width, uint32_t height, OwnPicture *picture) {
    std::vector<uint32_t> raster;
    raster.resize(static_cast<size_t>(width) * height);
    if (!TIFFReadRGBAImageOriented(tiff, width, height, raster.data(), ORIENTATION_TOPLEFT, 0)) return false;
    picture->Create(width, height, 32);
    l_uint32 *data = picture->words.data();
    const size_t wpl = picture->wordsPerLine;
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            uint32_t p = raster[static_cast<size_t>(y) * width + x];
            // The reader gives colour multiplied by alpha: white shows through what is missing.
            uint32_t a = TIFFGetA(p);
            uint32_t r = std::min<uint32_t>(255, TIFFGetR(p) + 255 - a);
            uint32_t g = std::min<uint32_t>(255, TIFFGetG(p) + 255 - a);
            uint32_t b = std::min<uint32_t>(255, TIFFGetB(p) + 255 - a);
            data[static_cast<size_t>(y) * wpl + x] = r << L_RED_SHIFT | g << L_GREEN_SHIFT | b << L_BLUE_SHIFT;
        }
    }
    return true;
}

// Leptonica's layouts for the pages it reads itself: packed two-level,
// palette and 2- or 4-bit grey samples, copied byte by byte into a picture of
// the same depth (two-level and grey rows inverted where 0 means black).
bool PackedLayout(TIFF *tiff, uint16_t *bits, bool *invert, bool *palette) {
    uint16_t perPixel = 1, photometric = 0, planar = PLANARCONFIG_CONTIG;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, bits);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &perPixel);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planar);
    if (!TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric) || perPixel != 1) return false;
    *palette = photometric == PHOTOMETRIC_PALETTE;
    if (*palette) return *bits == 1 || *bits == 2 || *bits == 4 || *bits == 8;
    if (photometric != PHOTOMETRIC_MINISBLACK && photometric != PHOTOMETRIC_MINISWHITE) return false;
    // Leptonica's two-level pictures have 1 for black, its grey ones 0.
    *invert = (*bits == 1) == (photometric == PHOTOMETRIC_MINISBLACK);
    return *bits == 1 || *bits == 2 || *bits == 4;
}

bool PackedPage(TIFF *tiff, uint32_t width, uint32_t height, uint16_t bits, bool invert, bool palette,
                OwnPicture *picture) {
    PieceLayout piece;
    if (!ReadPieceLayout(tiff, width, bits, &piece)) return false;
    // A tile must start on a whole byte of the packed rows.
    if (piece.tiled && (static_cast<uint64_t>(piece.tileWidth) * bits) % 8 != 0) return false;
    const bool tiled = piece.tiled;
    const uint32_t tileWidth = piece.tileWidth, tileHeight = piece.tileHeight;
    const tmsize_t bufferBytes = piece.bufferBytes, rowBytes = piece.rowBytes;
    std::vector<uint8_t> buffer(static_cast<size_t>(bufferBytes));
    picture->Create(width, height, bits);
    if (palette) {
        uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
        if (!TIFFGetField(tiff, TIFFTAG_COLORMAP, &red, &green, &blue)) return false;
        picture->hasTable = true;
        for (int i = 0; i < (1 << bits); ++i) {
            picture->table.push_back(Colour{static_cast<uint8_t>(red[i] >> 8), static_cast<uint8_t>(green[i] >> 8),
                                            static_cast<uint8_t>(blue[i] >> 8), 255});
        }
    }
    l_uint32 *data = picture->words.data();
    const size_t wpl = picture->wordsPerLine;
    const uint32_t lineBytes = static_cast<uint32_t>(wpl) * 4;
    bool ok = true;
    for (uint32_t ty = 0; ok && ty < height; ty += tileHeight) {
        for (uint32_t tx = 0; ok && tx < width; tx += tileWidth) {
            ok = tiled ? TIFFReadTile(tiff, buffer.data(), tx, ty, 0, 0) >= 0
                       : TIFFReadScanline(tiff, buffer.data(), ty, 0) >= 0;
            const uint32_t rows = std::min(tileHeight, height - ty), columns = std::min(tileWidth, width - tx);
            const uint32_t firstByte = static_cast<uint32_t>(static_cast<uint64_t>(tx) * bits / 8);
            const uint32_t bytes = static_cast<uint32_t>((static_cast<uint64_t>(columns) * bits + 7) / 8);
            for (uint32_t r = 0; ok && r < rows; ++r) {
                const uint8_t *in = buffer.data() + static_cast<size_t>(r) * rowBytes;
                l_uint32 *line = data + static_cast<size_t>(ty + r) * wpl;
                for (uint32_t k = 0; k < bytes && firstByte + k < lineBytes; ++k) {
                    SET_DATA_BYTE(line, firstByte + k, invert ? static_cast<uint8_t>(~in[k]) : in[k]);
                }
            }
        }
    }
    return ok;
}

}  // namespace

struct TiffFile::Handle {
    explicit Handle(std::FILE *file) : tiff(file) {}
    OpenTiff tiff;
};

TiffFile::TiffFile(std::FILE *file) : file_(file), handle_(new (std::nothrow) Handle(file)) {
    if (!handle_) {
        noMemory_ = true;
        return;
    }
    OpenTiff &open = handle_->tiff;
    if (!open.get()) {
        noMemory_ = open.noMemory();
        reason_ = noMemory_ ? "not enough memory to read the file"
                            : std::string("the TIFF cannot be opened") + (*open.error() ? ": " : "") + open.error();
        return;
    }
    TIFF *tiff = open.get();
    // Every directory read once, after the one before; libtiff remembers
    // their offsets, so that each can be found again at once. A directory
    // that a next-directory offset points to but that cannot be read is the
    // broken page.
    for (;;) {
        offsets_.push_back(TIFFCurrentDirOffset(tiff));
        if (offsets_.size() >= static_cast<size_t>(INT32_MAX) - 1 || TIFFLastDirectory(tiff)) break;
        open.ClearErrors();
        const bool read = TIFFReadDirectory(tiff) != 0;
        if (open.noMemory()) {
            // A directory read short of memory may have left tags out.
            noMemory_ = true;
            reason_ = "not enough memory to read the file";
            return;
        }
        if (!read) {
            broken_ = true;
            reason_ = std::string("the TIFF directory cannot be read") +
                      (*open.error() ? std::string(": ") + open.error() : std::string(" (the file may be cut short)"));
            break;
        }
    }
    opened_ = true;
}

TiffFile::~TiffFile() {
    handle_.reset();
    if (file_) std::fclose(file_);
}

bool TiffFile::PageSize(int32_t index, uint32_t *width, uint32_t *height, std::string *reason, bool *noMemory) {
    auto fail = [&](const std::string &why) {
        if (reason) *reason = why;
        return false;
    };
    if (!opened_ || index < 0) return fail("no such page");
    if (broken_ && static_cast<size_t>(index) == offsets_.size()) {
        if (noMemory) *noMemory = noMemory_;
        return fail(reason_);
    }
    if (static_cast<size_t>(index) >= offsets_.size()) return fail("no such page");
    OpenTiff &open = handle_->tiff;
    TIFF *tiff = open.get();
    // The directory just read for the page's size is not read again to read
    // its pixels.
    if (index != directoryRead_) {
        directoryRead_ = -1;
        open.ClearErrors();
        const bool read = TIFFSetSubDirectory(tiff, offsets_[static_cast<size_t>(index)]) != 0;
        if (open.noMemory()) {
            if (noMemory) *noMemory = true;
            return fail("not enough memory to read the page's directory");
        }
        if (!read) {
            return fail(std::string("the TIFF directory cannot be read") +
                        (*open.error() ? std::string(": ") + open.error() : std::string()));
        }
        directoryRead_ = index;
    }
    uint32_t w = 0, h = 0;
    if (!TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &w) || !TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &h) || w == 0 ||
        h == 0) {
        return fail("the TIFF page has no size");
    }
    *width = w;
    *height = h;
    return true;
}

bool TiffFile::ReadPage(int32_t index, OwnPicture *picture, std::string *reason) {
    uint32_t width = 0, height = 0;
    bool noMemory = false;
    if (!PageSize(index, &width, &height, reason, &noMemory)) {
        if (noMemory) throw std::bad_alloc();
        return false;
    }
    if (static_cast<uint64_t>(width) * height > PagePixelLimit()) {
        *reason = "the page has too many pixels";
        return false;
    }
    OpenTiff &open = handle_->tiff;
    TIFF *tiff = open.get();
    // Reading pixels moves libtiff on in the page: the next page, or this
    // one again, starts from its directory.
    directoryRead_ = -1;
    open.ClearErrors();
    SampleLayout layout;
    bool read = false;
    char message[1024] = "";
    uint16_t bits = 1;
    bool invert = false, palette = false;
    if (PackedLayout(tiff, &bits, &invert, &palette)) {
        read = PackedPage(tiff, width, height, bits, invert, palette, picture);
    } else if (ConverterLayout(tiff, &layout)) {
        read = ConvertPage(tiff, width, height, layout, picture);
    } else if (TIFFRGBAImageOK(tiff, message)) {
        read = RgbaPage(tiff, width, height, picture);
    } else {
        if (open.noMemory()) throw std::bad_alloc();
        *reason = std::string("a TIFF page of a kind that is not read (") + message + ")";
        return false;
    }
    // Pixels read short of memory may be missing, even where libtiff went on.
    if (open.noMemory()) throw std::bad_alloc();
    if (!read) {
        *reason = std::string("the TIFF page's pixels cannot be read") + (*open.error() ? ": " : "") + open.error();
    }
    return read;
}
