/*
 * NxPDF417Decode: finds and decodes every PDF417 symbol in a raster image.
 *
 * The four records below cross the library boundary (and, for the symbol
 * details, NxSymbolDetails and NxEciDesignator further down). Their layout is fixed:
 * with 4-byte pointers NxImage is 20 bytes, NxDecodeParam 20, NxBarcodeInfo 40
 * and NxDecodeResult 8; with wider pointers the pointer fields widen and the
 * fields after them move, the integer fields keep their widths and order.
 *
 * Calling order: NxPDF417DecodeInit(&list); NxPDF417Decode(...) or
 * NxPDF417DecodeFromFile(...); read list.count entries of list.items;
 * NxPDF417DecodeFree(&list) -- also after a failure status. A list must be
 * freed before it is decoded into again: a decode sets the list empty first,
 * and entries it held are then lost (their memory leaks).
 *
 * Status codes: 1 success (the list is filled, count may be 0);
 * 768 (0x300) out of memory or the image could not be converted (memory
 * that ran out during the decode leaves the entries decoded until then in
 * the list, to be freed as always: the list may lack symbols);
 * 769 (0x301) the image has no pixels; 770 (0x302) a null argument;
 * NxPDF417DecodeGray also returns 0x303 for a stride narrower than a row;
 * NxPDF417DecodeFromFile also returns 0 when the file yields no page.
 */
#ifndef NXPDF417DECODE_H
#define NXPDF417DECODE_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#  if defined(NXPDF417_BUILDING_LIBRARY)
#    define NXPDF417_API __declspec(dllexport)
#  else
#    define NXPDF417_API __declspec(dllimport)
#  endif
#elif defined(__GNUC__)
#  define NXPDF417_API __attribute__((visibility("default")))
#else
#  define NXPDF417_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

#define NXPDF417_STATUS_OK 1
#define NXPDF417_STATUS_NO_MEMORY 0x300
#define NXPDF417_STATUS_NO_PIXELS 0x301
#define NXPDF417_STATUS_NULL_ARGUMENT 0x302

/* Room for this many entries is allocated by every decode. */
#define NXPDF417_MAX_RESULTS 500

/* An image in memory, laid out as a Windows device-independent bitmap:
 * rows bottom-up, each padded to a multiple of 4 bytes; 1, 4 and 8 bits per
 * pixel index a colour table of 2^bitsPerPixel entries of 4 bytes (the first
 * three are the colour components); 24 bits per pixel are three components. */
typedef struct NxImage {
    uint32_t width;          /* pixels per row; 0: no image */
    uint32_t height;         /* rows; 0: no image */
    unsigned char *pixels;   /* pixel rows, bottom row first; null: no image */
    unsigned char *palette;  /* colour table, read for 1, 4 and 8 bits per pixel */
    uint16_t bitsPerPixel;   /* 1, 4, 8 or 24 */
    uint16_t reserved;       /* not read */
} NxImage;

/* Where to search and how many symbols to report. Coordinates are inclusive,
 * rows count from the top of the picture; the decode writes the fitted
 * rectangle back. maxCount 0, or above 500, means 500. */
typedef struct NxDecodeParam {
    uint32_t left;
    uint32_t top;
    uint32_t right;
    uint32_t bottom;
    uint32_t maxCount;
} NxDecodeParam;

typedef struct NxPoint {
    int32_t x;
    int32_t y;
} NxPoint;

/* One decoded symbol. corners: P0, P1 the ends of the outer edge on the side of
 * the start pattern, P2, P3 the ends of the opposite edge, P2 at P0's end (for
 * an upright symbol: top-left, bottom-left, top-right, bottom-right), relative
 * to the top-left pixel of the searched rectangle. data: length bytes (zero
 * bytes possible) followed by one zero byte, owned by the library. */
typedef struct NxBarcodeInfo {
    NxPoint corners[4];
    unsigned char *data;
    int32_t length;
} NxBarcodeInfo;

/* A list of decoded symbols: items is null in an empty list, otherwise an
 * array with room for 500 entries of which the first count are valid. */
typedef struct NxDecodeResult {
    NxBarcodeInfo *items;
    uint32_t count;
} NxDecodeResult;

/* Sets the list empty (items null, count 0) and returns it; null gives null. */
NXPDF417_API NxDecodeResult *NxPDF417DecodeInit(NxDecodeResult *list);

/* Decodes every symbol inside param's rectangle of image into list. */
NXPDF417_API int32_t NxPDF417Decode(const NxImage *image, NxDecodeParam *param,
                                    NxDecodeResult *list);

/* Decodes every page of an image file into list (at most 500 entries). */
NXPDF417_API int32_t NxPDF417DecodeFromFile(const char *fileName, NxDecodeParam *param,
                                            NxDecodeResult *list);

/* Releases the list's entries and array and sets it empty; null is ignored. */
NXPDF417_API void NxPDF417DecodeFree(NxDecodeResult *list);

/* The library reports internal limits and memory failures as short texts
 * ("too many lines", "alloc mem error", ...). By default each text is written
 * as one line to stderr. A host may install its own handler; null restores the
 * default. The handler may be called from any thread that decodes.
 * NxPDF417SetMessageHandler returns only when no other thread can still call
 * the previous handler (it waits for calls already running), so its context
 * may be freed as soon as it returns. Called from inside a handler, it waits
 * for the other threads' calls only. */
typedef void (*NxMessageHandler)(const char *text, void *context);
NXPDF417_API void NxPDF417SetMessageHandler(NxMessageHandler handler, void *context);

/* Decodes every symbol inside param's rectangle of an 8-bit grey plane into
 * list: width x height samples, 0 black to 255 white, top row first; row y
 * starts at pixels + y * stride. The stride may exceed the width (padded
 * rows, a crop of a larger plane) or be negative (rows going upward in
 * memory, e.g. a vertically flipped view: pixels then points at the top
 * row). Plain rows (stride == width) searched whole are decoded in place,
 * without a copy; the pixels are only read. Rectangle, list, statuses and
 * messages as for NxPDF417Decode: 770 a null param or list, 769 null pixels
 * or a width or height below 1, 768 out of memory or a single-column or
 * single-row rectangle; and 0x303 a stride whose size is below the width. */
NXPDF417_API int32_t NxPDF417DecodeGray(const uint8_t *pixels, int32_t width, int32_t height,
                                        int32_t stride, NxDecodeParam *param, NxDecodeResult *list);

/* NxPDF417GetSymbolDetails: an argument it cannot serve (an entry beyond
 * count, a record smaller than NxSymbolDetails, a list without details). */
#define NXPDF417_STATUS_BAD_ARGUMENT 0x303

/* Bits of NxSymbolDetails.macroFields: the Macro PDF417 fields a symbol holds. */
#define NXPDF417_MACRO_SEGMENT_INDEX 0x001u
#define NXPDF417_MACRO_FILE_ID 0x002u
#define NXPDF417_MACRO_FILE_NAME 0x004u
#define NXPDF417_MACRO_SEGMENT_COUNT 0x008u
#define NXPDF417_MACRO_TIME_STAMP 0x010u
#define NXPDF417_MACRO_SENDER 0x020u
#define NXPDF417_MACRO_ADDRESSEE 0x040u
#define NXPDF417_MACRO_FILE_SIZE 0x080u
#define NXPDF417_MACRO_CHECKSUM 0x100u
#define NXPDF417_MACRO_LAST_SEGMENT 0x200u

/* An ECI designator and the byte offset in the entry's data from which on it
 * applies (3: ISO 8859-1, 7: ISO 8859-5, 20: Shift JIS, 26: UTF-8, ...). */
typedef struct NxEciDesignator {
    uint32_t eci;
    int32_t offset;
} NxEciDesignator;

/* What a decoded symbol says about itself. The caller sets size to
 * sizeof(NxSymbolDetails) before the call; later versions of the library add
 * fields at the end and fill only the first size bytes. Texts and the ECI
 * array belong to the list and stay valid until NxPDF417DecodeFree; a field
 * the symbol does not hold is 0 or null (see macroFields). */
typedef struct NxSymbolDetails {
    uint32_t size;               /* set by the caller */
    int32_t rows;                /* 3..90 */
    int32_t columns;             /* data columns, 1..30 */
    int32_t ecLevel;             /* 0..8 */
    int32_t compact;             /* 1: compact (truncated) symbol */
    int32_t errorsCorrected;     /* codewords read wrong and corrected */
    int32_t erasuresCorrected;   /* codewords not read, filled in */
    int32_t orientation;         /* degrees 0..359, counter-clockwise, of the rows' direction on the page */
    float moduleWidth;           /* pixels of the page */
    int32_t readerInit;          /* 1: reader initialisation symbol */
    uint32_t macroFields;        /* NXPDF417_MACRO_* bits */
    int32_t segmentIndex;        /* Macro PDF417, from 0 */
    int32_t segmentCount;
    int32_t lastSegment;         /* 1: the file's last segment */
    int32_t checksum;            /* CRC-16 of the whole file */
    uint32_t timeStampLow;       /* seconds since 1970-01-01 UTC, low and high 32 bits */
    uint32_t timeStampHigh;
    uint32_t fileSizeLow;        /* bytes, low and high 32 bits */
    uint32_t fileSizeHigh;
    const char *fileId;          /* digits, three a codeword */
    const char *fileName;
    const char *sender;
    const char *addressee;
    uint32_t eciCount;
    const NxEciDesignator *eci;  /* eciCount designators in data order */
} NxSymbolDetails;

/* Fills details for entry index of a list that NxPDF417Decode, NxPDF417DecodeGray or
 * NxPDF417DecodeFromFile filled. 1 on success; 770 a null argument; 0x303 an
 * entry beyond count, a size below sizeof(NxSymbolDetails) or a list the
 * library did not fill. */
NXPDF417_API int32_t NxPDF417GetSymbolDetails(const NxDecodeResult *list, uint32_t index,
                                              NxSymbolDetails *details);

#ifdef __cplusplus
} /* extern "C" */
#endif

/* The byte layout of the records with 4-byte pointers. */
#if UINTPTR_MAX == 0xFFFFFFFFu
#  ifdef __cplusplus
#    define NXPDF417_LAYOUT_ASSERT(cond, msg) static_assert(cond, msg)
#  else
#    define NXPDF417_LAYOUT_ASSERT(cond, msg) _Static_assert(cond, msg)
#  endif
NXPDF417_LAYOUT_ASSERT(sizeof(NxImage) == 20, "NxImage is 20 bytes");
NXPDF417_LAYOUT_ASSERT(offsetof(NxImage, width) == 0, "NxImage.width at 0");
NXPDF417_LAYOUT_ASSERT(offsetof(NxImage, height) == 4, "NxImage.height at 4");
NXPDF417_LAYOUT_ASSERT(offsetof(NxImage, pixels) == 8, "NxImage.pixels at 8");
NXPDF417_LAYOUT_ASSERT(offsetof(NxImage, palette) == 12, "NxImage.palette at 12");
NXPDF417_LAYOUT_ASSERT(offsetof(NxImage, bitsPerPixel) == 16, "NxImage.bitsPerPixel at 16");
NXPDF417_LAYOUT_ASSERT(offsetof(NxImage, reserved) == 18, "NxImage.reserved at 18");
NXPDF417_LAYOUT_ASSERT(sizeof(NxDecodeParam) == 20, "NxDecodeParam is 20 bytes");
NXPDF417_LAYOUT_ASSERT(offsetof(NxDecodeParam, left) == 0, "NxDecodeParam.left at 0");
NXPDF417_LAYOUT_ASSERT(offsetof(NxDecodeParam, top) == 4, "NxDecodeParam.top at 4");
NXPDF417_LAYOUT_ASSERT(offsetof(NxDecodeParam, right) == 8, "NxDecodeParam.right at 8");
NXPDF417_LAYOUT_ASSERT(offsetof(NxDecodeParam, bottom) == 12, "NxDecodeParam.bottom at 12");
NXPDF417_LAYOUT_ASSERT(offsetof(NxDecodeParam, maxCount) == 16, "NxDecodeParam.maxCount at 16");
NXPDF417_LAYOUT_ASSERT(sizeof(NxBarcodeInfo) == 40, "NxBarcodeInfo is 40 bytes");
NXPDF417_LAYOUT_ASSERT(offsetof(NxBarcodeInfo, corners) == 0, "NxBarcodeInfo.corners at 0");
NXPDF417_LAYOUT_ASSERT(offsetof(NxBarcodeInfo, data) == 32, "NxBarcodeInfo.data at 32");
NXPDF417_LAYOUT_ASSERT(offsetof(NxBarcodeInfo, length) == 36, "NxBarcodeInfo.length at 36");
NXPDF417_LAYOUT_ASSERT(sizeof(NxDecodeResult) == 8, "NxDecodeResult is 8 bytes");
NXPDF417_LAYOUT_ASSERT(offsetof(NxDecodeResult, items) == 0, "NxDecodeResult.items at 0");
NXPDF417_LAYOUT_ASSERT(offsetof(NxDecodeResult, count) == 4, "NxDecodeResult.count at 4");
NXPDF417_LAYOUT_ASSERT(sizeof(NxEciDesignator) == 8, "NxEciDesignator is 8 bytes");
NXPDF417_LAYOUT_ASSERT(sizeof(NxSymbolDetails) == 100, "NxSymbolDetails is 100 bytes");
NXPDF417_LAYOUT_ASSERT(offsetof(NxSymbolDetails, moduleWidth) == 32, "NxSymbolDetails.moduleWidth at 32");
NXPDF417_LAYOUT_ASSERT(offsetof(NxSymbolDetails, timeStampLow) == 60, "NxSymbolDetails.timeStampLow at 60");
NXPDF417_LAYOUT_ASSERT(offsetof(NxSymbolDetails, fileId) == 76, "NxSymbolDetails.fileId at 76");
NXPDF417_LAYOUT_ASSERT(offsetof(NxSymbolDetails, addressee) == 88, "NxSymbolDetails.addressee at 88");
NXPDF417_LAYOUT_ASSERT(offsetof(NxSymbolDetails, eciCount) == 92, "NxSymbolDetails.eciCount at 92");
NXPDF417_LAYOUT_ASSERT(offsetof(NxSymbolDetails, eci) == 96, "NxSymbolDetails.eci at 96");
#  undef NXPDF417_LAYOUT_ASSERT
#endif

#endif /* NXPDF417DECODE_H */
