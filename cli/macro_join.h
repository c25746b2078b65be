// The symbols pdf417decode found, kept with what each says about itself, and
// the joining of Macro PDF417 segments into the messages they were cut from.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "NxPDF417Decode.h"
#include "eci_text.h"

// The Macro PDF417 fields of a symbol (NXPDF417_MACRO_* bits in fields).
struct MacroFields {
    uint32_t fields = 0;
    int32_t segmentIndex = 0;
    int32_t segmentCount = 0;
    bool lastSegment = false;
    int32_t checksum = 0;
    uint64_t timeStamp = 0;
    uint64_t fileSize = 0;
    std::string fileId, fileName, sender, addressee;

    bool Has(uint32_t bit) const { return (fields & bit) != 0; }
};

// One decoded symbol, copied out of the library's list.
struct FoundSymbol {
    std::string file;
    int32_t page = 0;
    uint32_t index = 0;
    NxPoint corners[4] = {};  // page pixels
    std::string data;
    bool hasDetails = false;  // the fields below were filled
    int32_t rows = 0, columns = 0, ecLevel = 0;
    bool compact = false;
    int32_t errorsCorrected = 0, erasuresCorrected = 0, orientation = 0;
    float moduleWidth = 0;
    bool readerInit = false;
    MacroFields macro;
    std::vector<EciMark> eci;

    // A segment that can be joined: the symbol holds a segment index.
    bool IsSegment() const { return hasDetails && macro.Has(NXPDF417_MACRO_SEGMENT_INDEX); }
};

// Copies the details the library gave for a symbol.
void TakeDetails(FoundSymbol &symbol, const NxSymbolDetails &details);

// The segments of one file ID joined.
struct JoinedMessage {
    MacroFields macro;                        // file ID and the optional fields of the first segment that has each
    std::vector<const FoundSymbol *> parts;  // one per segment index present, in segment order
    std::vector<int32_t> missing;             // segment indices not found, counted from 0
    bool endUnknown = false;                  // neither a segment count nor the last segment: more may follow
    std::vector<std::string> problems;        // segments that disagree
    std::string data;                         // the segments' data in order
    std::vector<EciMark> eci;                 // the segments' designators at their offsets in data

    bool Complete() const { return missing.empty() && !endUnknown && problems.empty(); }
};

// Groups the segments among symbols by file ID (a segment without one is in
// the group without file ID), in the order each file ID was first seen, and
// joins each group in segment order. A segment seen twice with the same data
// counts once. Symbols that are no segments are left out.
std::vector<JoinedMessage> JoinSegments(const std::vector<FoundSymbol> &symbols);

// One line naming what a message lacks or where its segments disagree,
// empty for a complete message.
std::string JoinWarning(const JoinedMessage &message);
