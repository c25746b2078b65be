// Dark/light threshold and the dark run tests.
//
// The threshold is Otsu's level over the plane's histogram: the level that
// best separates two classes, with the moments and the best value kept in
// single precision so that ties between empty levels resolve the same way
// every time. A pixel is dark at or below the level. A dark run starts at a
// dark pixel and has at least ten dark pixels among the twelve that begin at
// it in one direction; the top-edge profile records, per pixel column, the
// row where the first downward dark run begins.
#include <cstddef>

#include "reading/reading.h"

uint8_t OtsuThreshold(const uint8_t *data, int32_t width, int32_t height) {
    if (data == nullptr || width <= 0 || height <= 0) return 1;
    uint32_t histogram[256] = {};
    const size_t total = static_cast<size_t>(width) * static_cast<size_t>(height);
    for (size_t i = 0; i < total; ++i) ++histogram[data[i]];

    float moments[256];
    moments[0] = 0.0f;
    for (int i = 1; i < 256; ++i) {
        moments[i] = static_cast<float>(static_cast<double>(moments[i - 1]) +
                                        static_cast<double>(static_cast<int64_t>(i) * histogram[i]));
    }

    const float n = static_cast<float>(total);
    double w0 = 0.0;
    float best = 0.0f;
    int level = 0;
    for (int i = 0; i < 256; ++i) {
        w0 += histogram[i];
        if (w0 == 0.0 || w0 >= n) continue;
        const double mu0 = moments[i] / w0;
        const float w1 = static_cast<float>(n - w0);
        const double mu1 = static_cast<double>(moments[255] - moments[i]) / w1;
        const double sigma = ((mu1 - mu0) * (mu1 - mu0) * w1) * w0;
        if (sigma > best) {
            best = static_cast<float>(sigma);
            level = i;
        }
    }
    return static_cast<uint8_t>(level == 0 ? 1 : level);
}

namespace {

// The shared rule of the three run tests: (x, y) dark, and at least ten dark
// pixels among the twelve from (x, y) in steps of (dx, dy), inside the plane.
int32_t IsDarkRun(const uint8_t *data, int32_t width, int32_t height, int32_t x, int32_t y, int dx, int dy,
                  uint8_t threshold) {
    if (data == nullptr || x < 0 || y < 0 || x >= width || y >= height) return 0;
    if (data[static_cast<size_t>(y) * width + x] > threshold) return 0;
    int dark = 0;
    for (int i = 0; i < 12; ++i) {
        const int32_t px = x + dx * i;
        const int32_t py = y + dy * i;
        if (px < 0 || py < 0 || px >= width || py >= height) break;
        if (data[static_cast<size_t>(py) * width + px] <= threshold) ++dark;
    }
    return dark >= 10 ? 1 : 0;
}

}  // namespace

int32_t IsDarkRunRight(const uint8_t *data, int32_t width, int32_t height, int32_t x, int32_t y, uint8_t threshold) {
    return IsDarkRun(data, width, height, x, y, 1, 0, threshold);
}

int32_t IsDarkRunDown(const uint8_t *data, int32_t width, int32_t height, int32_t x, int32_t y, uint8_t threshold) {
    return IsDarkRun(data, width, height, x, y, 0, 1, threshold);
}

int32_t IsDarkRunUp(const uint8_t *data, int32_t width, int32_t height, int32_t x, int32_t y, uint8_t threshold) {
    return IsDarkRun(data, width, height, x, y, 0, -1, threshold);
}

int32_t TopEdgeProfile(const uint8_t *data, int32_t width, int32_t height, int32_t *profile, uint8_t threshold) {
    for (int32_t x = 0; x < width; ++x) profile[x] = -1;
    for (int32_t x = 0; x < width; ++x) {
        for (int32_t y = 0; y < height; ++y) {
            if (IsDarkRunDown(data, width, height, x, y, threshold)) {
                profile[x] = y;
                break;
            }
        }
    }
    return 1;
}
