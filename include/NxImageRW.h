/*
 * NxImageRW: reads the pages of an image file into NxImage records.
 *
 * Reads PNG, JPEG, BMP, TIFF (every page; any compression libtiff reads,
 * CCITT G3/G4 fax pages included), GIF (the first image), PNM (PBM, PGM,
 * PPM, PAM) and WebP (still images). A file of any other kind has no pages.
 *
 * A loaded page has the layout of a Windows device-independent bitmap (see
 * NxImage in NxPDF417Decode.h): rows bottom-up, each padded to a multiple of 4
 * bytes. Colour-table entries and 24-bit pixels are stored blue, green, red
 * (a table entry's fourth byte is 0).
 *   - 1-bit pictures stay 1 bit per pixel with a two-entry colour table;
 *   - pictures with a colour table keep it: at 4 bits per pixel when they
 *     have 2 or 4 bits per pixel, at 8 bits when they have 8 (the table has
 *     16 or 256 entries; entries past the picture's colours are white);
 *   - grey pictures become 8 bits per pixel with a grey ramp (entry i is
 *     i, i, i);
 *   - colour pictures become 24 bits per pixel;
 *   - transparency is laid onto white: a transparent background reads as
 *     white, never as black. (Leptonica turns a PNG whose colour table has
 *     transparent entries into colour, so such a page arrives at 24 bits.)
 * A page of more than NXIMAGERW_MAX_PIXELS pixels is not loaded: its size is
 * read from the file's header and the page is refused before its pixels are
 * decoded.
 *
 * Use: NxImageRWInit(&page); NxImageRWLoadPage(name, &page, i); use the page;
 * NxImageRWFree(&page) -- also after a failed load. The pixel rows and the
 * colour table belong to the library until NxImageRWFree.
 *
 * The functions may be called from several threads at once for different
 * records. Leptonica's console messages are switched off for the whole
 * process on first use; libtiff's, libpng's and libjpeg's messages become
 * the reason of a page that is not read and never reach stderr.
 */
#ifndef NXIMAGERW_H
#define NXIMAGERW_H

#include <stdint.h>

#include "NxPDF417Decode.h"

#if defined(_WIN32)
#  if defined(NXIMAGERW_BUILDING_LIBRARY)
#    define NXIMAGERW_API __declspec(dllexport)
#  else
#    define NXIMAGERW_API __declspec(dllimport)
#  endif
#elif defined(__GNUC__)
#  define NXIMAGERW_API __attribute__((visibility("default")))
#else
#  define NXIMAGERW_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The largest page loaded, in pixels (width x height): 100 million, for
 * example 10000 x 10000, or an A3 page scanned at 600 dpi. */
#define NXIMAGERW_MAX_PIXELS 100000000u

/* Results of NxImageRWLoadPage. */
#define NXIMAGERW_LOADED 1          /* the record describes the page */
#define NXIMAGERW_NOT_LOADED 0      /* no such file or page, or it cannot be read */
#define NXIMAGERW_TOO_LARGE (-2)    /* the page has more than NXIMAGERW_MAX_PIXELS pixels */
#define NXIMAGERW_NO_MEMORY (-3)    /* the memory for the page is not there */

/* The number of pages in the file: 1 for a single-picture file, the number of
 * pages of a TIFF (a directory after the first that cannot be read counts as
 * a page, whose load then fails with the reason); -1 when the file is
 * missing, is not a regular file, is empty, is of a kind that is not read, or
 * its header cannot be read; NXIMAGERW_NO_MEMORY when memory ran out. */
NXIMAGERW_API int32_t NxImageRWGetPageCount(const char *fileName);

/* Sets the record empty (all fields 0). Null is ignored. */
NXIMAGERW_API void NxImageRWInit(NxImage *image);

/* Loads page pageIndex (0 for the first) of the file into the record, which
 * must have been set up by NxImageRWInit; a page it still holds is released
 * first. Returns NXIMAGERW_LOADED, or one of the other results above with
 * the record left empty. */
NXIMAGERW_API int32_t NxImageRWLoadPage(const char *fileName, NxImage *image, int32_t pageIndex);

/* Why the last NxImageRWGetPageCount or NxImageRWLoadPage call made on the
 * calling thread gave no page count or no page: a short English text (for
 * example "the JPEG has more than 32 scans, ..."); empty after a call that
 * succeeded. The text belongs to the library and stays valid until the
 * thread's next call of one of these functions. */
NXIMAGERW_API const char *NxImageRWLastReason(void);

/* Decoding every page of a file (as NxPDF417DecodeFromFile and pdf417decode
 * do) loads at most NxImageRWFilePixelBudget(fileName) pixels: a fixed
 * allowance of NXIMAGERW_FILE_BASE_PIXELS (two of the largest pages, so the
 * first page always fits) and NXIMAGERW_FILE_PIXELS_PER_BYTE pixels for every
 * byte of the file (only the allowance when its size cannot be read). A page
 * that would take the pixels loaded past the budget ends the file's decode;
 * the pages before it keep their symbols. A scanned document compresses to
 * far fewer pixels a byte; a file of blank 10000 x 10000 fax pages of a few
 * kilobytes each does not. */
#define NXIMAGERW_FILE_BASE_PIXELS 200000000u
#define NXIMAGERW_FILE_PIXELS_PER_BYTE 512u
NXIMAGERW_API uint64_t NxImageRWFilePixelBudget(const char *fileName);

/* 1 when every pixel of the loaded page holds the same value (a blank page:
 * it holds no symbol, and a file's decode skips it), else 0 -- also for a
 * page the decode would not read: null, fewer than two rows or columns, a
 * depth other than 1, 4, 8 or 24, no colour table below 24 bits. Reads the
 * page once. */
NXIMAGERW_API int32_t NxImageRWPageIsBlank(const NxImage *page);

/* Releases what the record holds and sets it empty. Accepts an empty record
 * (also one whose load failed); null is ignored. */
NXIMAGERW_API void NxImageRWFree(NxImage *image);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* NXIMAGERW_H */
