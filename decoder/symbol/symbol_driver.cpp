// The symbol driver: one symbol plane in, its data bytes out, by the first of
// the two readers that reads it.
//
// The grid reader goes first: it finds the rows and columns across the whole
// symbol and is the faster of the two on a clean symbol. When it gives no
// correctable symbol, the scan-line reader reads the plane codeword by
// codeword along its lines, which holds on small modules, missing rows, white
// lines between rows and strokes across the bars. The grid reader may turn
// the plane upright in place; the scan-line reader then reads a copy of the
// plane as it came, which the grid reader takes just before it turns the
// plane. A plane that is not turned (every plane the location warped
// upright) is never copied: when the grid reader succeeds the second reader
// costs nothing. Memory that ran out in the grid reader ends the symbol: the
// decode ends as out of memory.
#include <cstring>

#include "reading/reading.h"
#include "support/stage_contracts.h"
#include "support/work_memory.h"

int32_t DecodeSymbol(const GrayImage *image, SymbolCandidate *record, NxBarcodeInfo *output) {
    if (image == nullptr || image->data == nullptr || image->width <= 0 || image->height <= 0) return 0;
    if (record == nullptr || output == nullptr || output->data == nullptr) return 0;

    WorkPtr<uint8_t> copy;
    if (DecodeSymbolByGridKeeping(image, record, output, &copy) == 1) return 1;
    if (AllocationFailedInCall()) return 0;

    // Without the copy, a plane the grid reader may have turned is read as
    // it is now: still a symbol, only at another angle.
    const GrayImage asCame{copy ? copy.get() : image->data, image->width, image->height, image->depth};
    SymbolCandidate lines = *record;
    output->length = 0;
    if (DecodeSymbolByLines(&asCame, &lines, output) != 1) return 0;
    std::memcpy(record->corners, lines.corners, sizeof(record->corners));
    return 1;
}
