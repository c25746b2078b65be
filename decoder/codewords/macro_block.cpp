// The Macro PDF417 control block: how a symbol names its place in a message
// spread over several symbols.
//
// 928 is followed by the segment index (two codewords of numeric compaction:
// a leading 1 and five digits) and the file ID (codewords 0..899, three
// digits each, up to the next 923 or 922). Optional fields follow, each a 923,
// a field designator and the field in its own compaction, up to the next 923,
// 922 or the data end: 0 file name, 3 sender and 4 addressee in text
// compaction (upper case at first), 1 segment count, 2 time stamp, 5 file size
// and 6 checksum in numeric compaction (groups of up to 15 codewords, each
// with a leading 1). 922 marks the last segment and ends the block. A field
// is kept only when it is read whole: an unknown designator, a field with
// codewords it cannot hold, or a block that goes on after 922 stop the
// reading with the fields read so far.
#include <cstring>

#include "codewords/codewords.h"
#include "support/stage_contracts.h"

namespace {

constexpr int32_t kMacroTerminator = 922;
constexpr int32_t kMacroField = 923;

// First index at or after start holding a codeword from 900 up, or dataEnd.
int32_t FieldEnd(const int32_t *cw, int32_t dataEnd, int32_t start) {
    int32_t j = start;
    while (j < dataEnd && cw[j] >= 0 && cw[j] < 900) ++j;
    return j;
}

// The digits of a numeric-compacted field cw[start..end-1] as a number; false
// when a group lacks its leading 1 or the number exceeds 18 digits.
bool NumericField(const int32_t *cw, int32_t start, int32_t end, int64_t *value) {
    if (start >= end) return false;
    int64_t v = 0;
    int32_t digitCount = 0;
    char digits[kMaxGroupDigits + 1];
    for (int32_t g = start; g < end; g += 15) {
        const int32_t count = end - g < 15 ? end - g : 15;
        const int32_t n = NumericGroupToDigits(cw + g, count, digits);
        if (n < 2 || digits[0] != '1') return false;
        for (int32_t i = 1; i < n; ++i) {
            if (++digitCount > 18) return false;
            v = v * 10 + (digits[i] - '0');
        }
    }
    *value = v;
    return true;
}

// Appends text to content's text area as field which; false when it does
// not fit.
bool KeepText(SymbolContent *content, MacroText which, const char *text, int32_t length) {
    if (length < 0 || content->textUsed + length + 1 > kMacroTextSize) return false;
    content->textStart[which] = content->textUsed;
    std::memcpy(content->text + content->textUsed, text, static_cast<size_t>(length));
    content->textUsed += length;
    content->text[content->textUsed++] = '\0';
    return true;
}

// A text-compacted field: the text run decode from upper case (the field
// holds codewords below 900 only, so every value is one of the tables').
bool TextField(const int32_t *cw, int32_t start, int32_t end, SymbolContent *content, MacroText which) {
    static_assert(kTextBufferSize >= 2 * kMaxRsCodewords, "a field of text fits the buffer");
    uint8_t text[kTextBufferSize];
    HighLevelState state{start, 0, TextSubMode::Alpha};
    DecodeTextRun(cw, end, &state, text);
    if (state.position != end) return false;
    return KeepText(content, which, reinterpret_cast<const char *>(text), state.count);
}

}  // namespace

bool ReadMacroBlock(const int32_t *cw, int32_t dataEnd, int32_t start, SymbolContent *content) {
    if (cw == nullptr || content == nullptr) return false;
    if (dataEnd > kCodewordSequenceSize) dataEnd = kCodewordSequenceSize;
    int32_t j = start + 1;

    // Segment index: two codewords, a leading 1 and five digits.
    if (j + 2 > dataEnd || FieldEnd(cw, dataEnd, j) < j + 2) return false;
    char digits[kMaxGroupDigits + 1];
    if (NumericGroupToDigits(cw + j, 2, digits) != 6 || digits[0] != '1') return false;
    int32_t index = 0;
    for (int i = 1; i < 6; ++i) index = index * 10 + (digits[i] - '0');
    content->segmentIndex = index;
    content->macroFields |= kMacroSegmentIndex;
    j += 2;

    // File ID: three digits a codeword.
    const int32_t idEnd = FieldEnd(cw, dataEnd, j);
    if (idEnd > j) {
        char id[3 * kMaxRsCodewords];
        int32_t n = 0;
        for (int32_t k = j; k < idEnd && n + 3 <= static_cast<int32_t>(sizeof id); ++k) {
            id[n++] = static_cast<char>('0' + cw[k] / 100);
            id[n++] = static_cast<char>('0' + cw[k] / 10 % 10);
            id[n++] = static_cast<char>('0' + cw[k] % 10);
        }
        if (!KeepText(content, kTextFileId, id, n)) return false;
        content->macroFields |= kMacroFileId;
    }
    j = idEnd;

    while (j < dataEnd) {
        if (cw[j] == kMacroTerminator) {
            content->macroFields |= kMacroLastSegment;
            return j + 1 == dataEnd;
        }
        if (cw[j] != kMacroField || j + 1 >= dataEnd) return false;
        const int32_t designator = cw[j + 1];
        const int32_t fieldStart = j + 2;
        const int32_t fieldEnd = FieldEnd(cw, dataEnd, fieldStart);
        if (fieldEnd < dataEnd && cw[fieldEnd] != kMacroField && cw[fieldEnd] != kMacroTerminator) return false;
        int64_t value = 0;
        switch (designator) {
            case 0:
                if (!TextField(cw, fieldStart, fieldEnd, content, kTextFileName)) return false;
                content->macroFields |= kMacroFileName;
                break;
            case 3:
                if (!TextField(cw, fieldStart, fieldEnd, content, kTextSender)) return false;
                content->macroFields |= kMacroSender;
                break;
            case 4:
                if (!TextField(cw, fieldStart, fieldEnd, content, kTextAddressee)) return false;
                content->macroFields |= kMacroAddressee;
                break;
            case 1:
                if (!NumericField(cw, fieldStart, fieldEnd, &value) || value > 99999) return false;
                content->segmentCount = static_cast<int32_t>(value);
                content->macroFields |= kMacroSegmentCount;
                break;
            case 2:
                if (!NumericField(cw, fieldStart, fieldEnd, &value)) return false;
                content->timeStamp = value;
                content->macroFields |= kMacroTimeStamp;
                break;
            case 5:
                if (!NumericField(cw, fieldStart, fieldEnd, &value)) return false;
                content->fileSize = value;
                content->macroFields |= kMacroFileSize;
                break;
            case 6:
                if (!NumericField(cw, fieldStart, fieldEnd, &value) || value > 65535) return false;
                content->checksum = static_cast<int32_t>(value);
                content->macroFields |= kMacroChecksum;
                break;
            default:
                return false;
        }
        j = fieldEnd;
    }
    return true;
}
