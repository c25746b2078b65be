// libFuzzer target over raw planes: the first bytes choose the plane's width,
// kind (grey or two-level) and the reader's hints, the rest are samples. The
// detection, every cut-out and its decode run, then the decode of the whole
// plane with the wide and the narrow skew search. Nothing may crash, leak or
// read outside its arrays.
#include <cstdint>
#include <cstring>
#include <vector>

#include "support/stage_contracts.h"
#include "support/work_memory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 4) return 0;
    const int width = 1 + data[0] % 160;
    const int flags = data[1];
    const int expand = 1 + data[2] % 4;
    data += 4;
    size -= 4;
    if (size == 0) return 0;
    // Samples: each input byte spread over expand pixels horizontally.
    const size_t rowBytes = static_cast<size_t>(width);
    int height = static_cast<int>((size * expand + rowBytes - 1) / rowBytes);
    if (height > 200) height = 200;
    std::vector<uint8_t> plane(static_cast<size_t>(width) * height, 255);
    for (size_t i = 0; i < plane.size(); ++i) {
        uint8_t v = data[(i / expand) % size];
        if (flags & 4) v = v & 0x80 ? 0 : 255;
        plane[i] = v;
    }
    GrayImage page{plane.data(), width, height, (flags & 4) ? 1 : 8};
    if (flags & 1) {
        SymbolCandidate candidates[500];
        uint32_t count = 0;
        LocateSymbols(&page, nullptr, candidates, 500, &count);
        for (uint32_t i = 0; i < count && i < 500; ++i) {
            GrayImage cut{};
            SymbolCandidate record{};
            CutOutSymbol(&page, &candidates[i], &cut, &record);
            uint8_t text[kTextBufferSize];
            NxBarcodeInfo out{};
            out.data = text;
            DecodeSymbol(&cut, &record, &out);
            WorkFree(cut.data);
        }
    }
    SymbolCandidate record{};
    record.deskewed = (flags >> 1) & 1;
    record.truncated = (flags >> 3) & 1;
    uint8_t text[kTextBufferSize];
    NxBarcodeInfo out{};
    out.data = text;
    DecodeSymbol(&page, &record, &out);
    return 0;
}
