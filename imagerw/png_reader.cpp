// PNG pictures read through libpng directly, with our own allocation and
// message callbacks: an allocation that fails inside libpng is told apart
// from a damaged file (std::bad_alloc), libpng's errors become the reason and
// its warnings are dropped (nothing goes to stderr), and the picture is built
// without Leptonica.
//
// The picture is laid out as Leptonica lays out a PNG: 16-bit samples keep
// their high byte; a colour table stays one, unless some of its entries are
// transparent (the picture then becomes colour with alpha); grey of 1 bit
// becomes two-level (1 black), grey of 2, 4 or 8 bits stays grey; grey with
// alpha, grey or colour with a transparent colour, and colour become 32-bit
// colour (with alpha where there is one).
//
// libpng reports errors by a long jump out of its calls: the function that
// makes them owns nothing with a destructor, and every block it holds is
// released on both ways out.
#include <leptonica/allheaders.h>
#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "imagerw_internal.h"

namespace {

struct PngState {
    char error[200];
    bool noMemory;
};

void PngError(png_structp png, png_const_charp message) {
    auto *state = static_cast<PngState *>(png_get_error_ptr(png));
    if (state->error[0] == 0) std::snprintf(state->error, sizeof state->error, "%s", message);
    png_longjmp(png, 1);
}

// An allocation that failed is seen by PngAlloc, not from the messages: a
// chunk libpng refuses for its size gives the same words.
void PngWarning(png_structp, png_const_charp) {}

png_voidp PngAlloc(png_structp png, png_alloc_size_t bytes) {
    void *block = std::malloc(bytes ? bytes : 1);
    if (!block) static_cast<PngState *>(png_get_mem_ptr(png))->noMemory = true;
    return block;
}

void PngRelease(png_structp, png_voidp block) { std::free(block); }

// The rows as libpng gives them after the transforms, and what they hold.
struct PngRows {
    png_uint_32 width = 0, height = 0;
    int bitDepth = 0, colourType = 0, channels = 0;
    size_t rowBytes = 0;
    unsigned char *bytes = nullptr;  // height rows of rowBytes, malloc'd
    int tableSize = 0;
    Colour table[256];
};

// Reads the whole picture into rows (the caller frees rows->bytes). false
// with the state's error set when libpng refused it or ran out of memory.
bool ReadRows(std::FILE *file, PngState *state, PngRows *rows) {
    png_structp png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, state, &PngError, &PngWarning, state,
                                               &PngAlloc, &PngRelease);
    if (!png) {
        state->noMemory = true;
        return false;
    }
    png_infop info = png_create_info_struct(png);
    // Set after setjmp and read after the long jump: volatile.
    unsigned char **volatile pointers = nullptr;
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        state->noMemory = true;
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        std::free(pointers);
        std::free(rows->bytes);
        rows->bytes = nullptr;
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    // No chunk of text, colour profile or other ancillary kind is kept.
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, 0);
    png_init_io(png, file);
    png_read_info(png, info);
    png_uint_32 width = 0, height = 0;
    int bitDepth = 0, colourType = 0, interlace = 0;
    png_get_IHDR(png, info, &width, &height, &bitDepth, &colourType, &interlace, nullptr, nullptr);
    if (static_cast<uint64_t>(width) * height > PagePixelLimit()) png_error(png, "the page has too many pixels");
    const bool transparency = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    if (bitDepth == 16) png_set_strip_16(png);
    if (colourType == PNG_COLOR_TYPE_PALETTE) {
        if (transparency) {
            png_set_palette_to_rgb(png);
            png_set_tRNS_to_alpha(png);
        }
    } else if (colourType == PNG_COLOR_TYPE_GRAY || colourType == PNG_COLOR_TYPE_GRAY_ALPHA) {
        if (colourType == PNG_COLOR_TYPE_GRAY_ALPHA || transparency) {
            if (bitDepth < 8) png_set_expand_gray_1_2_4_to_8(png);
            if (transparency) png_set_tRNS_to_alpha(png);
            png_set_gray_to_rgb(png);
        }
    } else if (transparency) {
        png_set_tRNS_to_alpha(png);
    }
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    rows->width = width;
    rows->height = height;
    rows->bitDepth = png_get_bit_depth(png, info);
    rows->colourType = png_get_color_type(png, info);
    rows->channels = png_get_channels(png, info);
    rows->rowBytes = png_get_rowbytes(png, info);
    if (rows->colourType == PNG_COLOR_TYPE_PALETTE) {
        png_colorp palette = nullptr;
        int count = 0;
        if (!png_get_PLTE(png, info, &palette, &count) || count <= 0) png_error(png, "a colour table is missing");
        rows->tableSize = count > 256 ? 256 : count;
        for (int i = 0; i < rows->tableSize; ++i) {
            rows->table[i] = Colour{palette[i].red, palette[i].green, palette[i].blue, 255};
        }
    }
    if (rows->rowBytes == 0 || height == 0 || rows->rowBytes > SIZE_MAX / height) png_error(png, "the picture has no size");
    rows->bytes = static_cast<unsigned char *>(std::malloc(rows->rowBytes * height));
    pointers = static_cast<unsigned char **>(std::malloc(sizeof(unsigned char *) * height));
    if (!rows->bytes || !pointers) {
        state->noMemory = true;
        png_error(png, "Out of memory");
    }
    for (png_uint_32 y = 0; y < height; ++y) pointers[y] = rows->bytes + rows->rowBytes * y;
    png_read_image(png, pointers);
    png_read_end(png, nullptr);
    std::free(pointers);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

// Frees the rows however the conversion ends.
struct RowsOwner {
    PngRows *rows;
    ~RowsOwner() { std::free(rows->bytes); }
};

}  // namespace

bool ReadPng(std::FILE *file, OwnPicture *picture, std::string *reason) {
    std::rewind(file);
    PngState state{};
    PngRows rows;
    RowsOwner owner{&rows};
    if (!ReadRows(file, &state, &rows)) {
        if (state.noMemory) throw std::bad_alloc();
        *reason = std::string("the PNG cannot be decoded") + (state.error[0] ? ": " : "") + state.error;
        return false;
    }
    const uint32_t width = rows.width, height = rows.height;
    if (rows.colourType == PNG_COLOR_TYPE_PALETTE || rows.colourType == PNG_COLOR_TYPE_GRAY) {
        // Packed samples of 1, 2, 4 or 8 bits: the bytes in order.
        const int bits = rows.bitDepth;
        picture->Create(width, height, bits);
        const bool twoLevelGrey = rows.colourType == PNG_COLOR_TYPE_GRAY && bits == 1;
        const size_t bytes = (static_cast<size_t>(width) * bits + 7) / 8;
        for (uint32_t y = 0; y < height; ++y) {
            const unsigned char *in = rows.bytes + rows.rowBytes * y;
            uint32_t *line = picture->Line(y);
            for (size_t k = 0; k < bytes; ++k) {
                SET_DATA_BYTE(line, k, twoLevelGrey ? static_cast<unsigned char>(~in[k]) : in[k]);
            }
        }
        if (rows.colourType == PNG_COLOR_TYPE_PALETTE) {
            picture->hasTable = true;
            picture->table.assign(rows.table, rows.table + rows.tableSize);
        }
        return true;
    }
    // Colour, with alpha when there are four channels.
    picture->Create(width, height, 32);
    picture->alpha = rows.channels == 4;
    for (uint32_t y = 0; y < height; ++y) {
        const unsigned char *in = rows.bytes + rows.rowBytes * y;
        uint32_t *line = picture->Line(y);
        for (uint32_t x = 0; x < width; ++x, in += rows.channels) {
            const uint32_t a = rows.channels == 4 ? in[3] : 255;
            line[x] = static_cast<uint32_t>(in[0]) << L_RED_SHIFT | static_cast<uint32_t>(in[1]) << L_GREEN_SHIFT |
                      static_cast<uint32_t>(in[2]) << L_BLUE_SHIFT | a << L_ALPHA_SHIFT;
        }
    }
    return true;
}
