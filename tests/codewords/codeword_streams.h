// Random codeword streams for comparing the high-level decode with another
// reader, and their drawing as symbols.
//
// A stream is a symbol's data codewords: runs of text (every sub-mode, every
// latch and shift, odd runs padded with 29 or another value, shifts at the
// end of a run, now and then a codeword 903..920 inside the run), byte runs
// (901 and 924; whole six-byte groups, tails, and runs of arbitrary
// codewords), numeric runs (902; short and long groups), byte shifts (913),
// mode codewords anywhere and back to back, and the control codewords (921,
// ECI 925..927, a Macro PDF417 control block from 928, stray 922/923). The
// generator marks what it wrote that readers may take differently, so that a
// difference can be put down to its cause.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "support/test_images.h"

// Features of a stream that readers may take differently.
enum StreamFeature : uint32_t {
    kShiftToNoCharacter = 1u << 0,    // Alpha Shift followed by 27, 28 or 29
    kReservedInText = 1u << 1,        // a codeword 903..912, 914..920 inside a text run
    kByteShiftAbove255 = 1u << 2,     // 913 followed by a codeword above 255
    kByteRunOfArbitrary = 1u << 3,    // a 901/924 run of codewords not made from bytes
    kWholeGroupsBy901 = 1u << 4,      // 901 followed by a multiple of 5 codewords
    kReaderInitLate = 1u << 5,        // 921 not right after the length descriptor
    kEci = 1u << 6,                   // an ECI designator
    kMacroBlock = 1u << 7,            // a Macro PDF417 control block
    kStrayMacroCodeword = 1u << 8,    // 922 or 923 outside a control block
    kNumericArbitrary = 1u << 9,      // a numeric group not made from "1" + digits
    kModeAtEnd = 1u << 10,            // 913 or 924 at the end of the data
    kByteRun924Partial = 1u << 11,    // a 924 run whose length is no multiple of 5
    kShiftBeforeByteShift = 1u << 12, // a text run ending in a shift right before 913 or an ECI
    kEmptyRun = 1u << 13,             // a mode codeword right after another
    kByteShiftOutsideText = 1u << 14, // 913 after a byte or numeric run
    kEciInsideByteGroup = 1u << 15,   // an ECI inside a byte run, not after whole groups of 5
    kFeatureCount = 16
};
const char *FeatureName(uint32_t bit);

struct CodewordStream {
    std::vector<int32_t> data;  // data[0] is the length descriptor
    uint32_t features = 0;
    std::vector<int32_t> correction;  // set when drawn
};

// A stream of at most maxData data codewords (the length descriptor
// included), padded to exactly that many with 900 when the symbol needs it.
// Features in avoid are not written (as far as the generator controls them:
// kShiftToNoCharacter and kShiftBeforeByteShift).
CodewordStream RandomStream(std::mt19937 &rng, int maxData, uint32_t avoid = 0);

// The stream drawn as a full symbol of the given data columns and
// error-correction level (the rows as needed, the data padded with 900 and
// the length descriptor set): each module moduleWidth pixels, each row
// 3 * moduleWidth high, with a quiet zone. Fills data[0] and the padding.
TestPlane DrawStream(CodewordStream &stream, int dataColumns, int ecLevel, int moduleWidth);

// Our bytes of a drawn symbol through NxPDF417Decode; found is false when
// nothing was decoded.
std::string DecodeOurs(const TestPlane &plane, bool *found);

// Our bytes of the stream straight from its codewords (and the correction
// codewords after them, which a byte group cut off by the data end reads).
std::string DecodeStreamBytes(const CodewordStream &stream);

// Bytes as text for messages: printable ASCII as it is, others as \xHH.
std::string Escaped(const std::string &bytes);
std::string CodewordsText(const std::vector<int32_t> &cw);
