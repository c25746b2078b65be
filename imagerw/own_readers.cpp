// Small readers for pictures Leptonica reads wrongly, refuses, or would spend
// unbounded time on.
//
// - BMP with RLE8 or RLE4 compression (what ImageMagick writes for a palette
//   BMP): the runs are laid into an 8- or 4-bit picture with the file's
//   colour table, rows from the bottom; pixels no run reaches keep index 0,
//   runs past the right edge are cut off.
// - PGM (P5) and one-sample PAM (P7) with samples of two bytes (maxval
//   above 255): the samples are big-endian and scaled from maxval to 16 bits.
// - JPEG: the scans are counted by walking the markers (a scan's entropy
//   coded data ends at the first 0xFF that is not followed by 0x00 or a
//   restart marker), without decoding anything.
#include <leptonica/allheaders.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "imagerw_internal.h"

namespace {

uint32_t Le16(const uint8_t *p) { return static_cast<uint32_t>(p[0] | p[1] << 8); }
uint32_t Le32(const uint8_t *p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

// Reads the rest of the stream from where it stands (at most limit bytes).
bool ReadRest(std::FILE *file, std::vector<uint8_t> *bytes, size_t limit) {
    bytes->clear();
    uint8_t chunk[65536];
    for (;;) {
        size_t got = std::fread(chunk, 1, sizeof chunk, file);
        if (got == 0) break;
        if (bytes->size() + got > limit) return false;
        bytes->insert(bytes->end(), chunk, chunk + got);
    }
    return !std::ferror(file);
}

}  // namespace

int BmpCompression(std::FILE *file) {
    uint8_t head[34];
    std::rewind(file);
    size_t got = std::fread(head, 1, sizeof head, file);
    std::rewind(file);
    if (got != sizeof head || head[0] != 'B' || head[1] != 'M' || Le32(head + 14) < 40) return 0;
    return static_cast<int>(Le32(head + 30));
}

bool ReadRleBmp(std::FILE *file, OwnPicture *picture, std::string *reason) {
    std::rewind(file);
    std::vector<uint8_t> bytes;
    // The whole file: its compressed rows cannot be larger than 2 bytes a pixel
    // of the largest page, and the page is checked against that before.
    if (!ReadRest(file, &bytes, size_t{1} << 31) || bytes.size() < 54) {
        *reason = "the BMP is cut short";
        return false;
    }
    const uint8_t *head = bytes.data();
    const uint32_t dataOffset = Le32(head + 10), infoSize = Le32(head + 14);
    const auto width = static_cast<int32_t>(Le32(head + 18));
    const auto signedHeight = static_cast<int32_t>(Le32(head + 22));
    const uint32_t bits = Le16(head + 28), compression = Le32(head + 30);
    uint32_t colours = Le32(head + 46);
    const bool rle8 = compression == 1 && bits == 8, rle4 = compression == 2 && bits == 4;
    if (!rle8 && !rle4) {
        *reason = "a run-length BMP whose depth does not match its compression";
        return false;
    }
    if (width <= 0 || signedHeight == 0 || signedHeight == INT32_MIN || infoSize < 40 || infoSize > bytes.size()) {
        *reason = "the BMP's header is not well formed";
        return false;
    }
    const uint32_t height = static_cast<uint32_t>(signedHeight < 0 ? -signedHeight : signedHeight);
    if (static_cast<uint64_t>(width) * height > PagePixelLimit()) {
        *reason = "the BMP is larger than the page limit";
        return false;
    }
    const uint32_t maxColours = 1u << bits;
    if (colours == 0 || colours > maxColours) colours = maxColours;
    const size_t tableStart = 14 + static_cast<size_t>(infoSize);
    if (dataOffset > bytes.size() || tableStart > bytes.size()) {
        *reason = "the BMP's pixels are not where its header says";
        return false;
    }
    picture->Create(static_cast<uint32_t>(width), height, rle8 ? 8 : 4);
    picture->hasTable = true;
    for (uint32_t i = 0; i < colours; ++i) {
        const size_t at = tableStart + 4 * static_cast<size_t>(i);
        if (at + 4 > dataOffset || at + 4 > bytes.size()) break;  // a short table: the rest are missing
        picture->table.push_back(Colour{bytes[at + 2], bytes[at + 1], bytes[at], 255});
    }
    if (picture->table.empty()) picture->table.push_back(Colour{0, 0, 0, 255});
    const int usedColours = static_cast<int>(picture->table.size());

    l_uint32 *data = picture->words.data();
    const size_t wpl = picture->wordsPerLine;
    const bool topDown = signedHeight < 0;
    auto put = [&](uint32_t x, uint32_t fileRow, uint32_t index) {
        if (x >= static_cast<uint32_t>(width) || fileRow >= height) return;
        if (static_cast<int>(index) >= usedColours) index = 0;
        l_uint32 *line = data + static_cast<size_t>(topDown ? fileRow : height - 1 - fileRow) * wpl;
        if (rle8) {
            SET_DATA_BYTE(line, x, index);
        } else {
            SET_DATA_QBIT(line, x, index);
        }
    };

    const uint8_t *p = bytes.data() + dataOffset, *end = bytes.data() + bytes.size();
    uint32_t x = 0, row = 0;
    while (p + 2 <= end && row < height) {
        const uint32_t count = p[0], value = p[1];
        p += 2;
        if (count > 0) {  // a run: one index, or two alternating nibbles
            for (uint32_t i = 0; i < count && x < static_cast<uint32_t>(width); ++i, ++x) {
                put(x, row, rle8 ? value : (i & 1 ? value & 0x0F : value >> 4));
            }
            continue;
        }
        if (value == 0) {  // end of the row
            x = 0;
            ++row;
        } else if (value == 1) {  // end of the picture
            break;
        } else if (value == 2) {  // move right and up
            if (p + 2 > end) break;
            x += p[0];
            row += p[1];
            p += 2;
        } else {  // value indices as they are, padded to an even number of bytes
            const size_t bytesUsed = rle8 ? value : (value + 1) / 2;
            const size_t padded = (bytesUsed + 1) & ~size_t{1};
            if (static_cast<size_t>(end - p) < bytesUsed) break;
            for (uint32_t i = 0; i < value; ++i, ++x) {
                put(x, row, rle8 ? p[i] : (i & 1 ? p[i / 2] & 0x0F : p[i / 2] >> 4));
            }
            p += std::min(padded, static_cast<size_t>(end - p));
        }
    }
    return true;
}

namespace {

// The next header number of a PNM, after white space and comments.
bool PnmNumber(std::FILE *file, uint32_t *value) {
    int c = std::fgetc(file);
    for (;;) {
        if (c == '#') {
            while (c != '\n' && c != '\r' && c != EOF) c = std::fgetc(file);
        } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f') {
            c = std::fgetc(file);
        } else {
            break;
        }
    }
    if (c < '0' || c > '9') return false;
    uint64_t v = 0;
    while (c >= '0' && c <= '9') {
        v = v * 10 + static_cast<uint64_t>(c - '0');
        if (v > UINT32_MAX) return false;
        c = std::fgetc(file);
    }
    *value = static_cast<uint32_t>(v);
    return c != EOF;  // the single white-space byte before the samples is used up
}

// A PAM header's fields up to ENDHDR; a PAM of one sample a pixel only.
bool PamHeader(std::FILE *file, uint32_t *width, uint32_t *height, uint32_t *maxval) {
    char line[256];
    uint32_t depth = 0;
    for (int lines = 0; lines < 64 && std::fgets(line, sizeof line, file); ++lines) {
        char key[32];
        unsigned long value = 0;
        if (std::strncmp(line, "ENDHDR", 6) == 0) return depth == 1;
        if (line[0] == '#' || std::sscanf(line, "%31s %lu", key, &value) != 2) continue;
        if (value > UINT32_MAX) return false;
        if (std::strcmp(key, "WIDTH") == 0) *width = static_cast<uint32_t>(value);
        if (std::strcmp(key, "HEIGHT") == 0) *height = static_cast<uint32_t>(value);
        if (std::strcmp(key, "DEPTH") == 0) depth = static_cast<uint32_t>(value);
        if (std::strcmp(key, "MAXVAL") == 0) *maxval = static_cast<uint32_t>(value);
    }
    return false;
}

// The size and maxval from a P5 or one-sample P7 header; the stream is then at
// the first sample.
bool WidePnmHeader(std::FILE *file, uint32_t *width, uint32_t *height, uint32_t *maxval) {
    std::rewind(file);
    char magic[2];
    if (std::fread(magic, 1, 2, file) != 2 || magic[0] != 'P') return false;
    if (magic[1] == '5') return PnmNumber(file, width) && PnmNumber(file, height) && PnmNumber(file, maxval);
    if (magic[1] == '7') return PamHeader(file, width, height, maxval);
    return false;
}

}  // namespace

bool IsWidePgm(std::FILE *file, uint32_t *width, uint32_t *height) {
    uint32_t maxval = 0;
    bool wide = WidePnmHeader(file, width, height, &maxval) && maxval > 255;
    std::rewind(file);
    return wide;
}

bool ReadWidePgm(std::FILE *file, OwnPicture *picture, std::string *reason) {
    uint32_t width = 0, height = 0, maxval = 0;
    const bool header = WidePnmHeader(file, &width, &height, &maxval);
    if (!header || width == 0 || height == 0 || maxval < 256 || maxval > 65535) {
        *reason = "the PGM's header is not well formed";
        return false;
    }
    if (static_cast<uint64_t>(width) * height > PagePixelLimit()) {
        *reason = "the PGM is larger than the page limit";
        return false;
    }
    std::vector<uint8_t> row(static_cast<size_t>(width) * 2);
    picture->Create(width, height, 16);
    l_uint32 *data = picture->words.data();
    const size_t wpl = picture->wordsPerLine;
    for (uint32_t y = 0; y < height; ++y) {
        if (std::fread(row.data(), 1, row.size(), file) != row.size()) {
            *reason = "the PGM is cut short";
            return false;
        }
        l_uint32 *line = data + static_cast<size_t>(y) * wpl;
        for (uint32_t x = 0; x < width; ++x) {
            uint32_t v = static_cast<uint32_t>(row[2 * x]) << 8 | row[2 * x + 1];
            if (v > maxval) v = maxval;
            SET_DATA_TWO_BYTES(line, x, (v * 65535u + maxval / 2) / maxval);
        }
    }
    return true;
}

int64_t CountJpegScans(std::FILE *file, int64_t stopAfter) {
    std::rewind(file);
    int64_t scans = 0;
    int c;
    if (std::fgetc(file) != 0xFF || std::fgetc(file) != 0xD8) return -1;
    for (;;) {
        // The next marker: 0xFF, maybe more 0xFF fill bytes, then its code.
        c = std::fgetc(file);
        if (c != 0xFF) return c == EOF ? scans : -1;
        do c = std::fgetc(file);
        while (c == 0xFF);
        if (c == EOF) return scans;
        if (c == 0xD9) return scans;                      // end of picture
        if ((c >= 0xD0 && c <= 0xD7) || c == 0x01) continue;  // no length
        int hi = std::fgetc(file), lo = std::fgetc(file);
        if (hi == EOF || lo == EOF) return scans;
        long length = hi << 8 | lo;
        if (length < 2) return -1;
        if (std::fseek(file, length - 2, SEEK_CUR) != 0) return scans;
        if (c != 0xDA) continue;
        if (++scans > stopAfter) return scans;
        // The scan's coded data, up to the next marker that is not a restart.
        for (;;) {
            c = std::fgetc(file);
            if (c == EOF) return scans;
            if (c != 0xFF) continue;
            int next = std::fgetc(file);
            while (next == 0xFF) next = std::fgetc(file);
            if (next == EOF) return scans;
            if (next == 0x00 || (next >= 0xD0 && next <= 0xD7)) continue;
            // A marker: step back to its 0xFF.
            if (std::fseek(file, -2, SEEK_CUR) != 0) return scans;
            break;
        }
    }
}
