// Decoding every page of an image file: the calls it makes to the page reader
// and to the page decode, which tests may replace.
#pragma once

#include <cstdint>

#include "NxPDF417Decode.h"

// Each merged entry's data buffer, in bytes: the decoded bytes, then zeros.
constexpr int kMergedDataSize = 3000;

// The page reader's four operations and the decode of one page; then the
// file's pixel budget, the blank-page test and the reader's reason for a page
// it did not load (when left null: no budget, every page is decoded, no
// reason is given).
struct FileDecodeCalls {
    int32_t (*getPageCount)(const char *fileName);
    void (*initPage)(NxImage *page);
    int32_t (*loadPage)(const char *fileName, NxImage *page, int32_t pageIndex);
    void (*freePage)(NxImage *page);
    int32_t (*decodePage)(const NxImage *page, NxDecodeParam *param, NxDecodeResult *list);
    uint64_t (*pixelBudget)(const char *fileName) = nullptr;
    int32_t (*pageIsBlank)(const NxImage *page) = nullptr;
    const char *(*lastReason)() = nullptr;
};

// The calls a decode from file makes: NxImageRW and NxPDF417Decode.
FileDecodeCalls LibraryFileDecodeCalls();

// While it lives, on the thread that made it, NxPDF417DecodeFromFile makes
// the given calls instead (the tests put stand-in pages and decodes there).
class FileDecodeCallsForTesting {
public:
    explicit FileDecodeCallsForTesting(const FileDecodeCalls &calls);
    ~FileDecodeCallsForTesting();
    FileDecodeCallsForTesting(const FileDecodeCallsForTesting &) = delete;
    FileDecodeCallsForTesting &operator=(const FileDecodeCallsForTesting &) = delete;

private:
    FileDecodeCalls calls_;
    const FileDecodeCalls *previous_;
};
