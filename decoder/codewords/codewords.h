// Codeword decoding: from the pattern matrix of one symbol to its bytes.
//
// Patterns become codeword values through the codeword table (nearest entry
// when nothing matches exactly), the error-correction level is voted from the
// row indicators, Reed-Solomon over GF(929) corrects the sequence, and the
// data codewords expand into bytes by text, byte and numeric compaction.
#pragma once

#include <array>
#include <cstdint>

#include "support/symbol_grid.h"

// --- Codeword recognition and the error-correction level
// Fills seq with the data columns of every row (row 0 first, left to right),
// sets *count to their number and returns how many patterns matched no table
// entry exactly.
int32_t PatternsToCodewords(const SymbolGrid *grid, const int32_t *patterns, int32_t *seq, int32_t *count);
// How doubtful a data cell's codeword value is: kExactCell for an exact
// match, the digit distance (1..72) to the nearest entry for a pattern that
// matched none of its row's cluster, kUnreadCell for a cell not measured
// (UnreadPatternValue) or not read at all.
constexpr uint8_t kExactCell = 0;
constexpr uint8_t kUnreadCell = 255;
// As PatternsToCodewords, and each cell's doubt.
int32_t GridCodewords(const SymbolGrid *grid, const int32_t *patterns, int32_t *seq, int32_t *count,
                      uint8_t *doubt);
// The codeword of cluster sub-table subTable (0..2) whose pattern is pattern,
// or -1; and the entry nearest to pattern in summed digit differences (ties:
// the lowest value), with that distance in *distance when asked.
int32_t ExactCodeword(int32_t subTable, int32_t pattern);
int32_t NearestCodeword(int32_t subTable, int32_t pattern, int32_t *distance = nullptr);
// The same, entry by entry and digit by digit: the plain form.
int32_t NearestCodewordPlain(int32_t subTable, int32_t pattern, int32_t *distance = nullptr);
// 1 with grid->ecLevel set from the row indicators, -1 when no usable vote.
int32_t VoteEcLevel(SymbolGrid *grid, const int32_t *patterns);

// What the row indicators say about the symbol: rows, data columns and level
// (-1 each when there is no vote), the fewest votes behind the rows and data
// columns, and each read row's number in the symbol (-1 when unknown).
struct RowIndicatorVote {
    int32_t rows;
    int32_t dataColumns;
    int32_t ecLevel;
    int32_t support;
    int32_t rowNumber[kMaxRows];
};
// Fills vote from the left and right row indicators of the matrix; 1 when
// rows, data columns, level and at least one row number are known, else -1.
int32_t ReadRowIndicators(const SymbolGrid *grid, const int32_t *patterns, RowIndicatorVote *vote);
// Lays the data cells out by the rows' numbers as a sequence of vote->rows *
// vote->dataColumns codewords (seq, doubt: kCodewordSequenceSize entries)
// and returns that number; 0 when the grid's data columns differ from the
// vote's. Cells of rows not read, and cells read twice as different exact
// values, are kUnreadCell.
int32_t LayOutByRowNumbers(const SymbolGrid *grid, const int32_t *patterns, const RowIndicatorVote *vote,
                           int32_t *seq, uint8_t *doubt);
// Reverses the order of the matrix rows in place; always 1.
int32_t ReverseRowOrder(const SymbolGrid *grid, int32_t *patterns);
// 1 when a corrected sequence was written to out (kCodewordSequenceSize
// entries, zero-filled by the caller), -1 otherwise.
int32_t CorrectCodewords(SymbolGrid *grid, const int32_t *patterns, int32_t *out);

// --- Reed-Solomon error correction over GF(929)
int32_t GfMul(int32_t a, int32_t b);
int32_t GfDiv(int32_t a, int32_t b);
// The sequence polynomial at 3^i (p[0] is the highest power).
int32_t RsSyndrome(const int32_t *p, int32_t n, int32_t i);
// Copies codewords to out and corrects out with ecCount error-correction
// codewords; the number of corrected codewords, or -1 when the check fails.
// Sequences of more than kMaxRsCodewords codewords, an ecCount outside
// 1..kMaxEcCodewords and null arrays are rejected with -1.
int32_t RsDecode(const int32_t *codewords, int32_t n, int32_t ecCount, int32_t *out);
// Copies codewords to out and corrects out with ecCount (2..512)
// error-correction codewords, the erasures being indices into codewords
// (0 is the first codeword; repeats count once; the erased codewords may hold
// any value): e erasures and t errors are corrected when e + 2t <= ecCount - 2,
// and the last two syndromes must vanish as well. Returns the number of
// codewords that changed, or -1 when the check fails or the input is invalid
// (an index outside 0..n-1, a codeword that is neither erased nor in 0..928,
// n outside 1..928, null arrays).
int32_t RsDecodeErasures(const int32_t *codewords, int32_t n, int32_t ecCount, const int32_t *erasures,
                         int32_t erasureCount, int32_t *out);

// 3^i in GF(929) for i = 0..928 (Pow3[928] = Pow3[0] = 1), and the
// multiplicative inverses (Inv[0] = -1: 0 has none). Constant data.
extern const std::array<int32_t, 929> Pow3;
extern const std::array<int32_t, 929> Inv;

// Positions 0..927 have field elements of their own; a sequence may not be
// longer. A symbol has at most 512 error-correction codewords.
constexpr int32_t kMaxRsCodewords = 928;
constexpr int32_t kMaxEcCodewords = 512;

// The decoder's work area; arrays and matrices are indexed from 1. Each
// thread has its own, allocated on the thread's first decode; RsDecode sets
// every part it reads and leaves the rest untouched.
struct RsWorkArea {
    int32_t S[511];       // syndromes S[1..c]
    int32_t SCopy[511];   // right-hand side of the trial solves
    int32_t Rhs[511];     // right-hand side of the locator solve
    int32_t Locator[256]; // Locator[k] = coefficient k of x^(nu+1-k) of the locator
    int32_t ErrPos[256];  // error positions (powers), in the order found
    int32_t ErrVal[256];  // error values
    int32_t PowTmp[256];  // running powers while the value matrix is built
    int32_t SynMatrix[256][256];
    int32_t TrialMatrix[256][256];
    int32_t ValMatrix[256][256];
};
// The calling thread's work area; null only when it could not be allocated.
RsWorkArea *ThreadRsWorkArea();

// Solves A x = b (rows and columns 1..m of A) by elimination without
// normalising the pivot rows; A and b are overwritten. 1 with x[1..m] filled,
// 0 when a zero pivot shows A to be singular (or m is outside 0..255).
int32_t SolveMod929(int32_t m, int32_t (*A)[256], int32_t *b, int32_t *x);
// On the calling thread's work area: finds up to nu roots of the locator
// among positions 0..n-1 into ErrPos[1..] and returns how many were found.
int32_t FindErrorPositions(int32_t nu, int32_t n);
// On the calling thread's work area: ValMatrix[r][k] = X_k^r, X_k = 3^ErrPos[k].
void BuildValueMatrix(int32_t nu);

// --- High-level decoding
// What a symbol says about itself besides its data: the reader
// initialisation flag (921), the Macro PDF417 control block (928 ... 922)
// and the ECI designators (925, 926, 927) with the byte offset where each
// applies. Texts of the control block (file ID, file name, sender,
// addressee) are kept in text, each ending with a 0 char.
enum MacroField : uint32_t {
    kMacroSegmentIndex = 1u << 0,
    kMacroFileId = 1u << 1,
    kMacroFileName = 1u << 2,
    kMacroSegmentCount = 1u << 3,
    kMacroTimeStamp = 1u << 4,
    kMacroSender = 1u << 5,
    kMacroAddressee = 1u << 6,
    kMacroFileSize = 1u << 7,
    kMacroChecksum = 1u << 8,
    kMacroLastSegment = 1u << 9,
};
enum MacroText : int32_t { kTextFileId = 0, kTextFileName = 1, kTextSender = 2, kTextAddressee = 3 };
struct EciMark {
    int32_t eci;     // 0..811799
    int32_t offset;  // byte offset in the data where it applies
};
// An ECI takes two or three codewords: a sequence of up to 927 data
// codewords holds at most this many.
constexpr int32_t kMaxEciMarks = 464;
// Room for the control block's texts: at most three digits or two characters
// a codeword, and a 0 char after each text.
constexpr int32_t kMacroTextSize = 3 * kMaxRsCodewords + 4;
struct SymbolContent {
    int32_t readerInit;        // 1 when a 921 was seen
    uint32_t macroFields;      // MacroField bits of the fields read
    int32_t segmentIndex;      // 0..99999
    int32_t segmentCount;
    int64_t timeStamp;         // seconds since 1970-01-01 UTC
    int64_t fileSize;          // bytes
    int32_t checksum;          // CRC-16 of the file
    int32_t textStart[4];      // MacroText: offset into text, -1 when absent
    int32_t textUsed;
    int32_t eciCount;          // before the text: an empty record is set in its first bytes
    char text[kMacroTextSize];
    EciMark eci[kMaxEciMarks];
};
// Empties content (no flag, no fields, no ECI).
void ClearSymbolContent(SymbolContent *content);
// The text of a control block field, or null when it is absent.
const char *MacroTextOf(const SymbolContent *content, MacroText which);

// Decodes cw[1..L-1] into out (a 0 byte after the data), stores the byte
// count in *outLen and returns it. out must hold kTextBufferSize bytes; cw
// must hold kCodewordSequenceSize entries. When content is not null it is
// cleared and receives what the control codewords say.
int32_t DecodeHighLevel(const int32_t *cw, int32_t L, uint8_t *out, int32_t *outLen);
int32_t DecodeHighLevelContent(const int32_t *cw, int32_t L, uint8_t *out, int32_t *outLen,
                               SymbolContent *content);

// Reads the Macro PDF417 control block that starts with the 928 at cw[start]
// and runs to the data end (dataEnd, at most kCodewordSequenceSize) into
// content. True when the block is whole and well formed; false when it is
// not (content then holds the fields read before the fault).
bool ReadMacroBlock(const int32_t *cw, int32_t dataEnd, int32_t start, SymbolContent *content);

enum class TextSubMode : int32_t { Alpha = 1, Lower = 2, Mixed = 3, Punctuation = 4 };

// What one high-level decode carries from run to run.
struct HighLevelState {
    int32_t position;          // index of the next codeword
    int32_t count;             // bytes written
    TextSubMode carried;       // text sub-mode that a text run not after 900 starts in
    bool wholeByteGroups = false;  // bytes latched by 924: a run that goes on after an ECI is in whole groups
};

// The codewords from 900 up that end a run: mode latches, the byte shift,
// and the control codewords (921..923, 925..928). 903..912 and 914..920 are
// data of their run.
bool EndsRun(int32_t v);

// Each decodes one run from state->position (which the caller has moved past
// the run's mode codeword, if any) and moves the position past it.
void DecodeTextRun(const int32_t *cw, int32_t L, HighLevelState *state, uint8_t *out);
void DecodeNumericRun(const int32_t *cw, int32_t L, HighLevelState *state, uint8_t *out);
void DecodeByteRun(const int32_t *cw, int32_t L, HighLevelState *state, uint8_t *out);

// The decimal digits (no leading zeros, empty for 0) of the base-900 number
// group[0..count-1], first codeword most significant; count is 0..15.
// digits must hold kMaxGroupDigits + 1 chars; they end with a 0 char. Returns
// the number of digits (0 for a count outside 0..15).
constexpr int kMaxGroupDigits = 45;
int32_t NumericGroupToDigits(const int32_t *group, int32_t count, char *digits);
