/*
 * Lists the expected layout and bytes of each symbol and turns pattern matrices back into bytes.
 * LoadZintSymbol finds a dump by the symbol's name; its matrix then goes to DecodeCodewords for a
 * single attempt, or to DecodeLikeTheDriver for a second one with the rows reversed. Both take the
 * matrix by value, so correction and reversal work on a copy, and both run the high-level decoder
 * only after a correction that returned 1.
 */
#include "zint_fixtures.h"

#include <array>

#include "codewords/codewords.h"
#include "support/stage_contracts.h"

namespace {

// The explicit length keeps zero bytes, at which a string built from the pointer alone would end.
// n must match the literal, such as 12 for twelve escapes.
std::string B(const char *s, size_t n) { return std::string(s, n); }

}  // namespace

const std::vector<ZintSymbol> &ZintSymbols() {
    // Built on the first call and shared by reference afterwards. The order matters, as a test
    // picks the second entry by index. The columns are the data columns plus 4, or plus 3 when
    // truncated.
    static const std::vector<ZintSymbol> symbols{
        {"l0_c1_text", 8, 5, 0, 0, "AB12"},
        {"l1_c3_text", 3, 7, 0, 1, "PDF417"},
        {"l2_c4_text", 11, 8, 0, 2, "Hello, World! PDF417 test; 100% <ok> {a|b} ~x"},
        {"l3_c5_digits", 8, 9, 0, 3, "000123456789012345678901234567890123456789012345678901234567899"},
        {"l4_c6_bytes6", 8, 10, 0, 4, B("\x00\x01\x02\xff\x80\x00\x7f\x00\x10\x20\x30\x00", 12)},
        {"l2_c3_bytes7", 6, 7, 0, 2, B("\x00\xe9\x00\xfe\x01\x00\x80", 7)},
        {"l3_c4_mixed", 9, 8, 0, 3, "ab12345678901234CD\x80" "EFgh\xa0ij"},
        {"l2_c6_byteshift", 5, 10, 0, 2, "abcdefghijklmnop\x80qrstuvwxyzabcdef"},
        {"l2_c6_byteshift_after_digits", 8, 10, 0, 2,
         "abcdefghijklmnopqrst1234567890123456ABCDEFGHIJKLMNOPQRS\x80TUVWXYZABCDEFG"},
        {"l5_c3_comp", 27, 6, 1, 5, "Compact PDF417 symbol 2024"},
        {"l7_c12_comp", 24, 15, 1, 7, "Level seven, compact, twelve columns."},
        {"l6_c8_text", 21, 12, 0, 6, "Level six: The quick brown fox jumps over the lazy dog 1234567890."},
        {"l8_c12_mixed", 45, 16, 0, 8, B("Level 8 \x00\x01 98765432109876543210 end", 35)},
        {"l3_c30_text", 3, 34, 0, 3, "Thirty data columns"},
        {"l0_c6_text", 5, 10, 0, 0, "Level zero has no room to correct anything at all."},
        {"l1_c5_digits", 4, 9, 0, 1, "31415926535897932384626433832795028841971"},
    };
    return symbols;
}

ModulePatterns LoadZintSymbol(const ZintSymbol &s) {
    return PatternsFromModules(LoadZintDump(FixturePath("codewords/" + std::string(s.name) + ".txt")));
}

CodewordDecode DecodeCodewords(ModulePatterns m) {
    std::vector<int32_t> seq(kCodewordSequenceSize, 0);
    CodewordDecode r;
    r.status = CorrectCodewords(&m.grid, m.patterns.data(), seq.data());
    if (r.status != 1) return r;
    std::vector<uint8_t> out(kTextBufferSize, 0xAA);
    int32_t length = -1;
    DecodeHighLevel(seq.data(), seq[0], out.data(), &length);
    r.bytes.assign(out.begin(), out.begin() + length);
    return r;
}

CodewordDecode DecodeLikeTheDriver(ModulePatterns m) {
    std::vector<int32_t> seq(kCodewordSequenceSize, 0);
    auto corrected = [&] {
        // Clears what a failed first attempt may have left before the second one uses the same
        // buffer.
        std::fill(seq.begin(), seq.end(), 0);
        if (CorrectCodewords(&m.grid, m.patterns.data(), seq.data()) != 1) return false;
        // The product is the number of data cells: 45 rows of 16 columns hold 45 * 12 = 540, and a
        // truncated symbol of 27 rows and 6 columns holds 27 * 3 = 81.
        return seq[0] <= m.grid.rows * (m.grid.columns - 4 + m.grid.truncated);
    };
    CodewordDecode r;
    // Any failure is reported as -1, whatever status the correction returned.
    r.status = -1;
    bool ok = corrected();
    if (!ok) {
        ReverseRowOrder(&m.grid, m.patterns.data());
        ok = corrected();
    }
    if (!ok) return r;
    r.status = 1;
    std::vector<uint8_t> out(kTextBufferSize, 0xAA);
    int32_t length = -1;
    DecodeHighLevel(seq.data(), seq[0], out.data(), &length);
    r.bytes.assign(out.begin(), out.begin() + length);
    return r;
}
