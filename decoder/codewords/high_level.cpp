// High-level decoding: the data codewords cw[1..L-1] of a corrected symbol
// become bytes by the three compaction modes and the byte shift.
//
// The sequence falls into runs, each ending before the next mode codeword
// (900 text, 901 and 924 byte, 902 numeric, 913 one shifted byte), before a
// control codeword, or at the end of the data. Control codewords are not
// data: 921 flags a reader initialisation symbol, 925, 926 and 927 designate
// an ECI (recorded with the byte offset where it applies; the data then goes
// on in the compaction mode it was in), and 928 begins the Macro PDF417
// control block, which ends the data (a stray 922 or 923 is skipped). Text codewords hold two base-30 values read through four
// sub-modes (upper case, lower case, mixed, punctuation) with latches and
// one-value shifts (a value 29 that ends a run is applied like any other: a
// latch back to upper case from punctuation, or a shift with nothing to
// shift); a value that is no character outputs nothing, and no byte stands
// for it. Numeric groups of up to 15 codewords are base-900 numbers
// whose decimal digits follow a leading 1; byte groups of 5 codewords are
// base-900 numbers that make 6 bytes.
//
// The output never exceeds the 3000-byte buffer and no codeword is read
// outside the 3000-entry sequence: with L <= 928, the largest length a symbol
// can declare, at most 927 data codewords give fewer than 2.97 bytes each
// (numeric groups are the densest: at most 44 digits per 15 codewords), and
// only a shifted byte reads a codeword past the data (the one after it). A
// caller's L above the sequence size is cut to it, codewords past the
// sequence read as 0, and bytes past the buffer are dropped.
#include "codewords/codewords.h"
#include "support/stage_contracts.h"

namespace {

constexpr int32_t kText = 900;
constexpr int32_t kByte = 901;
constexpr int32_t kNumeric = 902;
constexpr int32_t kByteShift = 913;
constexpr int32_t kByteGroups = 924;

constexpr int32_t MixedTable[27] = {48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 38, 13, 9, 44,
                                    58, 35, 45, 46, 36, 47, 43, 37, 42, 61, 94, -1, 32};
constexpr int32_t PunctuationTable[29] = {59, 60, 62, 64, 91, 92, 93, 95, 96, 126, 33, 13, 9,  44, 58,
                                          10, 45, 46, 36, 47, 34, 124, 42, 40, 41, 63, 123, 125, 39};

constexpr int32_t kReaderInit = 921;
constexpr int32_t kMacroTerminator = 922;
constexpr int32_t kMacroField = 923;
constexpr int32_t kEciUser = 925;
constexpr int32_t kEciGeneral = 926;
constexpr int32_t kEciCharacterSet = 927;
constexpr int32_t kMacroBlock = 928;

bool IsEci(int32_t v) { return v == kEciUser || v == kEciGeneral || v == kEciCharacterSet; }

int32_t DataEnd(int32_t L) { return L < kCodewordSequenceSize ? L : kCodewordSequenceSize; }

// cw[j], or 0 outside the sequence.
int32_t Read(const int32_t *cw, int64_t j) { return j >= 0 && j < kCodewordSequenceSize ? cw[j] : 0; }

// First index at or after start that holds a mode codeword, or the data end.
int32_t RunEnd(const int32_t *cw, int32_t L, int32_t start) {
    const int32_t end = DataEnd(L);
    int32_t j = start;
    while (j < end && !EndsRun(cw[j])) ++j;
    return j < start ? start : j;
}

void Emit(HighLevelState *state, uint8_t *out, uint8_t byte) {
    // One byte stays free for the terminating 0.
    if (state->count < kTextBufferSize - 1) out[state->count++] = byte;
}

// A codeword as a base-900 digit: proper codewords as they are, anything else
// reduced into 0..928.
int64_t DigitValue(int32_t v) {
    int64_t r = v % 929;
    return r < 0 ? r + 929 : r;
}

// Value i of a text run: the two halves of each codeword, v / 30 then v % 30.
// Codewords outside 0..928 give values outside 0..29, which mean nothing.
int32_t TextValue(const int32_t *cw, int32_t start, int32_t i) {
    const int32_t v = cw[start + i / 2];
    if (v < 0) return -1;
    return i % 2 == 0 ? v / 30 : v % 30;
}

// What a text value means in one sub-mode's table: a character, a latch or a
// shift to another sub-mode, or nothing (30, from the codewords 900 and up
// that stand inside a run, and values outside 0..29).
struct TextMeaning {
    enum Kind { Character, Latch, Shift, Nothing } kind;
    int32_t character;   // Character: the byte
    TextSubMode target;  // Latch, Shift: the sub-mode
};

TextMeaning MeaningOf(TextSubMode table, int32_t value) {
    using M = TextMeaning;
    if (value < 0 || value > 29) return {M::Nothing, 0, table};
    switch (table) {
        case TextSubMode::Alpha:
        case TextSubMode::Lower: {
            const bool upper = table == TextSubMode::Alpha;
            if (value <= 25) return {M::Character, (upper ? 'A' : 'a') + value, table};
            if (value == 26) return {M::Character, ' ', table};
            if (value == 27) return upper ? M{M::Latch, 0, TextSubMode::Lower} : M{M::Shift, 0, TextSubMode::Alpha};
            if (value == 28) return {M::Latch, 0, TextSubMode::Mixed};
            return {M::Shift, 0, TextSubMode::Punctuation};
        }
        case TextSubMode::Mixed:
            if (value == 25) return {M::Latch, 0, TextSubMode::Punctuation};
            if (value <= 26) return {M::Character, MixedTable[value], table};
            if (value == 27) return {M::Latch, 0, TextSubMode::Lower};
            if (value == 28) return {M::Latch, 0, TextSubMode::Alpha};
            return {M::Shift, 0, TextSubMode::Punctuation};
        case TextSubMode::Punctuation:
            if (value <= 28) return {M::Character, PunctuationTable[value], table};
            return {M::Latch, 0, TextSubMode::Alpha};
    }
    return {M::Nothing, 0, table};
}

}  // namespace

void DecodeTextRun(const int32_t *cw, int32_t L, HighLevelState *state, uint8_t *out) {
    const int32_t start = state->position;
    const int32_t end = RunEnd(cw, L, start);
    // A run right after the text latch starts upper case; any other run goes
    // on in the sub-mode in which the text before it ended.
    if (Read(cw, static_cast<int64_t>(start) - 1) == kText) state->carried = TextSubMode::Alpha;
    TextSubMode mode = state->carried;
    // A shift reads the next value in the shifted sub-mode's table, whatever
    // it is there: a character is output, a latch latches (Punctuation Shift
    // then 29 goes on in upper case), a shift shifts once more (Alpha Shift
    // then 29 reads the value after it as punctuation); a value that means
    // nothing outputs nothing. A shift pending at the end of the run is
    // dropped.
    bool shifted = false;
    TextSubMode shiftedTo = mode;

    const int32_t total = 2 * (end - start);
    for (int32_t i = 0; i < total; ++i) {
        const TextMeaning m = MeaningOf(shifted ? shiftedTo : mode, TextValue(cw, start, i));
        shifted = false;
        switch (m.kind) {
            case TextMeaning::Character:
                Emit(state, out, static_cast<uint8_t>(m.character & 0xFF));
                break;
            case TextMeaning::Latch:
                mode = m.target;
                break;
            case TextMeaning::Shift:
                shifted = true;
                shiftedTo = m.target;
                break;
            case TextMeaning::Nothing:
                break;
        }
    }
    state->carried = mode;
    state->position = end;
}

int32_t NumericGroupToDigits(const int32_t *group, int32_t count, char *digits) {
    digits[0] = '\0';
    if (count < 0 || count > 15) return 0;
    int64_t padded[15] = {};
    for (int32_t i = 0; i < count; ++i) padded[15 - count + i] = DigitValue(group[i]);
    int64_t limb[3] = {};
    for (int l = 0; l < 3; ++l)
        for (int i = 0; i < 5; ++i) limb[l] = limb[l] * 900 + padded[5 * l + i];

    constexpr int64_t kLimbBase = 590490000000000;  // 900^5
    char reversed[kMaxGroupDigits];
    int32_t n = 0;
    while ((limb[0] != 0 || limb[1] != 0 || limb[2] != 0) && n < kMaxGroupDigits) {
        int64_t r = limb[0] % 10;
        limb[0] /= 10;
        limb[1] += r * kLimbBase;
        r = limb[1] % 10;
        limb[1] /= 10;
        limb[2] += r * kLimbBase;
        reversed[n++] = static_cast<char>('0' + limb[2] % 10);
        limb[2] /= 10;
    }
    for (int32_t i = 0; i < n; ++i) digits[i] = reversed[n - 1 - i];
    digits[n] = '\0';
    return n;
}

void DecodeNumericRun(const int32_t *cw, int32_t L, HighLevelState *state, uint8_t *out) {
    const int32_t start = state->position;
    const int32_t end = RunEnd(cw, L, start);
    char digits[kMaxGroupDigits + 1];
    for (int32_t g = start; g < end; g += 15) {
        const int32_t count = end - g < 15 ? end - g : 15;
        const int32_t n = NumericGroupToDigits(cw + g, count, digits);
        // The first digit is the encoder's leading 1.
        for (int32_t i = 1; i < n; ++i) Emit(state, out, static_cast<uint8_t>(digits[i]));
    }
    state->position = end;
}

void DecodeByteRun(const int32_t *cw, int32_t L, HighLevelState *state, uint8_t *out) {
    const int32_t start = state->position;
    const int32_t end = RunEnd(cw, L, start);
    const int32_t before = Read(cw, static_cast<int64_t>(start) - 1);
    const bool wholeGroups = before == kByteGroups || (before != kByte && state->wholeByteGroups);
    const int32_t n = end - start;
    // Bytes that go on after an ECI: the groups before it are whole, only
    // fewer than five codewords left over are single bytes. When no byte
    // data follows the ECI (a mode codeword or the data end), the run ended
    // before it as at any other end.
    bool beforeEci = false;
    for (int32_t j = end; j < DataEnd(L) && IsEci(cw[j]);) {
        j += cw[j] == kEciGeneral ? 3 : 2;
        beforeEci = j < DataEnd(L) && !EndsRun(cw[j]);
    }
    // With 901 the last group, up to five codewords, is single bytes (a
    // group of five only before an ECI is six bytes). With 924 every group
    // of five is six bytes; codewords left over at the run's end (a
    // malformed run: 924 holds whole groups) are single bytes too. A run
    // never reads past its end: a mode or control codeword is no byte data.
    int32_t grouped = n / 5 * 5;
    if (!wholeGroups && grouped == n && n > 0 && !beforeEci) grouped -= 5;
    for (int32_t first = start; first < start + grouped; first += 5) {
        int64_t v = 0;
        for (int i = 0; i < 5; ++i) v = v * 900 + DigitValue(cw[first + i]);
        for (int shift = 40; shift >= 0; shift -= 8) Emit(state, out, static_cast<uint8_t>((v >> shift) & 0xFF));
    }
    for (int32_t j = start + grouped; j < end; ++j) Emit(state, out, static_cast<uint8_t>(cw[j] & 0xFF));
    state->position = end;
}

bool EndsRun(int32_t v) {
    return v == kText || v == kByte || v == kNumeric || v == kByteShift || v == kByteGroups ||
           (v >= kReaderInit && v <= kMacroBlock && v != kByteGroups);
}

void ClearSymbolContent(SymbolContent *content) {
    content->readerInit = 0;
    content->macroFields = 0;
    content->segmentIndex = 0;
    content->segmentCount = 0;
    content->timeStamp = 0;
    content->fileSize = 0;
    content->checksum = 0;
    for (int32_t &t : content->textStart) t = -1;
    content->textUsed = 0;
    content->text[0] = '\0';
    content->eciCount = 0;
}

const char *MacroTextOf(const SymbolContent *content, MacroText which) {
    if (content == nullptr || which < kTextFileId || which > kTextAddressee) return nullptr;
    const int32_t start = content->textStart[which];
    return start >= 0 && start < kMacroTextSize ? content->text + start : nullptr;
}

int32_t DecodeHighLevel(const int32_t *cw, int32_t L, uint8_t *out, int32_t *outLen) {
    return DecodeHighLevelContent(cw, L, out, outLen, nullptr);
}

int32_t DecodeHighLevelContent(const int32_t *cw, int32_t L, uint8_t *out, int32_t *outLen,
                               SymbolContent *content) {
    HighLevelState state{1, 0, TextSubMode::Alpha};
    if (content != nullptr) ClearSymbolContent(content);
    if (out == nullptr) {
        if (outLen != nullptr) *outLen = 0;
        return 0;
    }
    if (cw != nullptr) {
        const int32_t end = DataEnd(L);
        // The compaction mode the data is in: text until a latch says
        // otherwise; a run right after a control codeword goes on in it,
        // any other run without a latch is text.
        int32_t mode = kText;
        bool afterControl = false;
        while (state.position < end) {
            const int32_t v = cw[state.position];
            const bool resume = afterControl;
            afterControl = v >= kReaderInit && v <= kMacroBlock && v != kByteGroups;
            if (v == kText) {
                mode = v;
                ++state.position;
                DecodeTextRun(cw, L, &state, out);
            } else if (v == kByte || v == kByteGroups) {
                mode = kByte;
                state.wholeByteGroups = v == kByteGroups;
                ++state.position;
                DecodeByteRun(cw, L, &state, out);
            } else if (v == kNumeric) {
                mode = v;
                ++state.position;
                DecodeNumericRun(cw, L, &state, out);
            } else if (v == kByteShift) {
                Emit(&state, out, static_cast<uint8_t>(Read(cw, static_cast<int64_t>(state.position) + 1) & 0xFF));
                state.position += 2;
            } else if (v == kReaderInit) {
                if (content != nullptr) content->readerInit = 1;
                ++state.position;
            } else if (IsEci(v)) {
                // 927 n: character set n; 926 n m: general purpose
                // 900 (n + 1) + m; 925 n: user defined 810900 + n. An ECI
                // cut short by the data end designates nothing.
                const int32_t length = v == kEciGeneral ? 3 : 2;
                if (state.position + length > end) break;
                const int32_t a = cw[state.position + 1];
                const int32_t b = cw[state.position + 2 < end ? state.position + 2 : state.position + 1];
                if (content != nullptr && a >= 0 && a < 900 && (v != kEciGeneral || (b >= 0 && b < 900)) &&
                    content->eciCount < kMaxEciMarks) {
                    const int32_t eci = v == kEciCharacterSet ? a : v == kEciGeneral ? 900 * (a + 1) + b : 810900 + a;
                    content->eci[content->eciCount++] = EciMark{eci, state.count};
                }
                state.position += length;
            } else if (v == kMacroBlock) {
                // The control block ends the data, whether or not it is well
                // formed: nothing from it on is data.
                if (content != nullptr) ReadMacroBlock(cw, end, state.position, content);
                break;
            } else if (v == kMacroTerminator || v == kMacroField) {
                ++state.position;
            } else if (resume && mode == kNumeric) {
                DecodeNumericRun(cw, L, &state, out);
            } else if (resume && mode == kByte) {
                DecodeByteRun(cw, L, &state, out);
            } else {
                DecodeTextRun(cw, L, &state, out);
            }
        }
    }
    out[state.count] = 0;
    if (outLen != nullptr) *outLen = state.count;
    return state.count;
}
