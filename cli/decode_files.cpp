// pdf417decode's decoding loop.
//
// Each file is first opened here as a plain file, so that a missing file, a
// directory or a device gets a clear message and never reaches the page
// reader. Its pages are then loaded and decoded with the caller's rectangle
// and count; as with decoding from a file in the library, a page that does
// not load ends the file, and so does a page that would take the pixels
// loaded past the file's budget (NxImageRWFilePixelBudget). A blank page is
// not decoded: it holds no symbol. Corner points come back relative to the
// searched rectangle and are moved to page coordinates before printing.
//
// Several pages are decoded at once (-j): worker threads take tasks in file
// and page order -- a file's opening (its checks, page count and first page),
// then its other pages as soon as the count is known -- and write what each
// page gives into the page's own record; the calling thread writes the
// records strictly in file and page order, so the output does not depend on
// the number of workers. Each worker holds at most one page, and no worker
// runs more than a few tasks ahead of the record being written, so memory
// stays bounded. A page waits, once loaded, until the pages before it in its
// file are loaded: only then is it known whether a page before it ended the
// file or whether it passes the budget, exactly as one after another would
// have found. With -j 1 the calling thread runs the tasks itself, one after
// another.
//
// With --join, Macro PDF417 segments are held back until every file is done
// and then printed joined, one message per file ID. Trouble with any file
// makes the exit status 2; otherwise a joined message that is not complete
// makes it 3; otherwise it is 0 when some symbol was decoded and 1 when none
// was. Memory that runs out in the tool itself (std::bad_alloc, in any
// thread) is trouble with the file being worked on.
#include "decode_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <mutex>
#include <new>
#include <sstream>
#include <thread>

#include "NxImageRW.h"
#include "byte_text.h"
#include "eci_text.h"
#include "file_list.h"
#include "macro_join.h"

#ifndef PDF417DECODE_VERSION
#define PDF417DECODE_VERSION "unknown"
#endif

namespace {

const char kProgram[] = "pdf417decode";

// Calls the release function on every way out of a scope.
template <typename Release>
class OnExit {
public:
    explicit OnExit(Release release) : release_(std::move(release)) {}
    ~OnExit() { release_(); }
    OnExit(const OnExit &) = delete;
    OnExit &operator=(const OnExit &) = delete;

private:
    Release release_;
};

// The progress line on stderr: files done of all, symbols found, files a
// second and the time left, redrawn in place at most ten times a second and
// erased before any other line and at the end.
class Progress {
public:
    Progress(std::ostream &err, bool shown, size_t total)
        : err_(err), shown_(shown), total_(total), start_(Clock::now()) {}
    // Redraws the line unless it was drawn less than a tenth of a second ago.
    void Update(size_t done, uint64_t symbols) {
        if (!shown_) {
            return;
        }
        const Clock::time_point now = Clock::now();
        if (drawnOnce_ && now - drawn_ < std::chrono::milliseconds(100)) {
            return;
        }
        const double seconds = std::chrono::duration<double>(now - start_).count();
        char line[160];
        if (done == 0 || seconds <= 0) {
            std::snprintf(line, sizeof line, "\r\033[K%zu/%zu files, %llu symbols", done, total_,
                          static_cast<unsigned long long>(symbols));
        } else {
            const double rate = static_cast<double>(done) / seconds;
            const auto left = static_cast<unsigned long long>(static_cast<double>(total_ - done) / rate + 0.5);
            char time[32];
            if (left >= 3600) {
                std::snprintf(time, sizeof time, "%llu:%02llu:%02llu", left / 3600, left / 60 % 60, left % 60);
            } else {
                std::snprintf(time, sizeof time, "%llu:%02llu", left / 60, left % 60);
            }
            std::snprintf(line, sizeof line, "\r\033[K%zu/%zu files, %llu symbols, %.*f files/s, %s left", done,
                          total_, static_cast<unsigned long long>(symbols), rate < 10 ? 1 : 0, rate, time);
        }
        err_ << line;
        err_.flush();
        drawn_ = now;
        drawnOnce_ = true;
        visible_ = true;
    }
    // Erases the progress line before other output.
    void Clear() {
        if (visible_) {
            err_ << "\r\033[K";
            err_.flush();
            visible_ = false;
        }
    }

private:
    using Clock = std::chrono::steady_clock;
    std::ostream &err_;
    bool shown_;
    size_t total_;
    Clock::time_point start_, drawn_;
    bool drawnOnce_ = false;
    bool visible_ = false;
};

std::string Printable(const std::string &text) {
    return EscapeBytes(reinterpret_cast<const unsigned char *>(text.data()), text.size());
}

std::string JsonNumber(float value) {
    if (!(value >= -1e9f && value <= 1e9f)) {
        return "null";
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", static_cast<double>(value));
    std::string out = text;
    while (out.back() == '0') {
        out.pop_back();
    }
    if (out.back() == '.') {
        out.pop_back();
    }
    return out == "-0" ? "0" : out;
}

const char *JsonBool(bool value) { return value ? "true" : "false"; }

// The Macro PDF417 fields present, as a JSON object. segmentFields: the
// segment index and last-segment flag belong to one symbol, not to a joined
// message.
std::string MacroJson(const MacroFields &m, bool segmentFields) {
    std::string out = "{";
    auto add = [&](const char *name, const std::string &value) {
        out += (out.size() > 1 ? ",\"" : "\"") + std::string(name) + "\":" + value;
    };
    if (segmentFields && m.Has(NXPDF417_MACRO_SEGMENT_INDEX)) add("segmentIndex", std::to_string(m.segmentIndex));
    if (m.Has(NXPDF417_MACRO_FILE_ID)) add("fileId", JsonString(m.fileId));
    if (m.Has(NXPDF417_MACRO_SEGMENT_COUNT)) add("segmentCount", std::to_string(m.segmentCount));
    if (segmentFields) add("lastSegment", JsonBool(m.lastSegment));
    if (m.Has(NXPDF417_MACRO_FILE_NAME)) add("fileName", JsonString(m.fileName));
    if (m.Has(NXPDF417_MACRO_TIME_STAMP)) add("timeStamp", std::to_string(m.timeStamp));
    if (m.Has(NXPDF417_MACRO_SENDER)) add("sender", JsonString(m.sender));
    if (m.Has(NXPDF417_MACRO_ADDRESSEE)) add("addressee", JsonString(m.addressee));
    if (m.Has(NXPDF417_MACRO_FILE_SIZE)) add("fileSize", std::to_string(m.fileSize));
    if (m.Has(NXPDF417_MACRO_CHECKSUM)) add("checksum", std::to_string(m.checksum));
    return out + "}";
}

std::string EciJson(const std::vector<EciMark> &marks) {
    std::string out = "[";
    for (size_t i = 0; i < marks.size(); ++i) {
        out += (i ? ",{\"eci\":" : "{\"eci\":") + std::to_string(marks[i].eci) +
               ",\"offset\":" + std::to_string(marks[i].offset) + "}";
    }
    return out + "]";
}

// "length", "base64" and "text" of data: text in UTF-8, null when some bytes
// do not convert.
std::string DataJson(const std::string &data, const std::vector<EciMark> &eci) {
    const auto *bytes = reinterpret_cast<const unsigned char *>(data.data());
    const ConvertedText text = ConvertToUtf8(bytes, data.size(), eci);
    return "\"length\":" + std::to_string(data.size()) + ",\"base64\":\"" + Base64Encode(bytes, data.size()) +
           "\",\"text\":" + (text.complete ? JsonString(text.utf8) : std::string("null"));
}

// The line of text form: symbols without an ECI as their bytes (kept when
// UTF-8), others converted from their character sets.
std::string TextLine(const std::string &data, const std::vector<EciMark> &eci) {
    const auto *bytes = reinterpret_cast<const unsigned char *>(data.data());
    if (eci.empty()) {
        return EscapeBytes(bytes, data.size());
    }
    return ConvertToUtf8(bytes, data.size(), eci).printable;
}

// prefixName: the text form starts with the file name.
void WriteSymbol(const ToolOptions &options, const FoundSymbol &symbol, bool prefixName, std::ostream &out) {
    if (options.raw) {
        out.write(symbol.data.data(), static_cast<std::streamsize>(symbol.data.size()));
        return;
    }
    if (!options.json) {
        if (prefixName) {
            out << Printable(symbol.file) << ": ";
        }
        out << TextLine(symbol.data, symbol.eci) << '\n';
        return;
    }
    out << "{\"file\":" << JsonString(symbol.file) << ",\"page\":" << symbol.page << ",\"index\":" << symbol.index
        << ",\"corners\":[";
    for (int k = 0; k < 4; ++k) {
        out << (k ? "," : "") << '[' << symbol.corners[k].x << ',' << symbol.corners[k].y << ']';
    }
    out << "],";
    if (symbol.hasDetails) {
        out << "\"rows\":" << symbol.rows << ",\"columns\":" << symbol.columns << ",\"ecLevel\":" << symbol.ecLevel
            << ",\"compact\":" << JsonBool(symbol.compact) << ",\"errorsCorrected\":" << symbol.errorsCorrected
            << ",\"erasuresCorrected\":" << symbol.erasuresCorrected << ",\"orientation\":" << symbol.orientation
            << ",\"moduleWidth\":" << JsonNumber(symbol.moduleWidth)
            << ",\"readerInit\":" << JsonBool(symbol.readerInit)
            << ",\"macro\":" << (symbol.macro.fields != 0 ? MacroJson(symbol.macro, true) : "null")
            << ",\"eci\":" << EciJson(symbol.eci) << ',';
    }
    out << DataJson(symbol.data, symbol.eci) << "}\n";
}

void WriteJoined(const ToolOptions &options, const JoinedMessage &message, std::ostream &out) {
    if (options.raw) {
        out.write(message.data.data(), static_cast<std::streamsize>(message.data.size()));
        return;
    }
    if (!options.json) {
        out << TextLine(message.data, message.eci) << '\n';
        return;
    }
    out << "{\"macro\":" << MacroJson(message.macro, false) << ",\"segments\":[";
    for (size_t i = 0; i < message.parts.size(); ++i) {
        const FoundSymbol &part = *message.parts[i];
        out << (i ? "," : "") << "{\"segmentIndex\":" << part.macro.segmentIndex
            << ",\"file\":" << JsonString(part.file) << ",\"page\":" << part.page << ",\"index\":" << part.index
            << '}';
    }
    out << "],\"missing\":[";
    for (size_t i = 0; i < message.missing.size(); ++i) {
        out << (i ? "," : "") << message.missing[i];
    }
    out << "],\"complete\":" << JsonBool(message.Complete()) << ",\"eci\":" << EciJson(message.eci) << ','
        << DataJson(message.data, message.eci) << "}\n";
}

// Copies entry index of list, its corners moved to page pixels, with its
// details when the library gives them.
FoundSymbol TakeSymbol(const ToolLibrary &library, const NxDecodeResult &list, uint32_t index,
                       const std::string &fileName, int32_t pageIndex, const NxDecodeParam &searched) {
    const NxBarcodeInfo &entry = list.items[index];
    FoundSymbol symbol;
    symbol.file = fileName;
    symbol.page = pageIndex;
    symbol.index = index;
    for (int k = 0; k < 4; ++k) {
        symbol.corners[k].x = static_cast<int32_t>(int64_t{entry.corners[k].x} + searched.left);
        symbol.corners[k].y = static_cast<int32_t>(int64_t{entry.corners[k].y} + searched.top);
    }
    if (entry.data != nullptr && entry.length > 0) {
        symbol.data.assign(reinterpret_cast<const char *>(entry.data), static_cast<size_t>(entry.length));
    }
    if (library.details) {
        NxSymbolDetails details{};
        details.size = sizeof details;
        if (library.details(&list, index, &details) == NXPDF417_STATUS_OK) {
            TakeDetails(symbol, details);
        }
    }
    return symbol;
}

// What a file's opening or one of its pages gives, written in order later.
struct PageRecord {
    bool done = false;
    bool endsFile = false;  // no later page of the file is written
    bool trouble = false;   // the exit status is 2
    bool noMemory = false;  // memory ran out in the tool while this was worked on
    std::string err;        // whole lines for stderr
    std::string out;        // the symbols as printed
    std::vector<FoundSymbol> segments;  // held back for --join
    uint64_t found = 0;
};

// The record the decoder's messages on this thread go to while a page is
// decoded (a plain pointer: nothing to destroy when the thread ends).
thread_local PageRecord *tRecord = nullptr;

// A file being worked on. Fields written by one worker before `opened` (or a
// page record before its `done`) are read by others only after that flag was
// seen under the lock.
struct FileSlot {
    size_t index = 0;
    bool opened = false;
    int32_t pages = 0;      // pages to go through; 0 when the file ended at its opening
    int32_t nextPage = 1;   // the next page to hand out (page 0 belongs to the opening)
    int32_t endedAt = INT32_MAX;  // the first page that ended the file
    uint64_t budget = UINT64_MAX;
    PageRecord opening;
    std::vector<PageRecord> records;  // one per page
    std::vector<uint8_t> loaded;      // per page: 0 not yet, 1 loaded, 2 not loaded
    std::vector<uint64_t> through;    // pixels of the pages up to and including each
    int32_t loadedInOrder = 0;        // pages from the first on known loaded
};

enum : uint8_t { kPending = 0, kLoadedPage = 1, kFailedPage = 2 };

class PageWork {
public:
    PageWork(const ToolOptions &options, const ToolLibrary &library, const std::vector<std::string> &files,
             bool prefixNames, uint32_t jobs)
        : options_(options), library_(library), files_(files), prefixNames_(prefixNames),
          window_(std::max<size_t>(16, size_t{4} * jobs)), slots_(window_ + 1) {}

    struct Task {
        FileSlot *slot = nullptr;
        int32_t page = -1;  // -1: the opening
    };

    // The next task in file and page order; none when every task is handed
    // out (or work stops). wait: block until one can be handed out. At most
    // a window of tasks is handed out and not yet written (two for the
    // pages of the file being written).
    Task Take(bool wait) {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            if (stopping_) return Task();
            bool pagesLeft = false;
            for (size_t f = head_; f < nextFile_; ++f) {
                FileSlot &slot = SlotOf(f);
                if (slot.opened && slot.nextPage < slot.pages && slot.nextPage < slot.endedAt) {
                    pagesLeft = true;
                    // The file being written may go a window further: the
                    // later files' tasks, which fill the first, wait for it.
                    if (inFlight_ < (f == head_ ? 2 * window_ : window_)) {
                        ++inFlight_;
                        return Task{&slot, slot.nextPage++};
                    }
                    break;
                }
            }
            if (nextFile_ < files_.size() && inFlight_ < window_ && nextFile_ - head_ < slots_.size()) {
                FileSlot &slot = SlotOf(nextFile_);
                slot.index = nextFile_++;
                slot.opened = false;
                slot.pages = 0;
                slot.nextPage = 1;
                slot.endedAt = INT32_MAX;
                ++opening_;
                ++inFlight_;
                return Task{&slot, -1};
            }
            if (!wait || (!pagesLeft && opening_ == 0 && nextFile_ == files_.size())) return Task();
            changed_.wait(lock);
        }
    }

    void Run(const Task &task) {
        if (task.page < 0) {
            Open(*task.slot);
        } else {
            DecodePage(*task.slot, task.page);
        }
    }

    // A worker thread: tasks until there are none.
    void Work() {
        try {
            for (Task task = Take(true); task.slot != nullptr; task = Take(true)) Run(task);
        } catch (...) {
            // Nothing in here is expected to throw; should it, the work stops
            // with trouble rather than ending the process.
            Stop(true);
        }
    }

    void Stop(bool failed) {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        failed_ = failed_ || failed;
        changed_.notify_all();
    }

    bool Failed() {
        std::lock_guard<std::mutex> lock(mutex_);
        return failed_;
    }

    FileSlot &SlotOf(size_t file) { return slots_[file % slots_.size()]; }

    // Waits for file's opening (ready: its slot) or page's record, running
    // free tasks meanwhile. serial: no workers, the calling thread runs the
    // tasks. tick: called about
    // every tenth of a second while waiting. False when work stopped.
    template <typename Tick>
    bool WaitFor(FileSlot &slot, int32_t page, bool serial, Tick tick) {
        std::unique_lock<std::mutex> lock(mutex_);
        auto ready = [&] { return page < 0 ? slot.opened : slot.records[static_cast<size_t>(page)].done; };
        while (!ready()) {
            if (stopping_) return false;
            if (serial) {
                lock.unlock();
                const Task task = Take(false);
                if (task.slot == nullptr) {
                    Stop(true);  // cannot happen: the tasks come in the order they are waited for
                    return false;
                }
                Run(task);
                tick();
                lock.lock();
            } else {
                // With workers, the calling thread takes a task as well while
                // what it waits for is not ready (fewer hand-offs between
                // threads), and sleeps only when no task is free.
                lock.unlock();
                const Task task = Take(false);
                if (task.slot != nullptr) {
                    Run(task);
                    tick();
                    lock.lock();
                    continue;
                }
                lock.lock();
                if (!ready() && !stopping_ && !changed_.wait_for(lock, std::chrono::milliseconds(100), ready)) {
                    lock.unlock();
                    tick();
                    lock.lock();
                }
            }
        }
        return true;
    }

    // Whether page (after an end at an earlier page) was handed out.
    bool HandedOut(FileSlot &slot, int32_t page) {
        std::lock_guard<std::mutex> lock(mutex_);
        return page < slot.nextPage;
    }

    // The calling thread is done with a task's record / with a file.
    void Written() {
        std::lock_guard<std::mutex> lock(mutex_);
        --inFlight_;
        changed_.notify_all();
    }
    void FileWritten() {
        std::lock_guard<std::mutex> lock(mutex_);
        SlotOf(head_).opened = false;  // free for the file that takes the slot next
        ++head_;
        changed_.notify_all();
    }

private:
    void Complain(PageRecord &record, size_t file, const std::string &text) {
        record.err += std::string(kProgram) + ": " + Printable(files_[file]) + ": " + text + '\n';
        record.trouble = true;
    }

    // The file's checks and page count, then its first page.
    void Open(FileSlot &slot) {
        PageRecord &record = slot.opening;
        record = PageRecord();
        int32_t pages = 0;
        uint64_t budget = UINT64_MAX;
        std::vector<PageRecord> records;
        std::vector<uint8_t> loaded;
        std::vector<uint64_t> through;
        const std::string &fileName = files_[slot.index];
        try {
            const std::string problem = FileProblem(fileName);
            if (!problem.empty()) {
                Complain(record, slot.index, problem);
            } else {
                pages = library_.pageCount(fileName.c_str());
                if (pages < 0) {
                    const char *text = library_.readerReason ? library_.readerReason() : nullptr;
                    Complain(record, slot.index, text && *text ? Printable(text) : "not an image file that can be read");
                    pages = 0;
                } else if (pages == 0) {
                    Complain(record, slot.index, "the file holds no page");
                } else {
                    budget = library_.pixelBudget ? library_.pixelBudget(fileName.c_str()) : UINT64_MAX;
                    records.resize(static_cast<size_t>(pages));
                    loaded.resize(static_cast<size_t>(pages), kPending);
                    through.resize(static_cast<size_t>(pages), 0);
                }
            }
        } catch (const std::bad_alloc &) {
            record.noMemory = true;
            pages = 0;
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            slot.pages = pages;
            slot.budget = budget;
            slot.records.swap(records);
            slot.loaded.swap(loaded);
            slot.through.swap(through);
            slot.loadedInOrder = 0;
            slot.opened = true;
            --opening_;
            changed_.notify_all();
        }
        if (pages > 0) {
            DecodePage(slot, 0);
        }
    }

    // Notes whether page loaded (its pixels) and moves the run of pages
    // known loaded from the first on. Under the lock.
    void NoteLoad(FileSlot &slot, int32_t page, bool ok, uint64_t pixels) {
        slot.loaded[static_cast<size_t>(page)] = ok ? kLoadedPage : kFailedPage;
        slot.through[static_cast<size_t>(page)] = pixels;
        if (!ok) slot.endedAt = std::min(slot.endedAt, page);
        while (slot.loadedInOrder < slot.pages && slot.loaded[static_cast<size_t>(slot.loadedInOrder)] == kLoadedPage) {
            const auto k = static_cast<size_t>(slot.loadedInOrder);
            if (k > 0) slot.through[k] += slot.through[k - 1];
            ++slot.loadedInOrder;
        }
        changed_.notify_all();
    }

    void DecodePage(FileSlot &slot, int32_t pageIndex) {
        PageRecord &record = slot.records[static_cast<size_t>(pageIndex)];
        const std::string &fileName = files_[slot.index];
        bool noted = false;
        tRecord = &record;
        try {
            LoadAndDecode(slot, pageIndex, record, fileName, noted);
        } catch (const std::bad_alloc &) {
            record.noMemory = true;
        }
        tRecord = nullptr;
        std::lock_guard<std::mutex> lock(mutex_);
        if (!noted) {
            // Memory ran out before the load was noted: the page counts as
            // not loaded, and the file ends there.
            slot.loaded[static_cast<size_t>(pageIndex)] = kFailedPage;
            slot.endedAt = std::min(slot.endedAt, pageIndex);
            record.endsFile = true;
        }
        record.done = true;
        changed_.notify_all();
    }

    void LoadAndDecode(FileSlot &slot, int32_t pageIndex, PageRecord &record, const std::string &fileName,
                       bool &noted) {
        const int32_t pages = slot.pages;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (slot.endedAt < pageIndex) {
                NoteLoad(slot, pageIndex, false, 0);
                noted = true;
                return;
            }
        }
        NxImage page;
        library_.pageInit(&page);
        OnExit pageRelease([&] { library_.pageFree(&page); });
        const std::string pageName = "page " + std::to_string(pageIndex + 1);
        const int32_t loaded = library_.loadPage(fileName.c_str(), &page, pageIndex);
        if (loaded != NXIMAGERW_LOADED) {
            std::string why;
            if (loaded == NXIMAGERW_TOO_LARGE) {
                why = " is larger than " + std::to_string(NXIMAGERW_MAX_PIXELS) + " pixels";
            } else if (loaded == NXIMAGERW_NO_MEMORY) {
                why = " does not fit in memory";
            } else {
                const char *text = library_.readerReason ? library_.readerReason() : nullptr;
                why = " cannot be read" + (text && *text ? ": " + Printable(text) : std::string());
            }
            Complain(record, slot.index,
                     pages == 1 ? "the image" + why : pageName + why + "; the pages after it are not tried");
            record.endsFile = true;
            std::lock_guard<std::mutex> lock(mutex_);
            NoteLoad(slot, pageIndex, false, 0);
            noted = true;
            return;
        }
        const uint64_t pixels = static_cast<uint64_t>(page.width) * page.height;
        uint64_t total = 0;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            NoteLoad(slot, pageIndex, true, pixels);
            noted = true;
            changed_.wait(lock, [&] { return slot.loadedInOrder > pageIndex || slot.endedAt < pageIndex || stopping_; });
            if (slot.endedAt < pageIndex || stopping_) {
                return;  // an earlier page ended the file: this one is not written
            }
            total = slot.through[static_cast<size_t>(pageIndex)];
            if (total > slot.budget) {
                slot.endedAt = std::min(slot.endedAt, pageIndex);
            }
        }
        if (total > slot.budget) {
            Complain(record, slot.index,
                     pageName + " and the pages after it are not decoded: the file's pages have more than " +
                         std::to_string(slot.budget) + " pixels, its budget");
            record.endsFile = true;
            return;
        }
        if (library_.pageIsBlank && library_.pageIsBlank(&page) == 1) {
            return;
        }

        NxDecodeParam param = {0, 0, 0, 0, options_.maxCount};
        if (options_.rectGiven) {
            param.left = options_.left;
            param.top = options_.top;
            param.right = options_.right;
            param.bottom = options_.bottom;
        }
        NxDecodeResult list;
        library_.decodeInit(&list);
        OnExit listRelease([&] { library_.decodeFree(&list); });
        const int32_t status = library_.decode(&page, &param, &list);
        const std::string where = pages == 1 ? std::string() : pageName + ": ";
        if (status == NXPDF417_STATUS_NO_MEMORY) {
            // The symbols decoded before memory ran out are exact: they are
            // written, and the complaint says the page may hold more.
            Complain(record, slot.index, where + "not enough memory to decode, or the rectangle does not fit the image");
            if (list.items == nullptr || list.count == 0) return;
        } else if (status == NXPDF417_STATUS_NO_PIXELS) {
            Complain(record, slot.index, where + "the image has no pixels");
            return;
        } else if (status != NXPDF417_STATUS_OK) {
            Complain(record, slot.index, where + "decoding failed with status " + std::to_string(status));
            return;
        }
        if (list.items == nullptr) {
            return;
        }
        std::ostringstream text;
        for (uint32_t j = 0; j < list.count && j < NXPDF417_MAX_RESULTS; ++j) {
            FoundSymbol symbol = TakeSymbol(library_, list, j, fileName, pageIndex, param);
            if (options_.join && symbol.IsSegment()) {
                record.segments.push_back(std::move(symbol));
            } else {
                WriteSymbol(options_, symbol, prefixNames_, text);
                // A symbol is written whole or not at all.
                if (!text) throw std::bad_alloc();
                record.out += text.str();
                text.str(std::string());
            }
            ++record.found;
        }
    }

    const ToolOptions &options_;
    const ToolLibrary &library_;
    const std::vector<std::string> &files_;
    const bool prefixNames_;
    const size_t window_;  // tasks handed out and not yet written, at most

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<FileSlot> slots_;  // a ring: file f in slot f % size
    size_t head_ = 0;              // the file being written
    size_t nextFile_ = 0;          // the next file to open
    size_t inFlight_ = 0;
    size_t opening_ = 0;           // openings handed out and not finished
    bool stopping_ = false;
    bool failed_ = false;
};

// The number of cores (1 when it is not known).
uint32_t CoreCount() {
    const unsigned cores = std::thread::hardware_concurrency();
    return cores == 0 ? 1 : std::min<uint32_t>(cores, kMaxJobs);
}

// Writes one record; returns false when it ends its file.
class RecordWriter {
public:
    RecordWriter(std::ostream &out, std::ostream &err, Progress &progress) : out_(out), err_(err), progress_(progress) {}

    void Write(PageRecord &record, const std::string &fileName, int32_t page, int32_t pages) {
        if (!record.err.empty() || record.noMemory) {
            progress_.Clear();
            err_ << record.err;
            if (record.noMemory) {
                WriteNoMemory(fileName, pages > 1 && page >= 0 ? page : -1);
            }
            err_.flush();
        }
        trouble = trouble || record.trouble || record.noMemory;
        if (!record.out.empty()) {
            progress_.Clear();
            out_ << record.out;
            out_.flush();
        }
        found += record.found;
        for (FoundSymbol &symbol : record.segments) segments.push_back(std::move(symbol));
        record = PageRecord();
    }

    // "pdf417decode: FILE[: page N]: not enough memory"; the bare message
    // when even that does not fit.
    void WriteNoMemory(const std::string &fileName, int32_t page) {
        progress_.Clear();
        try {
            std::string line = std::string(kProgram) + ": " + Printable(fileName) + ": ";
            if (page >= 0) line += "page " + std::to_string(page + 1) + ": ";
            err_ << line << "not enough memory\n";
        } catch (const std::bad_alloc &) {
            err_ << kProgram << ": not enough memory\n";
        }
        err_.flush();
        trouble = true;
    }

    bool trouble = false;
    uint64_t found = 0;
    std::vector<FoundSymbol> segments;

private:
    std::ostream &out_;
    std::ostream &err_;
    Progress &progress_;
};

}  // namespace

std::string FileProblem(const std::string &fileName) {
    if (fileName.find('\0') != std::string::npos) {
        return "the file name holds a zero byte";
    }
    // Opened without blocking, so that a FIFO cannot stall the tool.
    int fd = ::open(fileName.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return std::strerror(errno);
    }
    struct stat info;
    int statResult = ::fstat(fd, &info);
    int statError = errno;
    ::close(fd);
    if (statResult != 0) {
        return std::strerror(statError);
    }
    if (S_ISDIR(info.st_mode)) {
        return "is a directory";
    }
    if (!S_ISREG(info.st_mode)) {
        return "not a regular file";
    }
    return std::string();
}


bool TakeDecoderMessage(const char *text) noexcept {
    PageRecord *record = tRecord;
    if (record == nullptr) {
        return false;
    }
    const size_t before = record->err.size();
    try {
        record->err += std::string(kProgram) + ": decoder: " + Printable(text ? text : "") + '\n';
    } catch (const std::bad_alloc &) {
        record->err.resize(before);
        record->noMemory = true;
    }
    return true;
}

int DecodeFiles(const ToolOptions &options, const ToolLibrary &library, const std::vector<std::string> &files,
                bool named, std::ostream &out, std::ostream &err, bool errIsTerminal) {
    bool shown = options.progress == ToolOptions::Progress::On ||
                 (options.progress == ToolOptions::Progress::Auto && errIsTerminal && files.size() >= kProgressFileCount);
    Progress progress(err, shown, files.size());
    RecordWriter writer(out, err, progress);
    const uint32_t jobs = options.jobs != 0 ? options.jobs : CoreCount();
    PageWork work(options, library, files, files.size() > 1 || !named, jobs);

    std::vector<std::thread> workers;
    if (jobs > 1) {
        try {
            // The calling thread decodes too, between writing the records.
            workers.reserve(jobs - 1);
            for (uint32_t i = 1; i < jobs; ++i) workers.emplace_back([&work] { work.Work(); });
        } catch (...) {
            // Fewer threads than asked for (none: the calling thread decodes).
        }
    }
    const bool serial = workers.empty();

    size_t fileIndex = 0;
    size_t filesDone = 0;
    try {
        auto tick = [&] { progress.Update(filesDone, writer.found); };
        tick();
        for (; fileIndex < files.size(); ++fileIndex) {
            FileSlot &slot = work.SlotOf(fileIndex);
            if (!work.WaitFor(slot, -1, serial, tick)) break;
            const int32_t pages = slot.pages;
            writer.Write(slot.opening, files[fileIndex], -1, pages);
            bool ended = false;
            for (int32_t p = 0; p < pages; ++p) {
                if (ended && p > 0 && !work.HandedOut(slot, p)) break;
                if (!work.WaitFor(slot, p, serial, tick)) break;
                PageRecord &record = slot.records[static_cast<size_t>(p)];
                if (!ended) {
                    ended = record.endsFile;
                    writer.Write(record, files[fileIndex], p, pages);
                }
                if (p > 0) work.Written();
            }
            work.Written();  // the opening, with the first page
            work.FileWritten();
            ++filesDone;
            tick();
        }
    } catch (const std::bad_alloc &) {
        writer.WriteNoMemory(fileIndex < files.size() ? files[fileIndex] : std::string(), -1);
    }
    work.Stop(false);
    for (std::thread &worker : workers) worker.join();
    if (work.Failed()) {
        writer.trouble = true;
    }
    progress.Clear();

    bool incomplete = false;
    try {
        for (const JoinedMessage &message : JoinSegments(writer.segments)) {
            WriteJoined(options, message, out);
            out.flush();
            const std::string warning = JoinWarning(message);
            if (!warning.empty()) {
                err << kProgram << ": " << Printable(warning) << '\n';
                err.flush();
                incomplete = true;
            }
        }
    } catch (const std::bad_alloc &) {
        err << kProgram << ": not enough memory to join the Macro PDF417 segments\n";
        writer.trouble = true;
    }
    out.flush();
    if (writer.trouble) {
        return kExitTrouble;
    }
    if (incomplete) {
        return kExitIncomplete;
    }
    return writer.found > 0 ? kExitDecoded : kExitNothingDecoded;
}

int RunDecodeTool(const std::vector<std::string> &args, const ToolLibrary &library, std::ostream &out,
                  std::ostream &err, bool errIsTerminal, std::istream *stdinList) {
    ToolOptions options;
    std::string error;
    if (!ParseCommandLine(args, options, error)) {
        err << kProgram << ": " << Printable(error) << "\n"
            << "Try '" << kProgram << " --help' for more information.\n";
        return kExitTrouble;
    }
    switch (options.action) {
    case ToolOptions::Action::Help:
        out << UsageText();
        return kExitDecoded;
    case ToolOptions::Action::Version:
        out << kProgram << " " << PDF417DECODE_VERSION << "\n";
        return kExitDecoded;
    case ToolOptions::Action::Decode:
        break;
    }
    const FileListing listing =
        ListFiles(options.files, options.fileLists, options.recursive, stdinList ? *stdinList : std::cin);
    for (const ListProblem &problem : listing.problems) {
        err << kProgram << ": " << Printable(problem.path) << ": " << Printable(problem.reason) << '\n';
    }
    err.flush();
    const int status = DecodeFiles(options, library, listing.files, listing.named, out, err, errIsTerminal);
    return listing.problems.empty() ? status : kExitTrouble;
}
