// The whole high-level decode compared with zxing-cpp: random codeword
// streams (every text sub-mode, latch and shift, byte and numeric runs, byte
// shifts, mode codewords back to back, ECI, reader initialisation, Macro
// PDF417 blocks) are drawn as symbols, and each symbol is decoded by
// NxPDF417Decode and by zxing-cpp. Differences are put down to the features
// of the stream that readers take differently; a difference in a stream
// without such a feature is unexplained and printed in full. A program, not
// a test.
//
//   high_level_differential [COUNT [START]]     (default 100000 streams, random start 1)
//   environment: SHOW=N examples of each class (2), FOCUS=TEXT only classes
//   naming TEXT, AVOID=1 streams without the known causes of a difference.
#include <ZXing/DecodeHints.h>
#include <ZXing/ReadBarcode.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>

#include "NxPDF417Decode.h"
#include "codeword_streams.h"

namespace {

void Drop(const char *, void *) {}

std::string DecodeZxing(const TestPlane &plane, bool *found) {
    ZXing::ImageView view(plane.samples.data(), plane.width, plane.height, ZXing::ImageFormat::Lum);
    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::PDF417);
    const ZXing::Result r = ZXing::ReadBarcode(view, hints);
    *found = r.isValid();
    return *found ? std::string(r.bytes().begin(), r.bytes().end()) : std::string();
}

// The features of a stream, named.
std::string FeaturesOf(uint32_t features) {
    if (features == 0) return "no feature";
    std::string name;
    for (uint32_t i = 0; i < kFeatureCount; ++i) {
        if ((features & (1u << i)) == 0) continue;
        if (!name.empty()) name += " + ";
        name += FeatureName(1u << i);
    }
    return name;
}

// The cause of a difference in bytes: the features known to make the two
// readers differ, in this order; anything else is unexplained.
std::string CauseOf(uint32_t features) {
    if (features & kShiftToNoCharacter) return "Alpha Shift then 27, 28 or 29 (not decided by the standard)";
    if (features & kShiftBeforeByteShift)
        return "text ending in a shift before an ECI (not decided by the standard)";
    if (features & kEciInsideByteGroup)
        return "ECI inside a byte run after a part group (not decided by the standard)";
    return "unexplained: " + FeaturesOf(features);
}

}  // namespace

int main(int argc, char **argv) {
    const long count = argc > 1 ? std::atol(argv[1]) : 100000;
    const unsigned randomStart = argc > 2 ? static_cast<unsigned>(std::atol(argv[2])) : 1;
    // SHOW=N prints N examples of each class (default 2); FOCUS=TEXT only
    // those of the classes whose name holds TEXT.
    const int show = std::getenv("SHOW") ? std::atoi(std::getenv("SHOW")) : 2;
    const std::string focus = std::getenv("FOCUS") ? std::getenv("FOCUS") : "";
    // AVOID=1: streams without the features known to make a difference, to
    // show that nothing else does.
    const uint32_t avoid = std::getenv("AVOID") ? kShiftToNoCharacter | kShiftBeforeByteShift : 0;
    NxPDF417SetMessageHandler(&Drop, nullptr);
    std::mt19937 rng(randomStart);
    long identical = 0, oursOnly = 0, theirsOnly = 0, neither = 0, faults = 0;
    std::map<std::string, long> classes;
    std::map<std::string, int> shown;
    const auto start = std::chrono::steady_clock::now();
    for (long n = 0; n < count; ++n) {
        CodewordStream stream = RandomStream(rng, 100, avoid);
        const int columns = std::uniform_int_distribution<int>(2, 6)(rng);
        const int level = std::uniform_int_distribution<int>(2, 3)(rng);
        const TestPlane plane = DrawStream(stream, columns, level, 2);
        bool oursFound = false, theirsFound = false;
        const std::string ours = DecodeOurs(plane, &oursFound);
        const std::string theirs = DecodeZxing(plane, &theirsFound);
        std::string what;
        // Every symbol is drawn clean: ours must read it, with the bytes of
        // its codewords, unless it holds no data bytes (then it makes no
        // entry).
        const std::string drawn = DecodeStreamBytes(stream);
        if ((oursFound ? ours : std::string()) != drawn || (!oursFound && !drawn.empty())) {
            ++faults;
            what = "FAULT: ours did not read the bytes drawn";
        } else if (oursFound && theirsFound) {
            if (ours == theirs) {
                ++identical;
                continue;
            }
            what = CauseOf(stream.features);
        } else if (!oursFound && !theirsFound) {
            ++neither;
            what = "read by neither (no data bytes)";
        } else if (oursFound) {
            ++oursOnly;
            what = "read by ours only: " + FeaturesOf(stream.features);
        } else {
            ++theirsOnly;
            what = "read by zxing-cpp only (no data bytes): " + FeaturesOf(stream.features);
        }
        ++classes[what];
        if (what.find(focus) != std::string::npos && shown[what]++ < show) {
            std::printf("-- %s\n   codewords %s\n   ours   %s\n   zxing  %s\n", what.c_str(),
                        CodewordsText(stream.data).c_str(), oursFound ? Escaped(ours).c_str() : "(none)",
                        theirsFound ? Escaped(theirs).c_str() : "(none)");
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    long differences = 0;
    for (const auto &c : classes)
        if (c.first.rfind("read by", 0) != 0 && c.first.rfind("FAULT", 0) != 0) differences += c.second;
    std::printf("\n%ld streams (random start %u) in %.0f s: %ld identical, %ld with other bytes, %ld read by ours only, "
                "%ld by zxing-cpp only, %ld by neither; %ld faults of ours\n",
                count, randomStart, seconds, identical, differences, oursOnly, theirsOnly, neither, faults);
    for (const auto &c : classes) std::printf("%8ld  %s\n", c.second, c.first.c_str());
    return faults == 0 ? 0 : 1;
}
