// NxPDF417GetSymbolDetails bound by name from the shared library, as a host
// binds it: the details of zint symbols (Macro PDF417, ECI, reader
// initialisation) rendered upright and turned, the record's versioning, and
// its refusals.
#include <gtest/gtest.h>
#include <dlfcn.h>

#include <string>
#include <vector>

#include "NxPDF417Decode.h"
#include "bitmaps.h"

namespace {

// Members are initialised in the order they are declared, so handle has to stay first: the dlsym
// calls below read it. The destructor unloads the library, after which the four pointers are dead;
// each test therefore declares its Library first and releases its result list before the end of
// the scope.
struct Library {
    void *handle = dlopen(NX_DECODER_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    using Init = NxDecodeResult *(*)(NxDecodeResult *);
    using Decode = int32_t (*)(const NxImage *, NxDecodeParam *, NxDecodeResult *);
    using Release = void (*)(NxDecodeResult *);
    using Details = int32_t (*)(const NxDecodeResult *, uint32_t, NxSymbolDetails *);
    // Without a handle the lookups are skipped, since a null handle can mean the default search
    // scope to dlsym rather than an error. All pointers then stay null and Ready() returns false.
    Init init = handle ? reinterpret_cast<Init>(dlsym(handle, "NxPDF417DecodeInit")) : nullptr;
    Decode decode = handle ? reinterpret_cast<Decode>(dlsym(handle, "NxPDF417Decode")) : nullptr;
    Release release = handle ? reinterpret_cast<Release>(dlsym(handle, "NxPDF417DecodeFree")) : nullptr;
    Details details = handle ? reinterpret_cast<Details>(dlsym(handle, "NxPDF417GetSymbolDetails")) : nullptr;
    ~Library() {
        if (handle) dlclose(handle);
    }
    bool Ready() const { return init && decode && release && details; }
};

// The symbol of fixture content/NAME.txt, 3 pixels a module, rows 9 pixels
// high, in a 20-pixel margin, turned clockwise by quarter quarter turns.
TestPlane Render(const std::string &name, int quarter) {
    TestPlane plane = RenderModules(LoadZintDump(FixturePath("content/" + name + ".txt")), 3, 9, 20);
    for (int q = 0; q < quarter; ++q) {
        TestPlane turned;
        turned.width = plane.height;
        turned.height = plane.width;
        turned.samples.resize(plane.samples.size());
        // One clockwise quarter turn: the sample at (0, 0) goes to (height - 1, 0), the top right
        // corner. Width and height swap, so the sample count stays the same. Further turns start
        // from the result of the last one.
        for (int y = 0; y < plane.height; ++y)
            for (int x = 0; x < plane.width; ++x) turned.At(plane.height - 1 - y, x) = plane.At(x, y);
        plane = turned;
    }
    return plane;
}

// The cases below fill this by position, so the order of the fields matters. orientation is in
// degrees and runs against the clockwise quarter: one quarter turn expects 270, three expect 90.
// segmentIndex counts from 0, so the third part of three has index 2 and count 3. A null fileId
// means that none is expected, and each eci pair is the ECI number and its offset.
struct Expected {
    const char *name;
    int quarter;
    std::string bytes;
    int rows, columns, ecLevel, compact;
    int orientation;
    int readerInit;
    uint32_t macroFields;
    int segmentIndex, segmentCount, lastSegment;
    const char *fileId;
    std::vector<std::pair<uint32_t, int32_t>> eci;
};

// The last-segment bit is left out because only the closing part of a file carries it; those cases
// add it themselves.
constexpr uint32_t kIndexCountId =
    NXPDF417_MACRO_SEGMENT_INDEX | NXPDF417_MACRO_SEGMENT_COUNT | NXPDF417_MACRO_FILE_ID;

}  // namespace

TEST(NxPDF417GetSymbolDetails, ZintSymbolsThroughTheBoundEntryPoints) {
    Library lib;
    ASSERT_TRUE(lib.Ready()) << dlerror();
    // The eci_sjis case expects the data bytes unconverted, with the encoding reported apart from
    // them as ECI 20 at offset 0. The cases without macro fields expect index, count and last flag
    // to be 0.
    const std::vector<Expected> cases{
        {"macro_id_1of3", 0, "First part, ", 9, 3, 2, 0, 0, 0, kIndexCountId, 0, 3, 0, "471001", {}},
        {"macro_id_3of3", 1, "third part.", 9, 3, 2, 0, 270, 0,
         kIndexCountId | NXPDF417_MACRO_LAST_SEGMENT, 2, 3, 1, "471001", {}},
        {"macro_noid_2of2", 2, "segment B", 11, 3, 3, 0, 180, 0,
         NXPDF417_MACRO_SEGMENT_INDEX | NXPDF417_MACRO_SEGMENT_COUNT | NXPDF417_MACRO_LAST_SEGMENT, 1, 2, 1,
         nullptr, {}},
        {"macro_five_3of5", 3, "compact", 8, 3, 2, 1, 90, 0, kIndexCountId, 2, 5, 0, "123456789", {}},
        {"eci_sjis", 0, "\x93\xfa\x96\x7b\x8c\xea\x82\xcc\x83\x65\x83\x4c\x83\x58\x83\x67", 9, 3, 2, 0, 0, 0, 0,
         0, 0, 0, nullptr, {{20, 0}}},
        {"init", 0, "INIT 42", 7, 2, 2, 0, 0, 1, 0, 0, 0, 0, nullptr, {}},
    };
    for (const Expected &e : cases) {
        SCOPED_TRACE(e.name + std::string(" turned ") + std::to_string(e.quarter));
        TestBitmap bitmap = BitmapFromPlane(Render(e.name, e.quarter), 8);
        NxImage image = bitmap.Image();
        NxDecodeParam param{0, 0, 0, 0, 0};
        NxDecodeResult list;
        lib.init(&list);
        ASSERT_EQ(lib.decode(&image, &param, &list), NXPDF417_STATUS_OK);
        ASSERT_EQ(list.count, 1u);
        EXPECT_EQ(std::string(reinterpret_cast<char *>(list.items[0].data), list.items[0].length), e.bytes);
        NxSymbolDetails d{};
        // size is an input as well as an output: it tells the library how large the caller's
        // record is, and must be set before the call.
        d.size = sizeof d;
        ASSERT_EQ(lib.details(&list, 0, &d), NXPDF417_STATUS_OK);
        EXPECT_EQ(d.size, sizeof d);
        EXPECT_EQ(d.rows, e.rows);
        EXPECT_EQ(d.columns, e.columns);
        EXPECT_EQ(d.ecLevel, e.ecLevel);
        EXPECT_EQ(d.compact, e.compact);
        // The symbol is drawn straight from its modules without damage, so no codeword should need
        // correcting.
        EXPECT_EQ(d.errorsCorrected, 0);
        EXPECT_EQ(d.erasuresCorrected, 0);
        // Orientation and module width are measured from the picture, so they get a tolerance; 3.0
        // is the pixel width per module that Render uses.
        EXPECT_NEAR(d.orientation, e.orientation, 2);
        EXPECT_NEAR(d.moduleWidth, 3.0f, 0.3f);
        EXPECT_EQ(d.readerInit, e.readerInit);
        EXPECT_EQ(d.macroFields, e.macroFields);
        EXPECT_EQ(d.segmentIndex, e.segmentIndex);
        EXPECT_EQ(d.segmentCount, e.segmentCount);
        EXPECT_EQ(d.lastSegment, e.lastSegment);
        // Compares presence first, so that a missing or an unexpected file ID fails here, and the
        // string comparison runs only when both exist.
        EXPECT_EQ(d.fileId == nullptr, e.fileId == nullptr);
        if (d.fileId && e.fileId) {
            EXPECT_STREQ(d.fileId, e.fileId);
        }
        EXPECT_EQ(d.fileName, nullptr);
        // Has to stop the test on a mismatch, because the loop below indexes d.eci by the expected
        // count.
        ASSERT_EQ(d.eciCount, e.eci.size());
        for (size_t i = 0; i < e.eci.size(); ++i) {
            EXPECT_EQ(d.eci[i].eci, e.eci[i].first);
            EXPECT_EQ(d.eci[i].offset, e.eci[i].second);
        }
        lib.release(&list);
    }
}

TEST(NxPDF417GetSymbolDetails, RefusesWhatItCannotServe) {
    Library lib;
    ASSERT_TRUE(lib.Ready()) << dlerror();
    TestBitmap bitmap = BitmapFromPlane(Render("eci_utf8", 0), 8);
    NxImage image = bitmap.Image();
    NxDecodeParam param{0, 0, 0, 0, 0};
    NxDecodeResult list;
    lib.init(&list);
    ASSERT_EQ(lib.decode(&image, &param, &list), NXPDF417_STATUS_OK);
    ASSERT_EQ(list.count, 1u);

    NxSymbolDetails d{};
    d.size = sizeof d;
    EXPECT_EQ(lib.details(nullptr, 0, &d), NXPDF417_STATUS_NULL_ARGUMENT);
    EXPECT_EQ(lib.details(&list, 0, nullptr), NXPDF417_STATUS_NULL_ARGUMENT);
    // The list holds one entry, so index 0 is the last valid one and 1 is just past the end.
    EXPECT_EQ(lib.details(&list, 1, &d), NXPDF417_STATUS_BAD_ARGUMENT);
    // One byte short of the full record is already refused. rows still being 0 shows that neither
    // this call nor the refused ones before it filled the zeroed record.
    d.size = sizeof d - 1;
    EXPECT_EQ(lib.details(&list, 0, &d), NXPDF417_STATUS_BAD_ARGUMENT);
    EXPECT_EQ(d.rows, 0);
    // A caller of a later version with a larger record: the known part is
    // filled, the rest left as it was, and size tells how much was filled.
    struct Larger {
        NxSymbolDetails known;
        uint32_t later;
    } larger{};
    // size covers the whole of Larger, later included. The marker 0xABCD would change if the
    // library wrote beyond the record it knows, and size has to come back reduced to
    // sizeof(NxSymbolDetails).
    larger.known.size = sizeof larger;
    larger.later = 0xABCD;
    EXPECT_EQ(lib.details(&list, 0, &larger.known), NXPDF417_STATUS_OK);
    EXPECT_EQ(larger.known.size, sizeof(NxSymbolDetails));
    EXPECT_EQ(larger.later, 0xABCDu);
    ASSERT_EQ(larger.known.eciCount, 1u);
    EXPECT_EQ(larger.known.eci[0].eci, 26u);
    lib.release(&list);

    // An empty list, and a list the library did not fill.
    EXPECT_EQ(lib.details(&list, 0, &d), NXPDF417_STATUS_BAD_ARGUMENT);
    std::vector<NxBarcodeInfo> own(NXPDF417_MAX_RESULTS);
    NxDecodeResult foreign{own.data(), 1};
    // With a full size and index 0 below the count of 1, the list's origin is what remains to be
    // refused. Its entries are zeroed and the array has the full NXPDF417_MAX_RESULTS length.
    d.size = sizeof d;
    EXPECT_EQ(lib.details(&foreign, 0, &d), NXPDF417_STATUS_BAD_ARGUMENT);
}
