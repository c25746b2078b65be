// Internal routines of the decode entry: fitting the caller's search
// rectangle to the image, turning the caller's image into the grey page
// plane, and the cap on the number of reported symbols.
#pragma once

#include <cstdint>

#include "NxPDF417Decode.h"
#include "support/stage_contracts.h"
#include "support/work_memory.h"

// Whole-rectangle attempt: made only for images of fewer pixels than this.
constexpr uint64_t kWholeRectangleLimit = 150000;

// Rewrites param's rectangle in place so that it lies inside an image of
// width x height pixels (both at least 1): coordinates beyond the image are
// pulled to its last column or row, a rectangle whose left equals its right
// (after that) spans the whole width, one whose top equals its bottom the
// whole height, and reversed bounds are swapped. maxCount is not touched.
void ClampSearchRect(NxDecodeParam *param, uint32_t width, uint32_t height);

// Writes the grey samples of image's rectangle left..right x top..bottom
// (inclusive, rows from the top of the picture) into plane->data, top row
// first, and sets plane->width and plane->height. capacity is the number of
// samples plane->data has room for. Returns 1 when the plane is written, 0
// when it refuses: a null or empty argument, a rectangle of a single column
// or row or outside the image, too small a capacity, a depth other than 1,
// 4, 8 or 24, or an indexed image without colour table.
int32_t ConvertToGrayPlane(GrayImage *plane, int32_t capacity, const NxImage *image, int32_t left,
                           int32_t top, int32_t right, int32_t bottom);

// True when image has 8 bits per pixel and its colour table is the plain
// grey ramp (entry i: grey level i), so that its rows are the grey plane's
// rows as they are. Such an image is decoded from a view of the caller's
// rows: the page plane is not copied (the copy costs a read and a write of
// every pixel, and on a small page a good part of a first call's fresh
// memory).
bool IsGreyRampImage(const NxImage *image);

// The largest number of entries a decode reports for the caller's maxCount:
// 0, and anything above 500, mean 500.
uint32_t ResultLimit(uint32_t maxCount);

// Decodes the page plane (the fitted rectangle of the caller's image, whose
// rectangle param now holds) into list: detection, each candidate cut out and
// read, then the whole plane read as one symbol when no candidate gave
// bytes. imagePixels: the caller's whole image, width x height. The plane is
// only read; it may be a view of the caller's rows (stride set), which the
// whole-plane reading copies into a plane of its own only when it finds
// something to read there. call: the page decode that made the plane.
// Returns 1, or 768
// when the result array could not be made or an allocation failed on the
// way (the entries made stay in the list).
int32_t DecodePagePlane(const GrayImage &page, NxDecodeParam *param, NxDecodeResult *list, uint64_t imagePixels,
                        const WorkCall &call);
