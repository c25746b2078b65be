// The work of pdf417decode: read each file page by page, decode each page,
// print what was found, and work out the exit status.
#pragma once

#include <cstdint>
#include <functional>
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
// files are given.
constexpr size_t kProgressFileCount = 5;

// Where a file cannot be opened as a regular file, the reason; empty when it can.
std::string FileProblem(const std::string &fileName);

// Decodes options.files and writes the results to out, problems to err.
int DecodeFiles(const ToolOptions &options, const ToolLibrary &library, std::ostream &out,
                std::ostream &err, bool errIsTerminal);

// The whole tool: arguments (without the program name) to exit status.
int RunDecodeTool(const std::vector<std::string> &args, const ToolLibrary &library,
                  std::ostream &out, std::ostream &err, bool errIsTerminal);
