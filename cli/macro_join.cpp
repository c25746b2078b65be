// Joining Macro PDF417 segments.
//
// Segments are grouped by file ID and put in the order of their segment
// index. How many segments the file has comes from the segment count field
// or, failing that, from the segment marked last; indices below that number
// that were not found are missing. Without either, the segments after the
// highest found are unknown. Two different symbols claiming one segment
// index, or segments giving different counts, are problems: the first one
// found is used and the message is not taken as complete. The data is joined
// in segment order, and an ECI stays in force into the next segment until
// another one is designated.
#include "macro_join.h"

#include <algorithm>
#include <map>

void TakeDetails(FoundSymbol &symbol, const NxSymbolDetails &d) {
    symbol.hasDetails = true;
    symbol.rows = d.rows;
    symbol.columns = d.columns;
    symbol.ecLevel = d.ecLevel;
    symbol.compact = d.compact != 0;
    symbol.errorsCorrected = d.errorsCorrected;
    symbol.erasuresCorrected = d.erasuresCorrected;
    symbol.orientation = d.orientation;
    symbol.moduleWidth = d.moduleWidth;
    symbol.readerInit = d.readerInit != 0;
    MacroFields &m = symbol.macro;
    m.fields = d.macroFields;
    m.segmentIndex = d.segmentIndex;
    m.segmentCount = d.segmentCount;
    m.lastSegment = d.lastSegment != 0;
    m.checksum = d.checksum;
    m.timeStamp = (uint64_t{d.timeStampHigh} << 32) | d.timeStampLow;
    m.fileSize = (uint64_t{d.fileSizeHigh} << 32) | d.fileSizeLow;
    m.fileId = d.fileId != nullptr ? d.fileId : "";
    m.fileName = d.fileName != nullptr ? d.fileName : "";
    m.sender = d.sender != nullptr ? d.sender : "";
    m.addressee = d.addressee != nullptr ? d.addressee : "";
    symbol.eci.clear();
    for (uint32_t i = 0; d.eci != nullptr && i < d.eciCount; ++i) {
        EciMark mark;
        mark.eci = d.eci[i].eci;
        mark.offset = d.eci[i].offset > 0 ? static_cast<size_t>(d.eci[i].offset) : 0;
        symbol.eci.push_back(mark);
    }
}

namespace {

// Takes each optional field from the first segment that has it.
void MergeOptionalFields(MacroFields &into, const MacroFields &from) {
    auto take = [&](uint32_t bit, auto apply) {
        if (from.Has(bit) && !into.Has(bit)) {
            into.fields |= bit;
            apply();
        }
    };
    take(NXPDF417_MACRO_FILE_ID, [&] { into.fileId = from.fileId; });
    take(NXPDF417_MACRO_FILE_NAME, [&] { into.fileName = from.fileName; });
    take(NXPDF417_MACRO_SEGMENT_COUNT, [&] { into.segmentCount = from.segmentCount; });
    take(NXPDF417_MACRO_TIME_STAMP, [&] { into.timeStamp = from.timeStamp; });
    take(NXPDF417_MACRO_SENDER, [&] { into.sender = from.sender; });
    take(NXPDF417_MACRO_ADDRESSEE, [&] { into.addressee = from.addressee; });
    take(NXPDF417_MACRO_FILE_SIZE, [&] { into.fileSize = from.fileSize; });
    take(NXPDF417_MACRO_CHECKSUM, [&] { into.checksum = from.checksum; });
}

JoinedMessage JoinGroup(const std::vector<const FoundSymbol *> &group) {
    JoinedMessage message;
    std::map<int32_t, const FoundSymbol *> byIndex;
    int32_t lastIndex = -1;  // the segment marked last
    for (const FoundSymbol *s : group) {
        const MacroFields &m = s->macro;
        if (m.Has(NXPDF417_MACRO_SEGMENT_COUNT) && message.macro.Has(NXPDF417_MACRO_SEGMENT_COUNT) &&
            m.segmentCount != message.macro.segmentCount) {
            message.problems.push_back("segment " + std::to_string(m.segmentIndex) + " gives " +
                                       std::to_string(m.segmentCount) + " segments, an earlier one " +
                                       std::to_string(message.macro.segmentCount));
        }
        MergeOptionalFields(message.macro, m);
        auto [at, added] = byIndex.emplace(m.segmentIndex, s);
        if (!added) {
            if (at->second->data != s->data) {
                message.problems.push_back("segment " + std::to_string(m.segmentIndex) +
                                           " was found twice with different data");
            }
            continue;
        }
        if (m.lastSegment) {
            if (lastIndex >= 0 && lastIndex != m.segmentIndex) {
                message.problems.push_back("segments " + std::to_string(lastIndex) + " and " +
                                           std::to_string(m.segmentIndex) + " are both marked last");
            }
            lastIndex = std::max(lastIndex, m.segmentIndex);
        }
    }
    message.macro.fields |= NXPDF417_MACRO_SEGMENT_INDEX;

    int32_t total = -1;
    if (message.macro.Has(NXPDF417_MACRO_SEGMENT_COUNT)) {
        total = message.macro.segmentCount;
        if (lastIndex >= 0 && lastIndex + 1 != total) {
            message.problems.push_back("segment " + std::to_string(lastIndex) + " is marked last of " +
                                       std::to_string(total));
        }
    } else if (lastIndex >= 0) {
        total = lastIndex + 1;
    }
    const int32_t highest = byIndex.rbegin()->first;
    if (total >= 0 && highest >= total) {
        message.problems.push_back("segment " + std::to_string(highest) + " lies beyond the count of " +
                                   std::to_string(total));
    }
    const int32_t end = total >= 0 ? total : highest + 1;
    message.endUnknown = total < 0;
    for (int32_t i = 0; i < end; ++i) {
        if (byIndex.find(i) == byIndex.end()) {
            message.missing.push_back(i);
        }
    }

    // A segment without a designator at its start goes on in the character
    // set in force at the end of the one before.
    for (const auto &[index, s] : byIndex) {
        const size_t base = message.data.size();
        for (const EciMark &mark : s->eci) {
            EciMark moved = mark;
            moved.offset = base + std::min(mark.offset, s->data.size());
            message.eci.push_back(moved);
        }
        message.data += s->data;
        message.parts.push_back(s);
    }
    return message;
}

}  // namespace

std::vector<JoinedMessage> JoinSegments(const std::vector<FoundSymbol> &symbols) {
    std::vector<std::pair<std::string, std::vector<const FoundSymbol *>>> groups;
    for (const FoundSymbol &s : symbols) {
        if (!s.IsSegment()) {
            continue;
        }
        // A file ID of digits never holds '-', so the group without one cannot
        // meet a real file ID.
        const std::string key = s.macro.Has(NXPDF417_MACRO_FILE_ID) ? s.macro.fileId : "-";
        auto at = std::find_if(groups.begin(), groups.end(), [&](const auto &g) { return g.first == key; });
        if (at == groups.end()) {
            groups.push_back({key, {}});
            at = groups.end() - 1;
        }
        at->second.push_back(&s);
    }
    std::vector<JoinedMessage> messages;
    for (const auto &group : groups) {
        messages.push_back(JoinGroup(group.second));
    }
    return messages;
}

std::string JoinWarning(const JoinedMessage &message) {
    if (message.Complete()) {
        return std::string();
    }
    std::string text = "Macro PDF417 ";
    text += message.macro.Has(NXPDF417_MACRO_FILE_ID) ? "file ID " + message.macro.fileId : "without file ID";
    text += ":";
    std::string sep = " ";
    if (!message.missing.empty()) {
        // Runs of three or more consecutive indices as "a to b".
        std::vector<std::string> runs;
        const std::vector<int32_t> &m = message.missing;
        for (size_t i = 0; i < m.size();) {
            size_t j = i;
            while (j + 1 < m.size() && m[j + 1] == m[j] + 1) {
                ++j;
            }
            if (j >= i + 2) {
                runs.push_back(std::to_string(m[i]) + " to " + std::to_string(m[j]));
                i = j + 1;
            } else {
                runs.push_back(std::to_string(m[i]));
                ++i;
            }
        }
        text += sep + (m.size() == 1 ? "segment" : "segments");
        for (size_t i = 0; i < runs.size(); ++i) {
            text += (i == 0 ? " " : i + 1 == runs.size() ? " and " : ", ") + runs[i];
        }
        text += m.size() == 1 ? " is missing" : " are missing";
        sep = "; ";
    }
    if (message.endUnknown) {
        text += sep + "no segment gives the count or is marked last, so segments after " +
                std::to_string(message.parts.back()->macro.segmentIndex) + " may be missing";
        sep = "; ";
    }
    for (const std::string &problem : message.problems) {
        text += sep + problem;
        sep = "; ";
    }
    text += " (segments counted from 0)";
    return text;
}
