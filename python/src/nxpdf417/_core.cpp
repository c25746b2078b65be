// The compiled part of the nxpdf417 package: hands a picture's pixels (a
// buffer of uint8 with any strides) or a file name to the decoder with the
// interpreter lock released, and gives back each symbol as a dict. Errors
// come back as a value (kind, message, errno) beside the symbols decoded
// before, so that the Python side raises the exception that fits and
// attaches those symbols to it.
//
// Grey pixels whose columns are adjacent go to NxPDF417DecodeGray as they
// are (any row stride, also negative); other grey views are copied into
// plain rows, and RGB or RGBA pixels are turned into grey (the plain mean
// of the three components, alpha laid on white) while the lock is released.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstdint>
#include <string>
#include <vector>

#include "NxPDF417Decode.hpp"

namespace py = pybind11;

namespace {

// Holds plain C++ data and no Python object, so it can be filled while the interpreter lock is
// released. When failed is true, symbols may still hold results, and Result hands over both.
struct Outcome {
    std::vector<nxpdf417::Symbol> symbols;
    bool failed = false;
    std::string kind, message;
    int errorNumber = 0;
};

// These strings become the first item of the error tuple built in Result, so renaming one changes
// what the Python side receives. The switch has no default, which lets a compiler with warnings on
// point out a kind that was added without a name.
const char *KindName(nxpdf417::Error::Kind kind) {
    switch (kind) {
    case nxpdf417::Error::Kind::Argument: return "argument";
    case nxpdf417::Error::Kind::File: return "file";
    case nxpdf417::Error::Kind::NotPicture: return "not_picture";
    case nxpdf417::Error::Kind::Page: return "page";
    case nxpdf417::Error::Kind::Memory: return "memory";
    }
    // Reached only by a value outside the kinds above.
    return "argument";
}

// Calls decode and turns its failures into an Outcome. Both callers run it without the interpreter
// lock, so nothing in here, the handlers included, may touch a Python object. Exceptions of other
// types pass through; unwinding then takes the lock back before pybind11 translates them.
template <typename Decode>
Outcome Run(Decode decode) {
    Outcome outcome;
    try {
        outcome.symbols = decode();
    } catch (const nxpdf417::Error &e) {
        outcome.failed = true;
        outcome.kind = KindName(e.kind());
        outcome.message = e.what();
        outcome.errorNumber = e.errorNumber();
        // The assignment in the try block never happened when decode threw, so the symbols found
        // before the error can only come from the exception.
        outcome.symbols = e.symbols();
    } catch (const std::bad_alloc &) {
        // Here no partial symbols exist, and errorNumber stays 0.
        outcome.failed = true;
        outcome.kind = "memory";
        outcome.message = "not enough memory to decode";
    }
    return outcome;
}

// The explicit size keeps zero bytes inside the data; a plain C string would end at the first one.
py::bytes Bytes(const std::string &s) { return py::bytes(s.data(), s.size()); }

// Every key is present in the dict, with None for a field the symbol did not carry, so an absent
// segment_count differs from a count of 0.
py::object MacroDict(const nxpdf417::Macro &m) {
    py::dict d;
    // The value is an ordinary argument, so it is built before the bit is tested, even for a field
    // that is then given as None.
    auto opt = [&](uint32_t bit, py::object value) { return m.Has(bit) ? value : py::object(py::none()); };
    d["segment_index"] = opt(NXPDF417_MACRO_SEGMENT_INDEX, py::int_(m.segmentIndex));
    d["file_id"] = opt(NXPDF417_MACRO_FILE_ID, py::str(m.fileId));
    d["segment_count"] = opt(NXPDF417_MACRO_SEGMENT_COUNT, py::int_(m.segmentCount));
    // Has no presence bit: it is True or False, never None.
    d["last_segment"] = py::bool_(m.lastSegment);
    // Latin-1 maps each of the 256 byte values to a character, so no byte content can make this
    // fail, as UTF-8 could. The call returns a new reference, which reinterpret_steal takes over;
    // borrowing it would leak the string.
    d["file_name"] = opt(NXPDF417_MACRO_FILE_NAME, py::reinterpret_steal<py::object>(PyUnicode_DecodeLatin1(
                                                        m.fileName.data(), Py_ssize_t(m.fileName.size()), nullptr)));
    d["time_stamp"] = opt(NXPDF417_MACRO_TIME_STAMP, py::int_(m.timeStamp));
    d["sender"] = opt(NXPDF417_MACRO_SENDER, py::reinterpret_steal<py::object>(PyUnicode_DecodeLatin1(
                                                 m.sender.data(), Py_ssize_t(m.sender.size()), nullptr)));
    d["addressee"] = opt(NXPDF417_MACRO_ADDRESSEE, py::reinterpret_steal<py::object>(PyUnicode_DecodeLatin1(
                                                       m.addressee.data(), Py_ssize_t(m.addressee.size()), nullptr)));
    d["file_size"] = opt(NXPDF417_MACRO_FILE_SIZE, py::int_(m.fileSize));
    d["checksum"] = opt(NXPDF417_MACRO_CHECKSUM, py::int_(m.checksum));
    return d;
}

py::dict SymbolDict(const nxpdf417::Symbol &s) {
    py::dict d;
    d["bytes"] = Bytes(s.bytes);
    // None says that there is no text, which is different from an empty string; the raw bytes are
    // given in either case.
    d["text"] = s.text ? py::object(py::str(*s.text)) : py::object(py::none());
    py::list corners;
    for (const auto &p : s.corners) corners.append(py::make_tuple(p.x, p.y));
    d["corners"] = py::tuple(corners);
    d["page"] = s.page;
    d["rows"] = s.rows;
    d["columns"] = s.columns;
    d["ec_level"] = s.ecLevel;
    d["compact"] = s.compact;
    d["errors_corrected"] = s.errorsCorrected;
    d["erasures_corrected"] = s.erasuresCorrected;
    d["orientation"] = s.orientation;
    d["module_width"] = static_cast<double>(s.moduleWidth);
    d["reader_init"] = s.readerInit;
    // None means no macro block at all, while a block with few fields gives a dict with None
    // values.
    d["macro"] = s.macro ? MacroDict(*s.macro) : py::object(py::none());
    py::list eci;
    for (const auto &e : s.eci) eci.append(py::make_tuple(e.eci, e.offset));
    d["eci"] = eci;
    return d;
}

// Creates Python objects, so it must run with the interpreter lock held: both callers use it after
// their unlocked block has closed.
py::tuple Result(const Outcome &o) {
    py::list symbols;
    for (const auto &s : o.symbols) symbols.append(SymbolDict(s));
    py::object error = py::none();
    if (o.failed) error = py::make_tuple(o.kind, o.message, o.errorNumber);
    return py::make_tuple(symbols, error);
}

// Grey samples of a 2-D (grey) or 3-D (RGB, RGBA) view, plain rows.
std::vector<uint8_t> GreyCopy(const uint8_t *base, py::ssize_t height, py::ssize_t width, py::ssize_t channels,
                              py::ssize_t rowStride, py::ssize_t columnStride, py::ssize_t channelStride) {
    // The sides are widened before multiplying, so two large 32-bit sides do not overflow a 64-bit
    // size. A side of 0 gives an empty vector and the loops write nothing.
    std::vector<uint8_t> grey(static_cast<size_t>(width) * static_cast<size_t>(height));
    uint8_t *out = grey.data();
    for (py::ssize_t y = 0; y < height; ++y) {
        // The offset is signed: with a negative stride, base is the first row shown and later rows
        // lie at lower addresses.
        const uint8_t *row = base + y * rowStride;
        if (channels == 1) {
            for (py::ssize_t x = 0; x < width; ++x) *out++ = row[x * columnStride];
            continue;
        }
        for (py::ssize_t x = 0; x < width; ++x) {
            const uint8_t *p = row + x * columnStride;
            // The division rounds down: 10, 20 and 31 add up to 61 and give 20.
            const unsigned mean = (unsigned{p[0]} + p[channelStride] + p[2 * channelStride]) / 3;
            if (channels == 4) {
                // Adding 127 rounds the division by 255 to the nearest value. Mean 100 with alpha
                // 128 gives (12800 + 32385 + 127) / 255 = 177; alpha 0 gives 255 and alpha 255
                // gives the mean unchanged.
                const unsigned alpha = p[3 * channelStride];
                *out++ = static_cast<uint8_t>((mean * alpha + 255u * (255u - alpha) + 127u) / 255u);
            } else {
                *out++ = static_cast<uint8_t>(mean);
            }
        }
    }
    return grey;
}

py::tuple DecodePixels(const py::buffer &image, py::object rect, uint32_t maxCount) {
    // info keeps the buffer exported, so base stays valid during the decode. It is declared
    // outside the unlocked block because releasing a buffer needs the lock.
    const py::buffer_info info = image.request();
    if (info.itemsize != 1 || (info.format != "B" && info.format != "=B" && info.format != "<B" && info.format != "c")) {
        throw py::type_error("pixels of format '" + info.format + "': accepted uint8 ('B')");
    }
    // A 3-D view with one channel also gives 1 here, but the next check refuses it; grey has to
    // come as 2-D.
    const py::ssize_t channels = info.ndim == 3 ? info.shape[2] : 1;
    if ((info.ndim != 2 && info.ndim != 3) || (info.ndim == 3 && channels != 3 && channels != 4)) {
        throw py::value_error("pixels of " + std::to_string(info.ndim) +
                              " dimensions: accepted (height, width), (height, width, 3) or (height, width, 4)");
    }
    const py::ssize_t height = info.shape[0], width = info.shape[1];
    // Keeps the int32_t casts of both sides below from losing bits.
    if (height > INT32_MAX || width > INT32_MAX) throw py::value_error("the picture is too large");
    nxpdf417::DecodeOptions options;
    options.maxCount = maxCount;
    if (!rect.is_none()) {
        // Throws for a negative number or one above 32 bits, so this conversion has to stay before
        // the lock is released.
        const auto r = rect.cast<std::vector<uint32_t>>();
        if (r.size() != 4) throw py::value_error("rect needs four values");
        options.rect = nxpdf417::Rect{r[0], r[1], r[2], r[3]};
    }
    const auto *base = static_cast<const uint8_t *>(info.ptr);
    const py::ssize_t rowStride = info.strides[0], columnStride = info.strides[1];
    const py::ssize_t channelStride = info.ndim == 3 ? info.strides[2] : 0;
    Outcome outcome;
    {
        py::gil_scoped_release unlocked;
        outcome = Run([&] {
            // Rows must not overlap and the stride must fit 32 bits. At width 640, a flipped
            // picture with row stride -640 is read in place; every second column (column stride 2)
            // or one row repeated (row stride 0) is copied. The lower bound is tested before
            // -rowStride is formed, so the negation cannot overflow.
            const bool inPlace = channels == 1 && columnStride == 1 && rowStride <= INT32_MAX &&
                                 rowStride >= -py::ssize_t{INT32_MAX} && (rowStride >= width || -rowStride >= width);
            if (inPlace) {
                return nxpdf417::Decode(nxpdf417::GrayView{base, int32_t(width), int32_t(height), int32_t(rowStride)},
                                        options);
            }
            // Copying inside the lambda lets Run report a failed allocation as a "memory" error.
            // The vector lives until Decode has returned.
            const std::vector<uint8_t> grey =
                GreyCopy(base, height, width, channels, rowStride, columnStride, channelStride);
            return nxpdf417::Decode(nxpdf417::GrayView{grey.data(), int32_t(width), int32_t(height), int32_t(width)},
                                    options);
        });
    }
    return Result(outcome);
}

py::tuple DecodeFile(const std::string &path, uint32_t maxCount) {
    Outcome outcome;
    {
        py::gil_scoped_release unlocked;
        // path is already a C++ string, so no Python object is read without the lock.
        outcome = Run([&] { return nxpdf417::DecodeFile(path, maxCount); });
    }
    return Result(outcome);
}

// Takes the (number, offset) pairs in the order SymbolDict writes them under "eci", so that list
// can be passed back as it is. The lock stays held here.
py::object ToText(const py::bytes &data, const std::vector<std::pair<uint32_t, size_t>> &marks) {
    std::vector<nxpdf417::Eci> eci;
    for (const auto &[number, offset] : marks) eci.push_back(nxpdf417::Eci{number, offset});
    const auto text = nxpdf417::ToUtf8(std::string(data), eci);
    return text ? py::object(py::str(*text)) : py::object(py::none());
}

}  // namespace

// The name _core has to match the name of the built extension module, or the import does not find
// its init function.
PYBIND11_MODULE(_core, m) {
    m.doc() = "The compiled part of nxpdf417; use the functions of nxpdf417 itself.";
    m.def("decode_pixels", &DecodePixels, py::arg("image"), py::arg("rect"), py::arg("max_count"),
          "Decodes a 2-D grey or 3-D RGB/RGBA uint8 buffer; returns (symbol dicts, error or None).");
    m.def("decode_file", &DecodeFile, py::arg("path"), py::arg("max_count"),
          "Decodes every page of a file; returns (symbol dicts, error or None).");
    m.def("to_text", &ToText, py::arg("data"), py::arg("eci"),
          "The bytes as UTF-8 text by their ECI designators, or None when some byte does not convert.");
    m.attr("MAX_RESULTS") = NXPDF417_MAX_RESULTS;
}
