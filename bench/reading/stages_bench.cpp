// The cut-out and the symbol reading of whole pages, stage by stage: each
// page is located once, then every candidate is cut out and read as the
// decode entry does it, and the processor time of the cut-outs, of the grid
// reader and of the symbol driver (grid reader, then the scan-line reader
// where it must) is reported per page as the median of the rounds.
//   build/bench/reading/stages_bench [rounds]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench_timing.h"
#include "pages.h"
#include "support/stage_contracts.h"
#include "support/work_memory.h"

namespace {

struct Cut {
    GrayImage image{};
    SymbolCandidate record{};
};

// Every candidate of the page cut out, in the order the entry tries them.
std::vector<Cut> CutAll(GrayImage &page, const std::vector<SymbolCandidate> &candidates) {
    std::vector<Cut> cuts;
    for (const SymbolCandidate &c : candidates) {
        Cut cut;
        CutOutSymbol(&page, &c, &cut.image, &cut.record);
        cuts.push_back(cut);
    }
    return cuts;
}

void FreeAll(std::vector<Cut> &cuts) {
    for (Cut &c : cuts) WorkFree(c.image.data);
    cuts.clear();
}

std::vector<SymbolCandidate> Locate(GrayImage &plane) {
    std::vector<SymbolCandidate> candidates(NXPDF417_MAX_RESULTS);
    uint32_t found = 0;
    LocateSymbols(&plane, nullptr, candidates.data(), static_cast<uint32_t>(candidates.size()), &found);
    candidates.resize(found);
    return candidates;
}

// The first cut-out and symbol decode of the process, once.
void FirstCall(const char *name, TestPage page) {
    GrayImage plane = page.plane.View(8);
    const std::vector<SymbolCandidate> candidates = Locate(plane);
    if (candidates.empty()) return;
    Cut cut;
    double start = ThreadCpuMs();
    CutOutSymbol(&plane, &candidates[0], &cut.image, &cut.record);
    const double cutMs = ThreadCpuMs() - start;
    uint8_t text[kTextBufferSize];
    NxBarcodeInfo output{};
    output.data = text;
    start = ThreadCpuMs();
    const int32_t read = cut.image.data != nullptr ? DecodeSymbol(&cut.image, &cut.record, &output) : 0;
    const double readMs = ThreadCpuMs() - start;
    WorkFree(cut.image.data);
    std::printf("%-34s first call of the process: cut-out %7.3f ms; symbol driver %7.3f ms (%d read)\n", name, cutMs,
                readMs, read);
}

void Stages(const char *name, TestPage page, int rounds) {
    GrayImage plane = page.plane.View(8);
    const std::vector<SymbolCandidate> candidates = Locate(plane);

    const double cutMs = MedianMs(rounds, [&] {
        std::vector<Cut> cuts = CutAll(plane, candidates);
        FreeAll(cuts);
    });

    // Reads each cut-out afresh: copies of the cut-outs are made outside the
    // timed part.
    auto readMs = [&](int32_t (*reader)(const GrayImage *, SymbolCandidate *, NxBarcodeInfo *), int *decoded) {
        std::vector<Cut> cuts = CutAll(plane, candidates);
        std::vector<double> ms;
        for (int r = 0; r < rounds; ++r) {
            std::vector<std::vector<uint8_t>> copies;
            for (const Cut &c : cuts) {
                copies.emplace_back(c.image.data, c.image.data + static_cast<size_t>(c.image.width) * c.image.height);
            }
            *decoded = 0;
            const double start = ThreadCpuMs();
            for (size_t i = 0; i < cuts.size(); ++i) {
                GrayImage image{copies[i].data(), cuts[i].image.width, cuts[i].image.height, cuts[i].image.depth};
                SymbolCandidate record = cuts[i].record;
                uint8_t text[kTextBufferSize];
                NxBarcodeInfo output{};
                output.data = text;
                if (cuts[i].image.data != nullptr && reader(&image, &record, &output) == 1) ++*decoded;
            }
            ms.push_back(ThreadCpuMs() - start);
        }
        FreeAll(cuts);
        std::sort(ms.begin(), ms.end());
        return ms[ms.size() / 2];
    };
    int byGrid = 0, bySymbol = 0;
    const double gridMs = readMs(DecodeSymbolByGrid, &byGrid);
    const double symbolMs = readMs(DecodeSymbol, &bySymbol);
    std::printf("%-34s %zu candidates: cut-out %7.3f ms; grid reader %7.3f ms (%d read); symbol driver %7.3f ms (%d read)\n",
                name, candidates.size(), cutMs, gridMs, byGrid, symbolMs, bySymbol);
}

}  // namespace

int main(int argc, char **argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;

    TestPage small = BlankPage(640, 480);
    PlaceSymbol(small, "ticket", 0, 320, 240);
    FirstCall("640 x 480, one upright symbol", small);
    Stages("640 x 480, one upright symbol", small, rounds * 4);

    TestPage turned = BlankPage(900, 700);
    PlaceSymbol(turned, "text", 17, 450, 350);
    Stages("900 x 700, one symbol turned 17", turned, rounds * 2);

    TestPage a4 = BlankPage(2480, 3508);
    PlaceSymbol(a4, "text", 0, 1240, 1754);
    Stages("A4 at 300 dpi, one upright symbol", a4, rounds);

    TestPage a4turned = BlankPage(2480, 3508);
    PlaceSymbol(a4turned, "bytes", 200, 1240, 1754);
    Stages("A4 at 300 dpi, one symbol turned 200", a4turned, rounds);
    return 0;
}
