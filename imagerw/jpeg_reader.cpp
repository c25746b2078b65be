// JPEG pictures read through libjpeg directly, with our own error manager:
// memory that runs out inside libjpeg (its "out of memory" error) is told
// apart from a damaged file (std::bad_alloc), its errors become the reason
// and its warnings are dropped (nothing goes to stderr), except that data
// ending before the picture does (a file cut short) makes the page one that
// is not read. The
// picture is built without Leptonica, laid out as Leptonica lays out a JPEG:
// one component is grey, three are colour, four are CMYK turned into colour
// (inverted where an Adobe marker says so, as Photoshop writes them).
//
// libjpeg reports errors by a long jump out of its calls: the function that
// makes them owns nothing with a destructor, and every block it holds is
// released on both ways out.
#include <leptonica/allheaders.h>
// jpeglib.h needs the size types first.
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <jerror.h>
#include <jpeglib.h>

#include <cerrno>
#include <csetjmp>
#include <new>
#include <string>

#include "imagerw_internal.h"

namespace {

struct JpegErrors {
    jpeg_error_mgr manager;  // first: libjpeg hands back a pointer to it
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
    bool noMemory;
    bool cutShort;  // the data ended before the picture did
};

void JpegErrorExit(j_common_ptr info) {
    auto *errors = reinterpret_cast<JpegErrors *>(info->err);
    // libjpeg gives this error for a request beyond its limits too: only a
    // malloc that failed (errno ENOMEM, cleared before the read) is memory.
    if (errors->manager.msg_code == JERR_OUT_OF_MEMORY && errno == ENOMEM) errors->noMemory = true;
    errors->manager.format_message(info, errors->message);
    std::longjmp(errors->jump, 1);
}

void JpegOutputMessage(j_common_ptr) {}

// Warnings are dropped, but the picture's data ending early (the rest is
// then made up) is noted: such a page is not read.
void JpegEmitMessage(j_common_ptr info, int level) {
    auto *errors = reinterpret_cast<JpegErrors *>(info->err);
    const int code = errors->manager.msg_code;
    if (level < 0 && (code == JWRN_JPEG_EOF || code == JWRN_HIT_MARKER)) errors->cutShort = true;
}

void SetUp(jpeg_decompress_struct *info, JpegErrors *errors) {
    std::memset(info, 0, sizeof *info);
    info->err = jpeg_std_error(&errors->manager);
    errors->manager.error_exit = &JpegErrorExit;
    errors->manager.output_message = &JpegOutputMessage;
    errors->manager.emit_message = &JpegEmitMessage;
}

struct JpegRows {
    uint32_t width = 0, height = 0;
    int components = 0;
    bool adobe = false;
    size_t rowBytes = 0;
    unsigned char *bytes = nullptr;  // malloc'd
};

bool ReadRows(std::FILE *file, JpegErrors *errors, JpegRows *rows) {
    jpeg_decompress_struct info;
    SetUp(&info, errors);
    errno = 0;
    if (setjmp(errors->jump)) {
        std::free(rows->bytes);
        rows->bytes = nullptr;
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_stdio_src(&info, file);
    jpeg_read_header(&info, TRUE);
    if (static_cast<uint64_t>(info.image_width) * info.image_height > PagePixelLimit()) {
        std::snprintf(errors->message, sizeof errors->message, "the page has too many pixels");
        std::longjmp(errors->jump, 1);
    }
    jpeg_start_decompress(&info);
    const int components = info.output_components;
    if (components != 1 && components != 3 && components != 4) {
        std::snprintf(errors->message, sizeof errors->message, "a JPEG of %d components", components);
        std::longjmp(errors->jump, 1);
    }
    rows->width = info.output_width;
    rows->height = info.output_height;
    rows->components = components;
    rows->adobe = info.saw_Adobe_marker;
    rows->rowBytes = static_cast<size_t>(info.output_width) * components;
    if (rows->rowBytes == 0 || rows->height == 0 || rows->rowBytes > SIZE_MAX / rows->height) {
        std::snprintf(errors->message, sizeof errors->message, "the picture has no size");
        std::longjmp(errors->jump, 1);
    }
    rows->bytes = static_cast<unsigned char *>(std::malloc(rows->rowBytes * rows->height));
    if (!rows->bytes) {
        errors->noMemory = true;
        std::longjmp(errors->jump, 1);
    }
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = rows->bytes + rows->rowBytes * info.output_scanline;
        if (jpeg_read_scanlines(&info, &row, 1) != 1) {
            errors->cutShort = true;
            break;
        }
    }
    if (!errors->cutShort) jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    if (errors->cutShort) {
        std::free(rows->bytes);
        rows->bytes = nullptr;
        std::snprintf(errors->message, sizeof errors->message, "the picture's data ends early");
        return false;
    }
    return true;
}

bool ReadSize(std::FILE *file, JpegErrors *errors, uint32_t *width, uint32_t *height) {
    jpeg_decompress_struct info;
    SetUp(&info, errors);
    errno = 0;
    if (setjmp(errors->jump)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_stdio_src(&info, file);
    jpeg_read_header(&info, TRUE);
    *width = info.image_width;
    *height = info.image_height;
    jpeg_destroy_decompress(&info);
    return true;
}

struct RowsOwner {
    JpegRows *rows;
    ~RowsOwner() { std::free(rows->bytes); }
};

}  // namespace

bool ReadJpegSize(std::FILE *file, uint32_t *width, uint32_t *height) {
    std::rewind(file);
    JpegErrors errors{};
    const bool read = ReadSize(file, &errors, width, height);
    std::rewind(file);
    if (errors.noMemory) throw std::bad_alloc();
    return read && *width > 0 && *height > 0;
}

bool ReadJpeg(std::FILE *file, OwnPicture *picture, std::string *reason) {
    std::rewind(file);
    JpegErrors errors{};
    JpegRows rows;
    RowsOwner owner{&rows};
    if (!ReadRows(file, &errors, &rows)) {
        if (errors.noMemory) throw std::bad_alloc();
        *reason = std::string("the JPEG cannot be decoded") + (errors.message[0] ? ": " : "") + errors.message;
        return false;
    }
    const uint32_t width = rows.width, height = rows.height;
    if (rows.components == 1) {
        picture->Create(width, height, 8);
        for (uint32_t y = 0; y < height; ++y) {
            const unsigned char *in = rows.bytes + rows.rowBytes * y;
            uint32_t *line = picture->Line(y);
            for (uint32_t x = 0; x < width; ++x) SET_DATA_BYTE(line, x, in[x]);
        }
        return true;
    }
    picture->Create(width, height, 32);
    for (uint32_t y = 0; y < height; ++y) {
        const unsigned char *in = rows.bytes + rows.rowBytes * y;
        uint32_t *line = picture->Line(y);
        for (uint32_t x = 0; x < width; ++x, in += rows.components) {
            uint32_t r = in[0], g = in[1], b = in[2];
            if (rows.components == 4) {
                const uint32_t black = in[3];
                if (rows.adobe) {
                    r = black * in[0] / 255;
                    g = black * in[1] / 255;
                    b = black * in[2] / 255;
                } else {
                    r = black * (255 - in[0]) / 255;
                    g = black * (255 - in[1]) / 255;
                    b = black * (255 - in[2]) / 255;
                }
            }
            line[x] = r << L_RED_SHIFT | g << L_GREEN_SHIFT | b << L_BLUE_SHIFT;
        }
    }
    return true;
}
