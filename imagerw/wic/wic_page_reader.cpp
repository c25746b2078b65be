// Reading the pages of an image file on Windows, with the Windows Imaging
// Component (WIC).
//
// Every call opens the file afresh and checks that it is a regular file of at
// least one byte; its first bytes tell its kind, and only PNG, JPEG, BMP,
// TIFF and GIF are read (a TIFF has as many pages as frames, a GIF one: its
// first picture). WIC decodes the picture; before any pixel is decoded, the
// frame's size (for a GIF also its screen's) is checked against the page
// limit, and a JPEG's scans are counted as on Linux. The frame is then laid
// out as a page: two-level and palette frames keep their bits (2-bit frames
// are widened to 4 bits) and their colour table, whose transparent entries
// are laid onto white; grey frames of any depth become 8-bit with a grey
// ramp (2, 4 and 16-bit grey by hand: not every WIC converts them); every
// other frame is converted to 32-bit BGRA and laid onto white
// as 24-bit colour. Rows are copied in bands and stored bottom-up. Every
// failure leaves a reason for NxImageRWLastReason, with the texts of the
// Linux reader. The file name is an 8-bit string in the ANSI code page, as
// for the C runtime's fopen.
#include <windows.h>
#include <wincodec.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "NxImageRW.h"

namespace {

thread_local std::string tReason;

int32_t Fail(int32_t result, std::string reason) {
    tReason = std::move(reason);
    return result;
}

// The largest page, and the JPEG scan limits, as on Linux.
constexpr uint64_t kPagePixelLimit = NXIMAGERW_MAX_PIXELS;
constexpr int64_t kMaxJpegScans = 256;
constexpr uint64_t kJpegScanPixelBudget = 32ull * NXIMAGERW_MAX_PIXELS;

bool TooLarge(uint64_t width, uint64_t height) { return width * height > kPagePixelLimit; }

// A COM interface pointer released at the end of its scope.
template <class T>
class Com {
public:
    Com() = default;
    ~Com() {
        if (p_) p_->Release();
    }
    Com(const Com &) = delete;
    Com &operator=(const Com &) = delete;
    T **Out() { return &p_; }
    T *operator->() const { return p_; }
    T *get() const { return p_; }

private:
    T *p_ = nullptr;
};

// COM for the length of one call: the thread's own apartment when it has
// one (a window's thread), else a multi-threaded one.
class ComScope {
public:
    ComScope() : result_(CoInitializeEx(nullptr, COINIT_MULTITHREADED)) {}
    ~ComScope() {
        if (SUCCEEDED(result_)) CoUninitialize();
    }
    ComScope(const ComScope &) = delete;
    ComScope &operator=(const ComScope &) = delete;

private:
    HRESULT result_;
};

enum class Kind { Other, Png, Jpeg, Tiff, Bmp, Gif };

std::wstring WideName(const char *fileName) {
    const int n = MultiByteToWideChar(CP_ACP, 0, fileName, -1, nullptr, 0);
    if (n <= 0) return std::wstring();
    std::wstring wide(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_ACP, 0, fileName, -1, wide.data(), n);
    wide.resize(static_cast<size_t>(n - 1));
    return wide;
}

// An opened regular file of at least one byte: its wide name and first bytes.
struct OpenedFile {
    std::wstring name;
    unsigned char head[32] = {};
    size_t headSize = 0;
};

bool OpenImageFile(const char *fileName, OpenedFile *file) {
    if (!fileName || !*fileName) return false;
    file->name = WideName(fileName);
    if (file->name.empty()) return false;
    HANDLE h = CreateFileW(file->name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    LARGE_INTEGER size{};
    BY_HANDLE_FILE_INFORMATION info{};
    bool ok = GetFileType(h) == FILE_TYPE_DISK && GetFileInformationByHandle(h, &info) &&
              !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && GetFileSizeEx(h, &size) && size.QuadPart > 0;
    DWORD got = 0;
    if (ok && ReadFile(h, file->head, sizeof file->head, &got, nullptr)) file->headSize = got;
    CloseHandle(h);
    return ok;
}

Kind KindOfFile(const OpenedFile &file) {
    const unsigned char *b = file.head;
    const size_t n = file.headSize;
    if (n >= 8 && std::memcmp(b, "\x89PNG\r\n\x1a\n", 8) == 0) return Kind::Png;
    if (n >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF) return Kind::Jpeg;
    if (n >= 4 && (std::memcmp(b, "II*\0", 4) == 0 || std::memcmp(b, "MM\0*", 4) == 0)) return Kind::Tiff;
    if (n >= 6 && (std::memcmp(b, "GIF87a", 6) == 0 || std::memcmp(b, "GIF89a", 6) == 0)) return Kind::Gif;
    if (n >= 14 && b[0] == 'B' && b[1] == 'M') return Kind::Bmp;
    return Kind::Other;
}

// The number of scans (SOS markers) of a JPEG, counting stopped once it
// passes stopAfter; -1 when the file does not start as a JPEG.
int64_t CountJpegScans(std::FILE *file, int64_t stopAfter) {
    int64_t scans = 0;
    int c;
    if (std::fgetc(file) != 0xFF || std::fgetc(file) != 0xD8) return -1;
    for (;;) {
        c = std::fgetc(file);
        if (c != 0xFF) return c == EOF ? scans : -1;
        do c = std::fgetc(file);
        while (c == 0xFF);
        if (c == EOF || c == 0xD9) return scans;
        if ((c >= 0xD0 && c <= 0xD7) || c == 0x01) continue;
        int hi = std::fgetc(file), lo = std::fgetc(file);
        if (hi == EOF || lo == EOF) return scans;
        long length = hi << 8 | lo;
        if (length < 2) return -1;
        if (std::fseek(file, length - 2, SEEK_CUR) != 0) return scans;
        if (c != 0xDA) continue;
        if (++scans > stopAfter) return scans;
        for (;;) {
            c = std::fgetc(file);
            if (c == EOF) return scans;
            if (c != 0xFF) continue;
            int next = std::fgetc(file);
            while (next == 0xFF) next = std::fgetc(file);
            if (next == EOF) return scans;
            if (next == 0x00 || (next >= 0xD0 && next <= 0xD7)) continue;
            if (std::fseek(file, -2, SEEK_CUR) != 0) return scans;
            break;
        }
    }
}

// The size of a JPEG's frame from its SOF marker; false when none is found.
bool JpegSize(std::FILE *file, uint32_t *width, uint32_t *height) {
    if (std::fgetc(file) != 0xFF || std::fgetc(file) != 0xD8) return false;
    for (;;) {
        int c = std::fgetc(file);
        if (c != 0xFF) return false;
        do c = std::fgetc(file);
        while (c == 0xFF);
        if (c == EOF || c == 0xD9 || c == 0xDA) return false;
        if ((c >= 0xD0 && c <= 0xD7) || c == 0x01) continue;
        unsigned char b[7];
        if (std::fread(b, 1, 2, file) != 2) return false;
        const long length = b[0] << 8 | b[1];
        if (length < 2) return false;
        if (c >= 0xC0 && c <= 0xCF && c != 0xC4 && c != 0xC8 && c != 0xCC) {
            if (length < 7 || std::fread(b, 1, 5, file) != 5) return false;
            *height = static_cast<uint32_t>(b[1] << 8 | b[2]);
            *width = static_cast<uint32_t>(b[3] << 8 | b[4]);
            return true;
        }
        if (std::fseek(file, length - 2, SEEK_CUR) != 0) return false;
    }
}

// The JPEG's reason to be refused, or empty.
std::string JpegScanReason(const std::wstring &name, uint32_t width, uint32_t height) {
    const uint64_t pixels = std::max<uint64_t>(1, static_cast<uint64_t>(width) * height);
    const int64_t allowed = static_cast<int64_t>(
        std::min<uint64_t>(kMaxJpegScans, std::max<uint64_t>(1, kJpegScanPixelBudget / pixels)));
    std::FILE *file = _wfopen(name.c_str(), L"rb");
    if (!file) return "the file cannot be read";
    const int64_t scans = CountJpegScans(file, allowed);
    std::fclose(file);
    if (scans > allowed) {
        return "the JPEG has more than " + std::to_string(allowed) +
               " scans, more than any encoder writes for its size";
    }
    return std::string();
}

// The WIC decoder of an opened file.
bool CreateDecoder(IWICImagingFactory *factory, const OpenedFile &file, IWICBitmapDecoder **decoder) {
    return SUCCEEDED(factory->CreateDecoderFromFilename(file.name.c_str(), nullptr, GENERIC_READ,
                                                        WICDecodeMetadataCacheOnDemand, decoder));
}

bool CreateFactory(IWICImagingFactory **factory) {
    return SUCCEEDED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                      IID_IWICImagingFactory, reinterpret_cast<void **>(factory)));
}

uint32_t Stride(uint32_t width, uint32_t bits) {
    return static_cast<uint32_t>((static_cast<uint64_t>(width) * bits + 31) / 32 * 4);
}

bool AllocatePage(NxImage *page, uint32_t width, uint32_t height, uint32_t bits, uint32_t tableEntries) {
    const size_t bytes = static_cast<size_t>(Stride(width, bits)) * height;
    page->pixels = static_cast<unsigned char *>(std::malloc(bytes));
    page->palette = tableEntries ? static_cast<unsigned char *>(std::calloc(tableEntries, 4)) : nullptr;
    if (!page->pixels || (tableEntries && !page->palette)) {
        std::free(page->pixels);
        std::free(page->palette);
        page->pixels = page->palette = nullptr;
        return false;
    }
    page->width = width;
    page->height = height;
    page->bitsPerPixel = static_cast<uint16_t>(bits);
    return true;
}

uint8_t OntoWhite(unsigned c, unsigned alpha) {
    return static_cast<uint8_t>((c * alpha + 255 * (255 - alpha) + 127) / 255);
}

void SetTableEntry(NxImage *page, uint32_t index, WICColor argb) {
    const unsigned a = argb >> 24, r = (argb >> 16) & 0xFF, g = (argb >> 8) & 0xFF, b = argb & 0xFF;
    unsigned char *e = page->palette + 4 * index;
    e[0] = OntoWhite(b, a);
    e[1] = OntoWhite(g, a);
    e[2] = OntoWhite(r, a);
    e[3] = 0;
}

// Copies the source's rows (of the given bits per pixel) into the page,
// bottom-up, a band at a time; widen turns 2-bit rows into 4-bit ones, bgra
// lays 32-bit BGRA onto white as 24-bit BGR.
enum class RowForm { AsIs, WidenTwoBits, PackIndices, BgraOntoWhite, HighBytes, GreyLevels };

bool CopyRows(IWICBitmapSource *source, NxImage *page, uint32_t sourceBits, RowForm form) {
    const uint32_t w = page->width, h = page->height;
    const uint32_t sourceStride = Stride(w, sourceBits);
    const uint32_t pageStride = Stride(w, page->bitsPerPixel);
    const uint32_t band = std::max<uint32_t>(1, std::min<uint32_t>(h, (4u << 20) / std::max(1u, sourceStride)));
    std::vector<unsigned char> buffer;
    try {
        buffer.resize(static_cast<size_t>(sourceStride) * band);
    } catch (const std::bad_alloc &) {
        return false;
    }
    for (uint32_t y = 0; y < h; y += band) {
        const uint32_t rows = std::min(band, h - y);
        WICRect rect{0, static_cast<INT>(y), static_cast<INT>(w), static_cast<INT>(rows)};
        if (FAILED(source->CopyPixels(&rect, sourceStride, sourceStride * rows, buffer.data()))) return false;
        for (uint32_t k = 0; k < rows; ++k) {
            const unsigned char *in = buffer.data() + static_cast<size_t>(sourceStride) * k;
            unsigned char *out = page->pixels + static_cast<size_t>(pageStride) * (h - 1 - (y + k));
            switch (form) {
                case RowForm::AsIs: std::memcpy(out, in, pageStride); break;
                case RowForm::WidenTwoBits:
                    std::memset(out, 0, pageStride);
                    for (uint32_t x = 0; x < w; ++x) {
                        const unsigned v = (in[x / 4] >> (6 - 2 * (x % 4))) & 3;
                        out[x / 2] |= static_cast<unsigned char>(x % 2 ? v : v << 4);
                    }
                    break;
                case RowForm::PackIndices: {  // 8-bit indices below 2 or 16 into 1 or 4 bits
                    const unsigned bits = page->bitsPerPixel, perByte = 8 / bits;
                    std::memset(out, 0, pageStride);
                    for (uint32_t x = 0; x < w; ++x) {
                        const unsigned v = in[x] & ((1u << bits) - 1);
                        out[x / perByte] |= static_cast<unsigned char>(v << (8 - bits * (x % perByte + 1)));
                    }
                    break;
                }
                case RowForm::GreyLevels: {  // 2 or 4-bit grey spread over 0..255
                    const unsigned top = (1u << sourceBits) - 1, perByte = 8 / sourceBits;
                    for (uint32_t x = 0; x < w; ++x) {
                        const unsigned shift = 8 - sourceBits * (x % perByte + 1);
                        out[x] = static_cast<unsigned char>(((in[x / perByte] >> shift) & top) * 255 / top);
                    }
                    std::memset(out + w, 0, pageStride - w);
                    break;
                }
                case RowForm::HighBytes:  // 16-bit samples, low byte first
                    for (uint32_t x = 0; x < w; ++x) out[x] = in[2 * x + 1];
                    std::memset(out + w, 0, pageStride - w);
                    break;
                case RowForm::BgraOntoWhite:
                    for (uint32_t x = 0; x < w; ++x) {
                        const unsigned char *p = in + 4 * x;
                        out[3 * x] = OntoWhite(p[0], p[3]);
                        out[3 * x + 1] = OntoWhite(p[1], p[3]);
                        out[3 * x + 2] = OntoWhite(p[2], p[3]);
                    }
                    std::memset(out + 3 * static_cast<size_t>(w), 0, pageStride - 3 * static_cast<size_t>(w));
                    break;
            }
        }
    }
    return true;
}

int32_t LayOutFrame(IWICImagingFactory *factory, IWICBitmapDecoder *decoder, IWICBitmapFrameDecode *frame,
                    Kind kind, uint32_t width, uint32_t height, NxImage *page) {
    const bool isPng = kind == Kind::Png, isGif = kind == Kind::Gif;
    WICPixelFormatGUID format{};
    if (FAILED(frame->GetPixelFormat(&format))) return Fail(NXIMAGERW_NOT_LOADED, "the picture cannot be decoded");

    // Palette frames keep their colour table.
    uint32_t indexBits = 0;
    if (IsEqualGUID(format, GUID_WICPixelFormat1bppIndexed)) indexBits = 1;
    if (IsEqualGUID(format, GUID_WICPixelFormat2bppIndexed)) indexBits = 2;
    if (IsEqualGUID(format, GUID_WICPixelFormat4bppIndexed)) indexBits = 4;
    if (IsEqualGUID(format, GUID_WICPixelFormat8bppIndexed)) indexBits = 8;
    if (indexBits) {
        Com<IWICPalette> palette;
        UINT colours = 0;
        if (FAILED(factory->CreatePalette(palette.Out())) ||
            (FAILED(frame->CopyPalette(palette.get())) && FAILED(decoder->CopyPalette(palette.get()))) ||
            FAILED(palette->GetColorCount(&colours))) {
            return Fail(NXIMAGERW_NOT_LOADED, "the picture cannot be decoded");
        }
        std::vector<WICColor> table(std::max<UINT>(colours, 1));
        UINT got = 0;
        if (FAILED(palette->GetColors(colours, table.data(), &got))) got = 0;
        bool transparent = false;
        for (UINT i = 0; i < got; ++i) transparent = transparent || (table[i] >> 24) != 0xFF;
        // A PNG whose table has transparent entries becomes colour (as on
        // Linux); a GIF keeps its table with the transparent entry white.
        if (!transparent || !isPng) {
            // WIC gives every GIF 8-bit indices: the page takes the bits its
            // table needs (1, 4 or 8), as the Linux reader does.
            uint32_t pageBits = indexBits == 2 ? 4 : indexBits;
            if (isGif && indexBits == 8) pageBits = got <= 2 ? 1 : got <= 16 ? 4 : 8;
            const uint32_t entries = 1u << pageBits;
            if (!AllocatePage(page, width, height, pageBits, entries)) {
                return Fail(NXIMAGERW_NO_MEMORY, "the memory for the page is not there");
            }
            for (uint32_t i = 0; i < entries; ++i) SetTableEntry(page, i, i < got ? table[i] : 0xFFFFFFFFu);
            const RowForm form = pageBits < indexBits ? RowForm::PackIndices
                                 : indexBits == 2     ? RowForm::WidenTwoBits
                                                      : RowForm::AsIs;
            if (!CopyRows(frame, page, indexBits, form)) {
                NxImageRWFree(page);
                return Fail(NXIMAGERW_NOT_LOADED, "the picture cannot be decoded");
            }
            return NXIMAGERW_LOADED;
        }
    }
    if (IsEqualGUID(format, GUID_WICPixelFormatBlackWhite)) {
        if (!AllocatePage(page, width, height, 1, 2)) {
            return Fail(NXIMAGERW_NO_MEMORY, "the memory for the page is not there");
        }
        SetTableEntry(page, 0, 0xFF000000u);
        SetTableEntry(page, 1, 0xFFFFFFFFu);
        if (!CopyRows(frame, page, 1, RowForm::AsIs)) {
            NxImageRWFree(page);
            return Fail(NXIMAGERW_NOT_LOADED, "the picture cannot be decoded");
        }
        return NXIMAGERW_LOADED;
    }

    // Grey of any depth becomes 8-bit grey; anything else 32-bit BGRA.
    const bool grey = IsEqualGUID(format, GUID_WICPixelFormat2bppGray) ||
                      IsEqualGUID(format, GUID_WICPixelFormat4bppGray) ||
                      IsEqualGUID(format, GUID_WICPixelFormat8bppGray) ||
                      IsEqualGUID(format, GUID_WICPixelFormat16bppGray) ||
                      IsEqualGUID(format, GUID_WICPixelFormat16bppGrayFixedPoint) ||
                      IsEqualGUID(format, GUID_WICPixelFormat16bppGrayHalf) ||
                      IsEqualGUID(format, GUID_WICPixelFormat32bppGrayFloat) ||
                      IsEqualGUID(format, GUID_WICPixelFormat32bppGrayFixedPoint);
    const WICPixelFormatGUID &target = grey ? GUID_WICPixelFormat8bppGray : GUID_WICPixelFormat32bppBGRA;
    // 16-bit grey keeps its high bytes (not every WIC converts it).
    const bool grey16 = IsEqualGUID(format, GUID_WICPixelFormat16bppGray);
    const uint32_t greyBits = IsEqualGUID(format, GUID_WICPixelFormat2bppGray)   ? 2
                              : IsEqualGUID(format, GUID_WICPixelFormat4bppGray) ? 4
                                                                                 : 0;
    Com<IWICBitmapSource> converted;
    IWICBitmapSource *source = frame;
    if (!IsEqualGUID(format, target) && !grey16 && !greyBits) {
        if (FAILED(WICConvertBitmapSource(target, frame, converted.Out()))) {
            return Fail(NXIMAGERW_NOT_LOADED, "a picture of a pixel depth that is not read");
        }
        source = converted.get();
    }
    if (!AllocatePage(page, width, height, grey ? 8 : 24, grey ? 256 : 0)) {
        return Fail(NXIMAGERW_NO_MEMORY, "the memory for the page is not there");
    }
    if (grey) {
        for (uint32_t i = 0; i < 256; ++i) SetTableEntry(page, i, 0xFF000000u | i << 16 | i << 8 | i);
    }
    const RowForm form = grey16     ? RowForm::HighBytes
                         : greyBits ? RowForm::GreyLevels
                         : grey     ? RowForm::AsIs
                                    : RowForm::BgraOntoWhite;
    if (!CopyRows(source, page, grey16 ? 16 : greyBits ? greyBits : grey ? 8 : 32, form)) {
        NxImageRWFree(page);
        return Fail(NXIMAGERW_NOT_LOADED, "the picture cannot be decoded");
    }
    return NXIMAGERW_LOADED;
}

uint32_t Le32(const unsigned char *p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
uint32_t Be32(const unsigned char *p) { return static_cast<uint32_t>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]; }

// The size the file's header gives, read before WIC sees the file (some of
// its decoders allocate the whole picture when they open it): a PNG's IHDR,
// a BMP's info header, a GIF's logical screen, a JPEG's frame header. False
// when the header does not tell (a TIFF: its frame size is read through WIC,
// which reads no pixels for it).
bool HeaderSize(const OpenedFile &file, Kind kind, uint32_t *width, uint32_t *height) {
    const unsigned char *b = file.head;
    switch (kind) {
        case Kind::Png:
            if (file.headSize < 24) return false;
            *width = Be32(b + 16), *height = Be32(b + 20);
            return true;
        case Kind::Bmp: {
            if (file.headSize < 26) return false;
            const auto h = static_cast<int32_t>(Le32(b + 22));
            *width = Le32(b + 18);
            *height = h < 0 ? 0u - static_cast<uint32_t>(h) : static_cast<uint32_t>(h);
            return true;
        }
        case Kind::Gif:
            if (file.headSize < 10) return false;
            *width = b[6] | b[7] << 8, *height = b[8] | b[9] << 8;
            return true;
        case Kind::Jpeg: {
            std::FILE *f = _wfopen(file.name.c_str(), L"rb");
            if (!f) return false;
            const bool found = JpegSize(f, width, height);
            std::fclose(f);
            return found;
        }
        default: return false;
    }
}

int32_t LoadPage(const char *fileName, NxImage *image, int32_t pageIndex) {
    OpenedFile file;
    if (!OpenImageFile(fileName, &file)) return Fail(NXIMAGERW_NOT_LOADED, "the file cannot be opened as a regular file");
    const Kind kind = KindOfFile(file);
    if (kind == Kind::Other) return Fail(NXIMAGERW_NOT_LOADED, "not an image file that can be read");
    if (kind != Kind::Tiff && pageIndex != 0) return Fail(NXIMAGERW_NOT_LOADED, "the file has one page");
    uint32_t headerWidth = 0, headerHeight = 0;
    if (HeaderSize(file, kind, &headerWidth, &headerHeight) && TooLarge(headerWidth, headerHeight)) {
        return Fail(NXIMAGERW_TOO_LARGE, "the page has too many pixels");
    }

    ComScope com;
    Com<IWICImagingFactory> factory;
    if (!CreateFactory(factory.Out())) return Fail(NXIMAGERW_NOT_LOADED, "the Windows Imaging Component is not there");
    Com<IWICBitmapDecoder> decoder;
    if (!CreateDecoder(factory.get(), file, decoder.Out())) {
        return Fail(NXIMAGERW_NOT_LOADED, "the picture's header cannot be read");
    }
    if (kind == Kind::Tiff) {
        UINT frames = 0;
        if (FAILED(decoder->GetFrameCount(&frames))) return Fail(NXIMAGERW_NOT_LOADED, "the picture's header cannot be read");
        if (static_cast<UINT>(pageIndex) >= frames) return Fail(NXIMAGERW_NOT_LOADED, "no such page");
    }
    Com<IWICBitmapFrameDecode> frame;
    UINT w = 0, h = 0;
    if (FAILED(decoder->GetFrame(static_cast<UINT>(pageIndex), frame.Out())) || FAILED(frame->GetSize(&w, &h))) {
        return Fail(NXIMAGERW_NOT_LOADED, kind == Kind::Tiff ? "the TIFF page's directory cannot be read"
                                                             : "the picture's header cannot be read");
    }
    if (w == 0 || h == 0) return Fail(NXIMAGERW_NOT_LOADED, "the picture has no pixels");
    if (TooLarge(w, h)) return Fail(NXIMAGERW_TOO_LARGE, "the page has too many pixels");
    if (kind == Kind::Jpeg) {
        std::string reason = JpegScanReason(file.name, w, h);
        if (!reason.empty()) return Fail(NXIMAGERW_NOT_LOADED, reason);
    }
    return LayOutFrame(factory.get(), decoder.get(), frame.get(), kind, w, h, image);
}

}  // namespace

extern "C" NXIMAGERW_API int32_t NxImageRWGetPageCount(const char *fileName) try {
    tReason.clear();
    OpenedFile file;
    if (!OpenImageFile(fileName, &file)) return Fail(-1, "the file cannot be opened as a regular file");
    const Kind kind = KindOfFile(file);
    if (kind == Kind::Other) return Fail(-1, "not an image file that can be read");
    ComScope com;
    Com<IWICImagingFactory> factory;
    if (!CreateFactory(factory.Out())) return Fail(-1, "the Windows Imaging Component is not there");
    Com<IWICBitmapDecoder> decoder;
    UINT frames = 0;
    if (!CreateDecoder(factory.get(), file, decoder.Out()) || FAILED(decoder->GetFrameCount(&frames)) ||
        frames == 0) {
        return Fail(-1, "the picture's header cannot be read");
    }
    return kind == Kind::Tiff ? static_cast<int32_t>(std::min<UINT>(frames, INT32_MAX)) : 1;
} catch (const std::bad_alloc &) {
    return Fail(-1, "not enough memory to read the file");
}

extern "C" NXIMAGERW_API const char *NxImageRWLastReason(void) { return tReason.c_str(); }

extern "C" NXIMAGERW_API void NxImageRWInit(NxImage *image) {
    if (image) std::memset(image, 0, sizeof *image);
}

extern "C" NXIMAGERW_API void NxImageRWFree(NxImage *image) {
    if (!image) return;
    std::free(image->pixels);
    std::free(image->palette);
    std::memset(image, 0, sizeof *image);
}

extern "C" NXIMAGERW_API int32_t NxImageRWLoadPage(const char *fileName, NxImage *image, int32_t pageIndex) try {
    tReason.clear();
    if (!image) return Fail(NXIMAGERW_NOT_LOADED, "no page record");
    NxImageRWFree(image);
    if (pageIndex < 0) return Fail(NXIMAGERW_NOT_LOADED, "no such page");
    return LoadPage(fileName, image, pageIndex);
} catch (const std::bad_alloc &) {
    NxImageRWFree(image);
    return Fail(NXIMAGERW_NO_MEMORY, "not enough memory to read the file");
}
