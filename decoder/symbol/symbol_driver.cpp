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
//
// A symbol printed light on a dark ground (laser-etched metal, a screen)
// reaches the driver too: the location takes its dark spaces for bars. When
// neither reader reads a plane with a mostly dark frame (a ring two pixels
// wide near its edge), both read it once more with dark and light
// exchanged. A plane of an ordinary symbol has a light quiet zone round it
// and costs nothing more.
//
// A symbol smeared along its rows (the camera moved as the picture was
// taken) keeps its wide bars and spaces, but its one-module bars and spaces
// are left as a faint ripple on a drifting grey, which a threshold set
// between the neighbourhood's darkest and lightest levels passes over. When
// neither reader reads a grey plane of dark on light, the scan-line reader
// reads it once more with its rows sharpened: each sample moved away from
// the mean of the 11 samples round it along its row by three times its
// distance from that mean, which turns the ripple into bars and spaces
// again. A two-level plane is not read again.
#include <algorithm>
#include <cstring>

#include "reading/reading.h"
#include "support/stage_contracts.h"
#include "support/work_memory.h"

namespace {

// Both readers, the grid reader first, on image; the scan-line reader reads
// the plane as it came. 1 with the bytes in output, else 0; asCame keeps the
// plane as it came when the grid reader turned it.
int32_t ReadEither(const GrayImage *image, SymbolCandidate *record, NxBarcodeInfo *output, WorkPtr<uint8_t> *asCame) {
    output->length = 0;
    if (DecodeSymbolByGridKeeping(image, record, output, asCame) == 1) return 1;
    if (AllocationFailedInCall()) return 0;
    // Without the copy, a plane the grid reader may have turned is read as
    // it is now: still a symbol, only at another angle.
    const GrayImage came{*asCame ? asCame->get() : image->data, image->width, image->height, image->depth};
    SymbolCandidate lines = *record;
    output->length = 0;
    if (DecodeSymbolByLines(&came, &lines, output) != 1) return 0;
    std::memcpy(record->corners, lines.corners, sizeof(record->corners));
    return 1;
}

// True when most samples of one ring of the plane, two pixels wide and at
// most an eighth of its shorter side in from its edge, are darker than the
// middle of the plane's darkest and lightest levels: the ground of a
// light-on-dark symbol (the cut-out may hold a light margin of the page
// round the dark plate).
bool DarkFrame(const GrayImage &image) {
    const int32_t w = image.width, h = image.height;
    if (w < 8 || h < 8) return false;
    int lowest = 255, highest = 0;
    for (size_t i = 0, n = static_cast<size_t>(w) * h; i < n; i += 7) {
        lowest = image.data[i] < lowest ? image.data[i] : lowest;
        highest = image.data[i] > highest ? image.data[i] : highest;
    }
    if (highest - lowest < 32) return false;
    const int middle = (lowest + highest) / 2;
    const int32_t deepest = (w < h ? w : h) / 8;
    for (int32_t depth = 0; depth <= deepest; depth += 2) {
        int64_t dark = 0, seen = 0;
        auto count = [&](int32_t x, int32_t y) {
            dark += image.data[static_cast<size_t>(y) * w + x] < middle ? 1 : 0;
            ++seen;
        };
        const int32_t x0 = depth, x1 = w - 1 - depth, y0 = depth, y1 = h - 1 - depth;
        for (int32_t x = x0; x <= x1; ++x) {
            count(x, y0);
            count(x, y0 + 1);
            count(x, y1);
            count(x, y1 - 1);
        }
        for (int32_t y = y0 + 2; y <= y1 - 2; ++y) {
            count(x0, y);
            count(x0 + 1, y);
            count(x1, y);
            count(x1 - 1, y);
        }
        if (10 * dark > 7 * seen) return true;
    }
    return false;
}

// The scan-line reader on the plane with its rows sharpened. 1 with the
// bytes in output and the corners in record, else 0.
int32_t ReadSharpened(const GrayImage &came, SymbolCandidate *record, NxBarcodeInfo *output) {
    if (came.depth == 1) return 0;  // a two-level picture has no smear
    const size_t samples = static_cast<size_t>(came.width) * static_cast<size_t>(came.height);
    WorkPtr<uint8_t> sharpened = AllocateWork<uint8_t>(samples);
    if (!sharpened) return 0;  // the call notes the failure: the decode ends as out of memory
    SharpenRows(came, sharpened.get());
    const GrayImage sharp{sharpened.get(), came.width, came.height, came.depth};
    SymbolCandidate lines = *record;
    output->length = 0;
    if (DecodeSymbolByLines(&sharp, &lines, output) != 1) return 0;
    std::memcpy(record->corners, lines.corners, sizeof(record->corners));
    return 1;
}

}  // namespace

// The sharpening's window (odd) and gain.
constexpr int32_t kSharpenWindow = 11;
constexpr int32_t kSharpenGain = 3;

void SharpenRows(const GrayImage &in, uint8_t *out) {
    constexpr int32_t kWindow = kSharpenWindow;
    constexpr int32_t kGain = kSharpenGain;
    const int32_t w = in.width, half = kWindow / 2;
    for (int32_t y = 0; y < in.height; ++y) {
        const uint8_t *row = PlaneRow(in, y);
        uint8_t *to = out + static_cast<size_t>(y) * w;
        auto at = [&](int32_t x) { return static_cast<int32_t>(row[std::clamp(x, 0, w - 1)]); };
        int32_t sum = 0;
        for (int32_t x = -half; x <= half; ++x) sum += at(x);
        for (int32_t x = 0; x < w; ++x) {
            const int32_t v = at(x);
            const int32_t sharp = v + kGain * (kWindow * v - sum) / kWindow;
            to[x] = static_cast<uint8_t>(std::clamp(sharp, 0, 255));
            sum += at(x + half + 1) - at(x - half);
        }
    }
}

bool SharpenColumns(const GrayImage &in, uint8_t *out) {
    const int32_t w = in.width, h = in.height, half = kSharpenWindow / 2;
    if (w <= 0 || h <= 0) return true;
    // The sums of each column's window, moved down a row at a time (the
    // first and last rows repeated beyond the plane).
    WorkPtr<int32_t> sumBlock = AllocateZeroed<int32_t>(static_cast<size_t>(w));
    if (!sumBlock) return false;
    int32_t *sums = sumBlock.get();
    for (int32_t k = -half; k <= half; ++k) {
        const uint8_t *row = PlaneRow(in, std::clamp(k, 0, h - 1));
        for (int32_t x = 0; x < w; ++x) sums[x] += row[x];
    }
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t *row = PlaneRow(in, y);
        uint8_t *to = out + static_cast<size_t>(y) * w;
        for (int32_t x = 0; x < w; ++x) {
            const int32_t v = row[x];
            const int32_t sharp = v + kSharpenGain * (kSharpenWindow * v - sums[x]) / kSharpenWindow;
            to[x] = static_cast<uint8_t>(std::clamp(sharp, 0, 255));
        }
        const uint8_t *entering = PlaneRow(in, std::min(y + half + 1, h - 1));
        const uint8_t *leaving = PlaneRow(in, std::max(y - half, 0));
        for (int32_t x = 0; x < w; ++x) sums[x] += entering[x] - leaving[x];
    }
    return true;
}

namespace {

// A symbol that neither reader read as it came: light on dark (the plane as
// it came, dark and light exchanged, read by both readers again), or else
// smeared. Apart from the first reading, whose code a clean page's call
// then does not reach.
__attribute__((noinline)) int32_t DecodeSymbolOtherwise(const GrayImage *image, const SymbolCandidate &given,
                                                       const WorkPtr<uint8_t> &copy, SymbolCandidate *record,
                                                       NxBarcodeInfo *output) {
    const GrayImage came{copy ? copy.get() : image->data, image->width, image->height, image->depth};
    if (!DarkFrame(came)) {
        *record = given;
        return ReadSharpened(came, record, output);
    }
    const size_t samples = static_cast<size_t>(image->width) * static_cast<size_t>(image->height);
    WorkPtr<uint8_t> inverted = AllocateWork<uint8_t>(samples);
    if (!inverted) return 0;  // the call notes the failure: the decode ends as out of memory
    for (size_t i = 0; i < samples; ++i) inverted[i] = static_cast<uint8_t>(255 - came.data[i]);
    const GrayImage negative{inverted.get(), image->width, image->height, image->depth};
    WorkPtr<uint8_t> negativeCopy;
    *record = given;
    output->length = 0;
    return ReadEither(&negative, record, output, &negativeCopy);
}

}  // namespace

int32_t DecodeSymbol(const GrayImage *image, SymbolCandidate *record, NxBarcodeInfo *output) {
    if (image == nullptr || image->data == nullptr || image->width <= 0 || image->height <= 0) return 0;
    if (record == nullptr || output == nullptr || output->data == nullptr) return 0;

    WorkPtr<uint8_t> copy;
    const SymbolCandidate given = *record;
    if (ReadEither(image, record, output, &copy) == 1) return 1;
    if (AllocationFailedInCall()) return 0;
    return DecodeSymbolOtherwise(image, given, copy, record, output);
}
