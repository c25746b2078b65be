// Setting up and releasing a result list. The array and every entry's data
// come from the library's own allocator, and so do the entries' details kept
// behind the array; this is their one release path.
#include "NxPDF417Decode.h"
#include "entry/symbol_details.h"
#include "support/work_memory.h"

extern "C" NXPDF417_API NxDecodeResult *NxPDF417DecodeInit(NxDecodeResult *list) {
    if (!list) return nullptr;
    list->items = nullptr;
    list->count = 0;
    return list;
}

extern "C" NXPDF417_API void NxPDF417DecodeFree(NxDecodeResult *list) {
    if (!list) return;
    if (list->items) {
        for (uint32_t i = 0; i < list->count && i < NXPDF417_MAX_RESULTS; ++i) {
            WorkFree(list->items[i].data);
        }
        ReleaseSymbolDetails(list->items);
        WorkFree(list->items);
    }
    list->items = nullptr;
    list->count = 0;
}
