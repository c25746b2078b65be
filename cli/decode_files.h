// The work of pdf417decode: read each file page by page, decode each page,
// print what was found, and work out the exit status.
#pragma once

#include <cstdint>
#include <functional>
#include <istream>
#include <ostream>
#include <string>
#include <vector>

#include "NxPDF417Decode.h"
#include "command_line.h"

// The page reader's four calls (count pages, set up a page record, load a
// page into it, release it), the decoder's three, the details of a decoded
// symbol (may be left empty: symbols then come without details), and the
// reader's reason.
struct ToolLibrary {
    std::function<int32_t(const char *fileName)> pageCount;
    std::function<void(NxImage *page)> pageInit;
    std::function<int32_t(const char *fileName, NxImage *page, int32_t index)> loadPage;
    std::function<void(NxImage *page)> pageFree;
    std::function<NxDecodeResult *(NxDecodeResult *list)> decodeInit;
    std::function<int32_t(const NxImage *image, NxDecodeParam *param, NxDecodeResult *list)> decode;
    std::function<void(NxDecodeResult *list)> decodeFree;
    std::function<int32_t(const NxDecodeResult *list, uint32_t index, NxSymbolDetails *details)> details;
    // Why the page reader's last call on this thread gave no pages or no
    // page (may be left empty: the messages then say no more).
    std::function<const char *()> readerReason;
    // The pixels a file's pages may have in all, and whether a page is blank
    // (either may be left empty: no budget, every page decoded).
    std::function<uint64_t(const char *fileName)> pixelBudget;
    std::function<int32_t(const NxImage *page)> pageIsBlank;
};

// Exit statuses.
constexpr int kExitDecoded = 0;
constexpr int kExitNothingDecoded = 1;
constexpr int kExitTrouble = 2;
// --join: a Macro PDF417 message lacks segments or its segments disagree.
constexpr int kExitIncomplete = 3;

// A progress line is written when stderr is a terminal and at least this many
// files are decoded (--progress and --no-progress decide otherwise).
constexpr size_t kProgressFileCount = 2;

// Where a file cannot be opened as a regular file, the reason; empty when it can.
std::string FileProblem(const std::string &fileName);

// Decodes files (options.jobs pages at once; 0: one per core) and writes the
// results to out, problems and the progress line to err. named: the files
// were all named as arguments (else each text line starts with its file's
// name, as it does with several files). The page reader and decoder calls
// must be safe to make from several threads at once for different pages.
int DecodeFiles(const ToolOptions &options, const ToolLibrary &library, const std::vector<std::string> &files,
                bool named, std::ostream &out, std::ostream &err, bool errIsTerminal);

// The whole tool: arguments (without the program name) to exit status.
// stdinList: where --files-from - reads (null: standard input).
int RunDecodeTool(const std::vector<std::string> &args, const ToolLibrary &library,
                  std::ostream &out, std::ostream &err, bool errIsTerminal, std::istream *stdinList = nullptr);

// Takes a message of the decoder (its message handler's text) into the
// record of the page being decoded on the calling thread, so that it is
// written with that page's output, in order; false when no page is being
// decoded on this thread (the caller then writes it itself).
bool TakeDecoderMessage(const char *text) noexcept;
