// The whole page plane read as one symbol, the decode entry's last attempt
// when no candidate of the detection yields bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "NxPDF417Decode.h"
#include "support/stage_contracts.h"

// The contrast test samples a plane of more than this many samples sparsely.
constexpr int64_t kContrastSamples = 400000;
// The darkest and the lightest percent of a plane must lie at least this many
// grey levels apart for the plane to hold anything worth reading as a whole.
constexpr int kBarContrast = 32;
// White added around the plane read as a whole: a symbol printed without a
// quiet zone, or cropped to its bars, then has white before its first bar.
constexpr int32_t kWholeMargin = 4;

// What the contrast test saw over every step-th sample of every step-th row.
struct PlaneContrast {
    bool contrast;  // the darkest and the lightest percent are kBarContrast apart
    bool white;     // every sample seen is 255
    bool darkGround;  // a quarter or more of the samples seen lie below the middle of those percents
};
// plane may be a view of the caller's rows.
PlaneContrast MeasureContrast(const GrayImage &plane, int32_t step);
// The same, one histogram count after the other: the plain form.
PlaneContrast MeasureContrastPlain(const GrayImage &plane, int32_t step);

// The samples of a plane made by TurnPlane from a plane of width x height.
size_t WorkSamples(int32_t width, int32_t height);
// A copy of source turned clockwise by quarter quarter turns (0..3) into out,
// inside a white margin of kWholeMargin samples on every side; out has room
// for WorkSamples(source.width, source.height) samples. Quarter turns move
// blocks of 16 x 16 samples at a time.
GrayImage TurnPlane(const GrayImage &source, int quarter, uint8_t *out);
// The same, eight source rows at a time: the plain form.
GrayImage TurnPlanePlain(const GrayImage &source, int quarter, uint8_t *out);

// The whole plane read as one symbol. small: the image is small enough for
// the grid reader's upright attempt. only: the detection's one candidate,
// when it proposed exactly one (on a large plane without contrast the bands
// through it are read). text / output: the text buffer (kTextBufferSize
// bytes) and its descriptor. True when an attempt yields bytes; then corners
// holds the corner points in page coordinates. page may be a view of the
// caller's rows (stride set): its contrast is measured on the rows, and it
// is copied into a plane of its own only when something is to be read.
bool ReadWholeAsSymbol(const GrayImage &page, bool small, const SymbolCandidate *only, uint8_t *text,
                       NxBarcodeInfo *output, int32_t corners[8]);
