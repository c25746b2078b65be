// The grey-plane entry: a caller who already holds 8-bit grey pixels (a
// camera frame, a numpy array, an OpenCV matrix) decodes them without the
// conversion into the bitmap layout. Rows are top-down; row y starts at
// pixels + y * stride, and the stride may be negative (rows going upward in
// memory, as in a vertically flipped view) or wider than the row.
//
// The search rectangle is fitted as for NxPDF417Decode. The caller's pixels
// serve as the page plane as they are: the stages only read it. When the
// rectangle spans whole rows that follow each other without gap (stride
// equal to the width) it is a plane like any other; otherwise it is a view
// of the caller's rows with their stride, as a bitmap's rows are.
// Statuses, list and messages are those of NxPDF417Decode.
#include <cstddef>
#include <cstdint>

#include "entry/interface.h"
#include "support/work_memory.h"

extern "C" NXPDF417_API int32_t NxPDF417DecodeGray(const uint8_t *pixels, int32_t width, int32_t height,
                                                   int32_t stride, NxDecodeParam *param, NxDecodeResult *list) {
    if (!param || !list) return NXPDF417_STATUS_NULL_ARGUMENT;
    if (!pixels || width <= 0 || height <= 0) return NXPDF417_STATUS_NO_PIXELS;
    const int64_t rowStep = stride;
    if ((rowStep < 0 ? -rowStep : rowStep) < width) return NXPDF417_STATUS_BAD_ARGUMENT;
    WorkCall call(true);

    ClampSearchRect(param, static_cast<uint32_t>(width), static_cast<uint32_t>(height));
    // As for a bitmap: a rectangle of a single column or row is refused.
    if (param->left >= param->right || param->top >= param->bottom) return NXPDF417_STATUS_NO_MEMORY;
    const int32_t left = static_cast<int32_t>(param->left);
    const int32_t top = static_cast<int32_t>(param->top);
    const int32_t planeWidth = static_cast<int32_t>(param->right - param->left + 1);
    const int32_t planeHeight = static_cast<int32_t>(param->bottom - param->top + 1);
    const uint64_t samples = static_cast<uint64_t>(planeWidth) * static_cast<uint64_t>(planeHeight);
    if (samples > INT32_MAX) return NXPDF417_STATUS_NO_MEMORY;

    const uint8_t *first = pixels + static_cast<ptrdiff_t>(rowStep * top) + left;
    const GrayImage page{const_cast<uint8_t *>(first), planeWidth, planeHeight, 8,
                         rowStep == planeWidth ? 0 : static_cast<std::ptrdiff_t>(rowStep)};
    const uint64_t imagePixels = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
    return DecodePagePlane(page, param, list, imagePixels, call);
}
