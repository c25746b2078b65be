// Listing the files to decode.
//
// A walked directory's entries are read, sorted by name and visited in that
// order with an explicit stack (no recursion, so a deep tree cannot exhaust
// the call stack). Entries that are regular files -- directly or through a
// link -- are kept when LooksLikePicture says so; directories are walked in
// turn unless their canonical path is that of a directory on the way down
// (a link back up would otherwise be walked forever); anything else (pipes,
// devices, dangling links) is passed over. Everything here is
// std::filesystem, so it reads the same on every platform.
#include "file_list.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

bool HasPictureExtension(const fs::path &path) {
    static const char *const kExtensions[] = {".png", ".jpg", ".jpeg", ".jpe", ".jfif", ".bmp", ".dib",
                                              ".tif", ".tiff", ".gif", ".pnm", ".pbm", ".pgm", ".ppm",
                                              ".pam", ".webp"};
    std::string extension = path.extension().string();
    for (char &c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const char *known : kExtensions) {
        if (extension == known) return true;
    }
    return false;
}

bool HasPictureSignature(const fs::path &path) {
    unsigned char head[18] = {};
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    in.read(reinterpret_cast<char *>(head), sizeof head);
    const size_t got = static_cast<size_t>(in.gcount());
    auto starts = [&](const char *magic, size_t size) { return got >= size && std::memcmp(head, magic, size) == 0; };
    if (starts("\x89PNG\r\n\x1A\n", 8) || starts("\xFF\xD8\xFF", 3) || starts("GIF87a", 6) || starts("GIF89a", 6) ||
        starts("II*\0", 4) || starts("MM\0*", 4) || starts("II+\0", 4) || starts("MM\0+", 4)) {
        return true;
    }
    if (got >= 12 && std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "WEBP", 4) == 0) return true;
    if (got >= 3 && head[0] == 'P' && head[1] >= '1' && head[1] <= '7' && std::isspace(head[2])) return true;
    if (got >= 18 && head[0] == 'B' && head[1] == 'M') {
        const uint32_t infoSize = head[14] | head[15] << 8 | head[16] << 16 | static_cast<uint32_t>(head[17]) << 24;
        return infoSize == 12 || infoSize == 16 || infoSize == 40 || infoSize == 52 || infoSize == 56 ||
               infoSize == 64 || infoSize == 108 || infoSize == 124;
    }
    return false;
}

// The sorted entries of one directory.
struct Level {
    std::vector<fs::path> entries;
    size_t next = 0;
    fs::path canonical;
};

void WalkDirectory(const fs::path &top, FileListing &listing) {
    std::vector<Level> stack;
    auto enter = [&](const fs::path &dir) {
        std::error_code error;
        fs::path canonical = fs::canonical(dir, error);
        if (error) {
            listing.problems.push_back({dir.string(), error.message()});
            return;
        }
        for (const Level &level : stack) {
            if (level.canonical == canonical) return;  // a link back into the walk
        }
        Level level;
        level.canonical = std::move(canonical);
        fs::directory_iterator it(dir, error), end;
        for (; !error && it != end; it.increment(error)) {
            level.entries.push_back(it->path());
        }
        if (error) {
            listing.problems.push_back({dir.string(), error.message()});
            return;
        }
        std::sort(level.entries.begin(), level.entries.end(),
                  [](const fs::path &a, const fs::path &b) { return a.filename().native() < b.filename().native(); });
        stack.push_back(std::move(level));
    };
    enter(top);
    while (!stack.empty()) {
        Level &level = stack.back();
        if (level.next == level.entries.size()) {
            stack.pop_back();
            continue;
        }
        const fs::path path = level.entries[level.next++];
        std::error_code error;
        const fs::file_status status = fs::status(path, error);  // through links
        if (error) continue;                                     // a dangling link
        if (fs::is_directory(status)) {
            enter(path);
        } else if (fs::is_regular_file(status) && LooksLikePicture(path.string())) {
            listing.files.push_back(path.string());
        }
    }
}

void AddPath(const std::string &path, bool recursive, FileListing &listing) {
    std::error_code error;
    if (recursive && fs::is_directory(path, error)) {
        listing.named = false;
        WalkDirectory(fs::path(path), listing);
        return;
    }
    listing.files.push_back(path);
}

}  // namespace

bool LooksLikePicture(const std::string &path) { return HasPictureExtension(path) || HasPictureSignature(path); }

std::vector<std::string> ReadPathList(std::istream &in) {
    std::vector<std::string> paths;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) paths.push_back(std::move(line));
    }
    return paths;
}

FileListing ListFiles(const std::vector<std::string> &arguments, const std::vector<std::string> &lists,
                      bool recursive, std::istream &stdinList) {
    FileListing listing;
    for (const std::string &path : arguments) AddPath(path, recursive, listing);
    for (const std::string &list : lists) {
        listing.named = false;
        std::vector<std::string> paths;
        if (list == "-") {
            paths = ReadPathList(stdinList);
        } else {
            std::error_code error;
            if (fs::is_directory(list, error)) {
                listing.problems.push_back({list, "is a directory, not a list of files"});
                continue;
            }
            std::ifstream in(list, std::ios::binary);
            if (!in) {
                listing.problems.push_back({list, "the list of files cannot be opened"});
                continue;
            }
            paths = ReadPathList(in);
            if (in.bad()) {
                listing.problems.push_back({list, "the list of files cannot be read"});
            }
        }
        for (const std::string &path : paths) AddPath(path, recursive, listing);
    }
    return listing;
}
