// Whole decode calls, timed: NxPDF417Decode (the shared library) and
// zxing-cpp's ReadBarcodes restricted to PDF417, on the same grey pixels.
// Six pages: 470 x 115 with the ticket symbol filling most of it; 900 x 700
// with one symbol turned a quarter; 1600 x 1200 with three symbols; an A4 page at
// 300 dpi (2480 x 3508) with one symbol; the same page blank; 4960 x 7016
// (A4 at 600 dpi) with one symbol of 6-pixel modules. Three more on request:
// 640 x 480 with one symbol, A4 with three, and a sheet of 60 labels (6 x 10,
// 2-pixel modules, 20 modules apart), for which the time per symbol is
// printed too, and the same sheet with one label and blank.
//
// Steady state: both readers run on the page in the same process, many calls
// each, and the median processor time of this thread per call is reported.
// Beside the A4 pages, the floor: one vectorised read of every pixel of the
// page (a byte sum), timed the same way.
// First call: the program starts itself afresh (--first PAGE ours|zxing) a
// number of times, the two readers in turn; each child builds the page, then
// times its one and only call by its processor time; the median over each
// reader's children is reported. Building the page is never timed. Then the
// same as a program that decodes one picture sees it: the page is written
// to a PGM file, and first_call_wall (beside this program) reads it, builds
// the 8-bit bitmap, loads the library with dlopen and times the one call by
// the wall clock (zxing-cpp: its one call by the wall clock, linked as
// usual).
//
//   interface_bench [--page NAME] [--rounds N] [--first-runs N] [--no-first] [--no-steady]
//   interface_bench --first NAME ours|zxing     (one child run; prints "ms found faults")
//   interface_bench --list
//   interface_bench --write NAME PAGE.pgm       (the page's grey plane, for other tools)
#include <ZXing/DecodeHints.h>
#include <ZXing/ReadBarcode.h>

#include <dlfcn.h>
#include <sys/resource.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "bench_timing.h"
#include "pages.h"

namespace {

struct PageKind {
    const char *name;         // short name for --page and --first
    const char *description;  // for the tables
    int rounds;               // steady-state calls per reader by default
    bool standard;            // one of the six pages run by default
    std::function<TestPage()> build;
};

// Minor page faults of the calling thread so far.
long ThreadFaults() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt;
}

// A sheet of labels: columns x rows places for fixture symbols in turn,
// 2-pixel modules and 6-pixel rows, gap modules between neighbours beside
// and below; the first count places are filled.
TestPage Sheet(int columns, int rows, int gap, int count) {
    const char *names[] = {"text", "digits", "bytes", "ticket"};
    int cellWidth = 0, cellHeight = 0;
    for (const char *name : names) {
        const ModuleMatrix m = LoadZintDump(FixturePath(std::string("interface/") + name + ".txt"));
        cellWidth = std::max(cellWidth, 2 * m.width + 2 * gap);
        cellHeight = std::max(cellHeight, 6 * m.height + 2 * gap);
    }
    TestPage page = BlankPage(columns * cellWidth + 40, rows * cellHeight + 40);
    for (int k = 0; k < std::min(count, columns * rows); ++k) {
        PlaceSymbol(page, names[k % 4], 0, 20 + (k % columns + 0.5) * cellWidth, 20 + (k / columns + 0.5) * cellHeight,
                    2, 6);
    }
    return page;
}

std::vector<PageKind> Pages() {
    return {
        {"small", "470 x 115, one symbol", 300, true,
         [] {
             TestPage page = BlankPage(470, 115);
             PlaceSymbol(page, "ticket", 0, 235, 57.5, 3, 12);
             return page;
         }},
        {"turned", "900 x 700, one symbol turned 90 degrees", 80, true,
         [] {
             TestPage page = BlankPage(900, 700);
             PlaceSymbol(page, "text", 90, 450, 350);
             return page;
         }},
        {"three", "1600 x 1200, three symbols (0, 180, 0 degrees)", 40, true,
         [] {
             TestPage page = BlankPage(1600, 1200);
             PlaceSymbol(page, "text", 0, 420, 300);
             PlaceSymbol(page, "digits", 180, 1200, 600);
             PlaceSymbol(page, "bytes", 0, 500, 900);
             return page;
         }},
        {"a4", "A4 300 dpi (2480 x 3508), one symbol", 12, true,
         [] {
             TestPage page = BlankPage(2480, 3508);
             PlaceSymbol(page, "text", 0, 1240, 900);
             return page;
         }},
        {"a4-blank", "A4 300 dpi (2480 x 3508), blank", 12, true, [] { return BlankPage(2480, 3508); }},
        {"a4-600", "4960 x 7016 (A4 600 dpi), one symbol", 5, true,
         [] {
             TestPage page = BlankPage(4960, 7016);
             PlaceSymbol(page, "text", 0, 2480, 1800, 6, 18);
             return page;
         }},
        {"640", "640 x 480, one symbol", 200, false,
         [] {
             TestPage page = BlankPage(640, 480);
             PlaceSymbol(page, "ticket", 0, 320, 240);
             return page;
         }},
        {"sheet60", "sheet of 60 labels (6 x 10)", 10, false, [] { return Sheet(6, 10, 20, 60); }},
        {"sheet1", "the same sheet with its first label only", 20, false, [] { return Sheet(6, 10, 20, 1); }},
        {"sheet0", "the same sheet blank", 20, false, [] { return Sheet(6, 10, 20, 0); }},
        {"a4-three", "A4 300 dpi, three symbols", 12, false,
         [] {
             TestPage page = BlankPage(2480, 3508);
             PlaceSymbol(page, "text", 0, 800, 700);
             PlaceSymbol(page, "digits", 0, 1600, 1800);
             PlaceSymbol(page, "bytes", 0, 900, 2900);
             return page;
         }},
    };
}

const PageKind *FindPage(const std::vector<PageKind> &pages, const std::string &name) {
    for (const PageKind &page : pages) {
        if (name == page.name) return &page;
    }
    return nullptr;
}

// Symbols found whose bytes are on the page.
size_t Known(const TestPage &page, const std::vector<std::string> &found) {
    size_t n = 0;
    for (const std::string &bytes : found) {
        for (const PlacedSymbol &symbol : page.symbols) {
            if (symbol.bytes == bytes) {
                ++n;
                break;
            }
        }
    }
    return n;
}

// The two readers on one page; each call returns the number of known symbols
// found (a symbol that is not on the page is a misread: counted as -1000).
struct Readers {
    const TestPage &page;
    TestBitmap bitmap;
    ZXing::ImageView view;
    ZXing::DecodeHints hints;
    ZXing::DecodeHints fastHints;

    explicit Readers(const TestPage &p)
        : page(p),
          bitmap(BitmapFromPlane(p.plane, 8)),
          view(p.plane.samples.data(), p.plane.width, p.plane.height, ZXing::ImageFormat::Lum) {
        hints.setFormats(ZXing::BarcodeFormat::PDF417);
        hints.setTryHarder(true);
        fastHints.setFormats(ZXing::BarcodeFormat::PDF417);
        fastHints.setTryHarder(false);
    }

    long Score(const std::vector<std::string> &bytes) const {
        const size_t known = Known(page, bytes);
        return static_cast<long>(known) - 1000 * static_cast<long>(bytes.size() - known);
    }
    long Ours() {
        const DecodeOutcome outcome = DecodeBitmap(bitmap, NxDecodeParam{0, 0, 0, 0, 0});
        std::vector<std::string> bytes;
        for (const DecodedSymbol &s : outcome.symbols) bytes.push_back(s.bytes);
        return Score(bytes);
    }
    long Zxing(bool tryHarder) {
        std::vector<std::string> bytes;
        for (const ZXing::Result &r : ZXing::ReadBarcodes(view, tryHarder ? hints : fastHints)) {
            bytes.emplace_back(r.bytes().begin(), r.bytes().end());
        }
        return Score(bytes);
    }
};

// The sum of every byte of the plane, sixteen at a time (one read of the
// page, the least any reader of it costs).
uint64_t ByteSum(const std::vector<uint8_t> &samples) {
    uint64_t total = 0;
    size_t i = 0;
#if defined(__SSE2__) && defined(__x86_64__)
    __m128i sums = _mm_setzero_si128();
    for (; i + 16 <= samples.size(); i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(samples.data() + i));
        sums = _mm_add_epi64(sums, _mm_sad_epu8(v, _mm_setzero_si128()));
    }
    total = static_cast<uint64_t>(_mm_cvtsi128_si64(sums)) +
            static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums)));
#endif
    for (; i < samples.size(); ++i) total += samples[i];
    return total;
}

double Median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Median processor milliseconds of rounds calls; found is the last call's count.
template <typename Call>
double Steady(int rounds, long &found, Call call) {
    std::vector<double> ms;
    for (int i = 0; i < std::max(1, rounds); ++i) {
        const double start = ThreadCpuMs();
        found = call();
        ms.push_back(ThreadCpuMs() - start);
    }
    return Median(ms);
}

// Child process: one timed call on a freshly built page.
int FirstCallChild(const std::vector<PageKind> &pages, const std::string &name, const std::string &reader) {
    const PageKind *kind = FindPage(pages, name);
    if (!kind || (reader != "ours" && reader != "zxing")) return 2;
    const TestPage page = kind->build();
    Readers readers(page);
    const long faults = ThreadFaults();
    const double start = ThreadCpuMs();
    const long found = reader == "ours" ? readers.Ours() : readers.Zxing(true);
    const double ms = ThreadCpuMs() - start;
    std::printf("%.4f %ld %ld\n", ms, found, ThreadFaults() - faults);
    return 0;
}

std::string SelfPath() {
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return "";
    path[n] = 0;
    return path;
}

// One reader's first calls on one page, a fresh child process each: the
// children's times and page faults, and the smallest count found (-1 once a
// child failed).
struct FirstCalls {
    std::vector<double> ms, faults;
    long found = 1 << 20;

    void RunOnce(const std::string &self, const std::string &name, const char *reader) {
        const std::string command = "'" + self + "' --first " + name + " " + reader;
        FILE *pipe = popen(command.c_str(), "r");
        if (!pipe) {
            found = -1;
            return;
        }
        double t = 0, pageFaults = 0;
        long f = 0;
        const bool read = std::fscanf(pipe, "%lf %ld %lf", &t, &f, &pageFaults) == 3;
        if (pclose(pipe) != 0 || !read) {
            found = -1;
            return;
        }
        ms.push_back(t);
        faults.push_back(pageFaults);
        found = std::min(found, f);
    }
    long Found() const { return ms.empty() ? -1 : found; }
};

// The page's grey plane as a PGM file at path; false when it cannot be
// written (and no file is left).
bool WritePgmAt(const TestPlane &plane, const std::string &path) {
    FILE *out = std::fopen(path.c_str(), "wb");
    if (!out) return false;
    std::fprintf(out, "P5\n%d %d\n255\n", plane.width, plane.height);
    const bool written = std::fwrite(plane.samples.data(), 1, plane.samples.size(), out) == plane.samples.size();
    if (std::fclose(out) != 0 || !written) {
        std::remove(path.c_str());
        return false;
    }
    return true;
}

// The page's grey plane as a PGM file in the temporary folder; its path,
// empty when it cannot be written.
std::string WritePgm(const TestPlane &plane, const std::string &name) {
    const char *folder = std::getenv("TMPDIR");
    const std::string path =
        std::string(folder && *folder ? folder : "/tmp") + "/interface_bench_" + std::to_string(getpid()) + "_" + name + ".pgm";
    return WritePgmAt(plane, path) ? path : "";
}

// The file of the decoding library this program has loaded.
std::string LibraryPath() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void *>(&NxPDF417Decode), &info) == 0 || !info.dli_fname) return "";
    return info.dli_fname;
}

// One first call of first_call_wall, added to calls.
void RunWallOnce(FirstCalls &calls, const std::string &program, const std::string &library, const std::string &pgm,
                 const char *reader) {
    const std::string command = "'" + program + "' '" + library + "' '" + pgm + "' " + reader;
    FILE *pipe = popen(command.c_str(), "r");
    if (!pipe) {
        calls.found = -1;
        return;
    }
    double t = 0, pageFaults = 0;
    long f = 0;
    const bool read = std::fscanf(pipe, "%lf %ld %lf", &t, &f, &pageFaults) == 3;
    if (pclose(pipe) != 0 || !read) {
        calls.found = -1;
        return;
    }
    calls.ms.push_back(t);
    calls.faults.push_back(pageFaults);
    calls.found = std::min(calls.found, f);
}

}  // namespace

int main(int argc, char **argv) {
    const std::vector<PageKind> pages = Pages();
    std::string only;
    int rounds = 0;  // 0: each page's own default
    int firstRuns = 9;
    bool steady = true, first = true;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--first" && i + 2 < argc) return FirstCallChild(pages, argv[i + 1], argv[i + 2]);
        if (arg == "--write" && i + 2 < argc) {
            for (const PageKind &page : pages) {
                if (page.name == std::string(argv[i + 1])) return WritePgmAt(page.build().plane, argv[i + 2]) ? 0 : 1;
            }
            std::fprintf(stderr, "no page named %s (see --list)\n", argv[i + 1]);
            return 2;
        }
        if (arg == "--page" && i + 1 < argc) {
            only = argv[++i];
        } else if (arg == "--rounds" && i + 1 < argc) {
            rounds = std::max(1, std::atoi(argv[++i]));
        } else if (arg == "--first-runs" && i + 1 < argc) {
            firstRuns = std::max(1, std::atoi(argv[++i]));
        } else if (arg == "--no-first") {
            first = false;
        } else if (arg == "--no-steady") {
            steady = false;
        } else if (arg == "--list") {
            for (const PageKind &page : pages) std::printf("%-9s %s\n", page.name, page.description);
            return 0;
        } else {
            std::fprintf(stderr,
                         "usage: %s [--page NAME] [--rounds N] [--first-runs N] [--no-first] [--no-steady] | --list\n",
                         argv[0]);
            return 2;
        }
    }
    std::vector<const PageKind *> chosen;
    for (const PageKind &page : pages) {
        if (only.empty() ? page.standard : only == page.name) chosen.push_back(&page);
    }
    if (chosen.empty()) {
        std::fprintf(stderr, "no page named %s (see --list)\n", only.c_str());
        return 2;
    }
    // "found" columns: symbols found of those on the page; a misread shows as
    // a large negative number.
    if (steady) {
        std::printf("Steady state: median processor ms per call (this thread), same process\n\n");
        std::printf("| page | calls | ours | zxing-cpp | ours/zxing | zxing tryHarder off | found ours/zxing/of |\n");
        std::printf("|---|---|---|---|---|---|---|\n");
        for (const PageKind *kind : chosen) {
            const TestPage page = kind->build();
            Readers readers(page);
            const int n = rounds ? rounds : kind->rounds;
            long foundOurs = 0, foundZx = 0, foundFast = 0;
            readers.Ours();  // not the first call
            readers.Zxing(true);
            const double ours = Steady(n, foundOurs, [&] { return readers.Ours(); });
            const double zx = Steady(n, foundZx, [&] { return readers.Zxing(true); });
            const double fast = Steady(n, foundFast, [&] { return readers.Zxing(false); });
            std::printf("| %s | %d | %.3f | %.3f | %.2f | %.3f | %ld/%ld/%zu |\n", kind->description, n, ours, zx,
                        ours / zx, fast, foundOurs, foundZx, page.symbols.size());
            if (std::string(kind->name).rfind("a4", 0) == 0) {
                long sink = 0;
                const double read =
                    Steady(n * 4, sink, [&] { return static_cast<long>(ByteSum(page.plane.samples) & 1); });
                std::printf("| (one read of the page: byte sum) | %d | %.3f | | ours/read %.1f | | |\n", n * 4, read,
                            ours / read);
            }
            if (page.symbols.size() > 3) {
                std::printf("| (per symbol on the page) | | %.3f | %.3f | | %.3f | |\n", ours / page.symbols.size(),
                            zx / page.symbols.size(), fast / page.symbols.size());
            }
            std::fflush(stdout);
        }
        std::printf("\n");
    }
    if (first) {
        const std::string self = SelfPath();
        std::printf("First call of a process: median over %d fresh processes of the one call's processor ms\n\n",
                    firstRuns);
        std::printf("| page | ours | zxing-cpp | ours/zxing | page faults ours/zxing | found ours/zxing/of |\n");
        std::printf("|---|---|---|---|---|---|\n");
        for (const PageKind *kind : chosen) {
            // The two readers take turns, so that a change in the machine's
            // load while the children run weighs on both alike.
            FirstCalls ours, zx;
            for (int i = 0; i < firstRuns; ++i) {
                ours.RunOnce(self, kind->name, "ours");
                zx.RunOnce(self, kind->name, "zxing");
            }
            const double oursMs = Median(ours.ms);
            const double zxMs = Median(zx.ms);
            const size_t symbols = kind->build().symbols.size();
            std::printf("| %s | %.3f | %.3f | %.2f | %.0f/%.0f | %ld/%ld/%zu |\n", kind->description, oursMs, zxMs,
                        oursMs / zxMs, Median(ours.faults), Median(zx.faults), ours.Found(), zx.Found(), symbols);
            std::fflush(stdout);
        }
        const std::string program = self.substr(0, self.rfind('/') + 1) + "first_call_wall";
        const std::string library = LibraryPath();
        if (access(program.c_str(), X_OK) != 0 || library.empty()) {
            std::printf("\n(first_call_wall or the library's file not found: no wall-clock first calls)\n");
            return 0;
        }
        std::printf("\nFirst call as a program that decodes one picture sees it: median over %d fresh processes of the "
                    "one call's wall-clock ms (ours loaded with dlopen after the bitmap is built)\n\n",
                    firstRuns);
        std::printf("| page | ours | zxing-cpp | ours/zxing | page faults ours/zxing | found ours/zxing/of |\n");
        std::printf("|---|---|---|---|---|---|\n");
        for (const PageKind *kind : chosen) {
            const TestPage page = kind->build();
            const std::string pgm = WritePgm(page.plane, kind->name);
            if (pgm.empty()) continue;
            FirstCalls ours, zx;
            for (int i = 0; i < firstRuns; ++i) {
                RunWallOnce(ours, program, library, pgm, "ours");
                RunWallOnce(zx, program, library, pgm, "zxing");
            }
            std::remove(pgm.c_str());
            const double oursMs = Median(ours.ms);
            const double zxMs = Median(zx.ms);
            std::printf("| %s | %.3f | %.3f | %.2f | %.0f/%.0f | %ld/%ld/%zu |\n", kind->description, oursMs, zxMs,
                        oursMs / zxMs, Median(ours.faults), Median(zx.faults), ours.Found(), zx.Found(),
                        page.symbols.size());
            std::fflush(stdout);
        }
    }
    return 0;
}
