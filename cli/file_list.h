// The files pdf417decode decodes: those named as arguments, those named in
// lists (--files-from) and, with -r, the picture files found in directories.
#pragma once

#include <istream>
#include <string>
#include <vector>

// A path that could not be listed, and why.
struct ListProblem {
    std::string path;
    std::string reason;
};

struct FileListing {
    std::vector<std::string> files;     // in the order they are decoded
    std::vector<ListProblem> problems;  // lists and directories that could not be read
    bool named = true;                  // every file was named as an argument
};

// True when the file's first bytes are those of a PNG, JPEG, BMP, TIFF, GIF,
// PNM or WebP, or when its name ends in one of their extensions.
bool LooksLikePicture(const std::string &path);

// Reads one path a line (a CR before the line's end is dropped, empty lines
// are skipped).
std::vector<std::string> ReadPathList(std::istream &in);

// The files to decode: the arguments and then the paths of each list, in
// order; with recursive, an argument or listed path that is a directory
// stands for the picture files under it, walked in name order (links to
// files and directories followed, but never into a directory that is being
// walked already). Other paths stay as they are given: decoding names their
// trouble. stdinList: where a list named "-" is read.
FileListing ListFiles(const std::vector<std::string> &arguments, const std::vector<std::string> &lists,
                      bool recursive, std::istream &stdinList);
