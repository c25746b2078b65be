// What travels between the stages of one page decode.
//
// The decode entry makes a grey page plane, LocateSymbols proposes candidate
// regions, CutOutSymbol turns each into an upright plane of its own and
// DecodeSymbol reads and decodes the symbol in it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "NxPDF417Decode.h"

// An 8-bit grey plane: width * height samples (0 black .. 255 white), top row
// first, each row exactly width bytes. depth is the bits per pixel of the
// image the plane was made from; 1 marks a two-level plane.
// stride: 0 for such a plane. Otherwise the plane is a view of the caller's
// rows: data is the top row and row y starts at data + y * stride (negative
// for a bitmap stored bottom-up); only the location, the cut-out, the look
// for dark plates and the whole-plane reading's contrast test take such a
// view (the whole-plane reading copies it before it reads), and nothing
// writes through it.
struct GrayImage {
    uint8_t *data;
    int32_t width;
    int32_t height;
    int32_t depth;
    std::ptrdiff_t stride = 0;
};

// Row y of a plane or view.
inline const uint8_t *PlaneRow(const GrayImage &plane, int32_t y) {
    const std::ptrdiff_t step = plane.stride != 0 ? plane.stride : static_cast<std::ptrdiff_t>(plane.width);
    return plane.data + static_cast<std::ptrdiff_t>(y) * step;
}

// The distance between the rows of a plane or view.
inline std::ptrdiff_t PlaneStride(const GrayImage &plane) {
    return plane.stride != 0 ? plane.stride : static_cast<std::ptrdiff_t>(plane.width);
}

// One candidate symbol region. corners: x, y of four points in page-plane
// coordinates; 0 and 1 the ends of the near edge (normally the start
// pattern's outer edge), 2 and 3 the ends of the far edge, 2 at 0's end.
// truncated: the region is expected to hold a symbol without right row
// indicator. deskewed: 1 when the plane handed on with the record is already
// turned upright, so the reader may search a narrow range of skew angles; 2
// when it was warped through the symbol's four corners and has no skew left
// to search.
// exact: 1 when exactCorners hold the same four points to a fraction of a
// pixel (the cut-out then warps through those), 0 when only corners counts.
// late: 1 when the candidate rests on less than the others (a wide bar and a
// far thin bar, no pattern seen whole); it comes after them all and is tried
// only when nothing else on the page, the whole page read as one symbol
// included, gave a symbol.
struct SymbolCandidate {
    int32_t corners[8];
    int32_t truncated;
    int32_t deskewed;
    float exactCorners[8];
    int32_t exact;
    int32_t late;
};

// Up to maximum candidates, in the order they are to be tried; returns their
// number (also stored in count) or 768 when memory runs out (count untouched).
// param is accepted and not read. The page is not changed.
int32_t LocateSymbols(const GrayImage *page, const NxDecodeParam *param, SymbolCandidate *candidates,
                      uint32_t maximum, uint32_t *count);

// Cuts candidate out of page into a new upright plane (image->data allocated
// here with WorkAlloc, released by the caller with WorkFree) and copies the
// candidate into record (deskewed 1 becomes 2 when the plane was warped
// through the corners). On allocation failure image->data stays null and
// image and record stay as the caller zeroed them.
void CutOutSymbol(const GrayImage *page, const SymbolCandidate *candidate, GrayImage *image,
                  SymbolCandidate *record);
// The same cut-out computed pixel by pixel: the same plane (the tests
// compare the two).
void CutOutSymbolPlain(const GrayImage *page, const SymbolCandidate *candidate, GrayImage *image,
                       SymbolCandidate *record);

// Reads and decodes the symbol in image (its samples may be changed). Reads
// record->truncated and record->deskewed, writes record->corners. output->data
// is a 3000-byte buffer; on success it receives the bytes and a 0 byte and
// output->length their number. Returns 1 on success, 0 otherwise.
int32_t DecodeSymbol(const GrayImage *image, SymbolCandidate *record, NxBarcodeInfo *output);
// The sharpening of a plane smeared along its rows: each sample of in plus
// three times its distance from the mean of the 11 samples round it along
// its row (the row's end samples repeated beyond its ends), held to 0..255,
// written to out (width * height bytes, rows width apart). A bar one module
// wide that the smear left a faint ripple between its neighbours stands
// out again.
void SharpenRows(const GrayImage &in, uint8_t *out);
// The same along the plane's columns (a symbol lying on its side, smeared
// along its rows). False when its work memory could not be had (out is then
// not written).
bool SharpenColumns(const GrayImage &in, uint8_t *out);

// The two readers DecodeSymbol tries, in this order, with its contract: the
// grid reader (row boundaries and column starts found across the whole
// symbol, turns the plane upright in place) and the scan-line reader
// (codeword after codeword along each line, rows from the row indicators;
// leaves the plane as it is and reads it in both directions along its rows).
int32_t DecodeSymbolByGrid(const GrayImage *image, SymbolCandidate *record, NxBarcodeInfo *output);
int32_t DecodeSymbolByLines(const GrayImage *image, SymbolCandidate *record, NxBarcodeInfo *output);

// Size of the text buffer behind output->data.
constexpr int kTextBufferSize = 3000;
