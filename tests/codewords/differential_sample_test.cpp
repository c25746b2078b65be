// A fixed sample of random codeword streams drawn as symbols and decoded
// by NxPDF417Decode and by zxing-cpp (the long run is the program
// high_level_differential in bench/codewords). Every symbol drawn is read by
// ours with the bytes of its stream; where zxing-cpp reads other bytes, the
// stream holds one of the features that the two readers take differently
// (each listed with our bytes in the table of high_level_streams_test.cpp).
#include <gtest/gtest.h>

#include <ZXing/DecodeHints.h>
#include <ZXing/ReadBarcode.h>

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

}  // namespace

TEST(HighLevelDifferential, FixedSeedSampleAgreesWithZxingOrHasAKnownCause) {
    NxPDF417SetMessageHandler(&Drop, nullptr);
    std::mt19937 rng(20);
    int identical = 0, explained = 0;
    for (int n = 0; n < 300; ++n) {
        CodewordStream stream = RandomStream(rng, 100);
        const int columns = std::uniform_int_distribution<int>(2, 6)(rng);
        const int level = std::uniform_int_distribution<int>(2, 3)(rng);
        const TestPlane plane = DrawStream(stream, columns, level, 2);
        bool oursFound = false, theirsFound = false;
        const std::string ours = DecodeOurs(plane, &oursFound);
        const std::string theirs = DecodeZxing(plane, &theirsFound);
        const std::string what = "stream " + std::to_string(n) + ": " + CodewordsText(stream.data);
        // Ours reads every clean symbol, with the bytes of its codewords.
        EXPECT_TRUE(oursFound || DecodeStreamBytes(stream).empty()) << what;
        EXPECT_EQ(Escaped(ours), Escaped(DecodeStreamBytes(stream))) << what;
        if (!theirsFound) continue;
        if (ours == theirs) {
            ++identical;
        } else {
            ++explained;
            // The causes found by the long run, each in the table of
            // high_level_streams_test.cpp.
            constexpr uint32_t kKnownCauses = kShiftToNoCharacter | kShiftBeforeByteShift | kEciInsideByteGroup;
            EXPECT_NE(stream.features & kKnownCauses, 0u)
                << what << "\n ours  " << Escaped(ours) << "\n zxing " << Escaped(theirs);
        }
    }
    EXPECT_GT(identical, 150);
    std::printf("300 streams: %d identical, %d differ by a known cause\n", identical, explained);
}
