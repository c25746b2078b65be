// pdf417decode on batches of files: the output of -j 4 is byte for byte
// that of -j 1 over a folder of 200 pictures (copies and damaged copies of
// the zint fixtures, made here at run time, and multi-page TIFFs); -r walks
// directories, --files-from reads lists; the progress line shows on a
// terminal (util-linux script gives the program one) and never on stdout;
// exit statuses with bad files among good ones.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char **environ;

namespace {

namespace fs = std::filesystem;

const std::string kProgram = PDF417DECODE_PROGRAM;
const std::string kExamples = NX_EXAMPLES_DIR;
const std::string kFixtures = NX_CLI_FIXTURE_DIR;

struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

std::string ReadAll(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteAll(const fs::path &path, const std::string &bytes) {
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A scratch directory, removed at the end.
class ScratchDir {
public:
    explicit ScratchDir(const std::string &name)
        : path_(fs::temp_directory_path() / (name + "_" + std::to_string(::getpid()))) {
        fs::remove_all(path_);
        fs::create_directories(path_);
    }
    ~ScratchDir() { fs::remove_all(path_); }
    const fs::path &path() const { return path_; }

private:
    fs::path path_;
};

// Runs program with args, stdin from a file holding input; stdout and
// stderr to files.
Outcome RunProgram(const std::string &program, const std::vector<std::string> &args, const std::string &input = "") {
    static int counter = 0;
    ScratchDir dir("pdf417decode_batch_run_" + std::to_string(counter++));
    const std::string inPath = (dir.path() / "in").string();
    const std::string outPath = (dir.path() / "out").string();
    const std::string errPath = (dir.path() / "err").string();
    WriteAll(inPath, input);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, inPath.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<std::string> all = {program};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (std::string &a : all) argv.push_back(a.data());
    argv.push_back(nullptr);

    Outcome outcome;
    pid_t pid;
    int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned == 0) {
        int wstatus = 0;
        if (waitpid(pid, &wstatus, 0) == pid && WIFEXITED(wstatus)) outcome.status = WEXITSTATUS(wstatus);
    }
    outcome.out = ReadAll(outPath);
    outcome.err = ReadAll(errPath);
    return outcome;
}

Outcome Decode(const std::vector<std::string> &args, const std::string &input = "") {
    return RunProgram(kProgram, args, input);
}

size_t Count(const std::string &text, const std::string &part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// stderr without the lines an image library writes there itself, at the
// moment it reads (libpng's "libpng error: ..."): only the tool's own lines
// come in file order.
std::string ToolLines(const std::string &err) {
    std::istringstream in(err);
    std::string kept;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("pdf417decode: ", 0) == 0) kept += line + "\n";
    }
    return kept;
}

const char kBoardingPass[] = "M1DOE/JANE MARIE     EXK7QPZ LHRJFKBA 0175 123Y012A0001 100";

// 200 pictures: each source in turn under a numbered name, some cut short
// (a PNG that does not decode, a TIFF whose later pages are gone), an empty
// file and a text file named .png; the folder also holds a text file that
// -r leaves out.
void MakeFolder(const fs::path &dir) {
    const std::vector<std::string> sources = {
        kFixtures + "/eci_utf8.png",    kFixtures + "/macro_a_1of2.png", kExamples + "/multipage.tif",
        kFixtures + "/eci_sjis.png",    kFixtures + "/blank.png",        kExamples + "/boarding_pass.png",
        kFixtures + "/macro_b_2of3.png", kFixtures + "/init.png",        kExamples + "/id_card.png",
        kFixtures + "/macro_a_2of2.png", kFixtures + "/lines.png",       kFixtures + "/eci_8859_5.png",
    };
    for (int i = 0; i < 200; ++i) {
        char name[32];
        const int kind = i % 17;
        if (kind == 13) {  // a PNG cut in its pixel data
            std::snprintf(name, sizeof name, "p%03d_cut.png", i);
            WriteAll(dir / name, ReadAll(kExamples + "/boarding_pass.png").substr(0, 120));
        } else if (kind == 14) {  // a TIFF cut after its first page
            std::snprintf(name, sizeof name, "p%03d_cut.tif", i);
            WriteAll(dir / name, ReadAll(kExamples + "/multipage.tif").substr(0, 1500 + 40 * (i % 5)));
        } else if (kind == 15) {
            std::snprintf(name, sizeof name, "p%03d_empty.png", i);
            WriteAll(dir / name, "");
        } else if (kind == 16) {
            std::snprintf(name, sizeof name, "p%03d_text.png", i);
            WriteAll(dir / name, "not a picture\n");
        } else {
            const std::string &source = sources[static_cast<size_t>(i) % sources.size()];
            std::snprintf(name, sizeof name, "p%03d", i);
            fs::copy_file(source, dir / (name + fs::path(source).extension().string()));
        }
    }
    WriteAll(dir / "readme.txt", "left out by -r\n");
}

TEST(Pdf417decodeBatch, OutputOfFourJobsIsThatOfOne) {
    ScratchDir dir("pdf417decode_batch_folder");
    MakeFolder(dir.path());
    const std::string folder = dir.path().string();

    for (const std::vector<std::string> &form : {std::vector<std::string>{"--json"}, {"--join"}}) {
        std::vector<std::string> one = form, four = form;
        one.insert(one.end(), {"-j", "1", "-r", folder});
        four.insert(four.end(), {"--jobs=4", "-r", folder});
        const Outcome serial = Decode(one);
        const Outcome parallel = Decode(four);
        SCOPED_TRACE(form[0]);
        EXPECT_EQ(serial.status, 2);  // the damaged files
        EXPECT_EQ(parallel.status, serial.status);
        EXPECT_EQ(parallel.out, serial.out);
        EXPECT_EQ(ToolLines(parallel.err), ToolLines(serial.err));
        // 11 each of cut PNGs, empty files and text files: 33 complaints at
        // least (and the cut TIFFs' lost pages).
        EXPECT_GE(Count(serial.err, "pdf417decode: "), 33u);
        EXPECT_EQ(Count(serial.err, "_empty.png: "), 11u);
        EXPECT_EQ(Count(serial.out, "readme.txt"), 0u);
        if (form[0] == "--json") {
            // Every page of each whole multi-page TIFF, in page order.
            EXPECT_EQ(Count(serial.out, "multipage") , 0u);
            size_t whole = 0;
            for (const auto &entry : fs::directory_iterator(dir.path())) {
                whole += entry.path().extension() == ".tif" && entry.path().string().find("_cut") == std::string::npos;
            }
            EXPECT_EQ(whole, 13u);
            EXPECT_EQ(Count(serial.out, "\"page\":2,"), whole);
            const std::string copy = "{\"file\":\"" + folder + "/p002.tif\",\"page\":";
            const size_t a = serial.out.find(copy + "0,"), b = serial.out.find(copy + "1,"),
                         c = serial.out.find(copy + "2,");
            EXPECT_TRUE(a < b && b < c && c != std::string::npos) << serial.out;
        }
    }

    // The same files named in an order of their own: the output follows it.
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(dir.path())) names.push_back(entry.path().string());
    std::sort(names.rbegin(), names.rend());
    std::vector<std::string> one = {"-j1", "--"}, three = {"-j3", "--"};
    one.insert(one.end(), names.begin(), names.end());
    three.insert(three.end(), names.begin(), names.end());
    const Outcome serial = Decode(one);
    const Outcome parallel = Decode(three);
    EXPECT_EQ(parallel.out, serial.out);
    EXPECT_EQ(ToolLines(parallel.err), ToolLines(serial.err));
    EXPECT_LT(serial.out.find("/p197.png"), serial.out.find("/p000.png"));
    // Named as arguments, readme.txt is decoded and found not to be a picture.
    EXPECT_EQ(Count(serial.err, "readme.txt: "), 1u);
}

TEST(Pdf417decodeBatch, RecursiveWalkAndFileLists) {
    ScratchDir dir("pdf417decode_batch_tree");
    const fs::path top = dir.path() / "tree";
    fs::create_directories(top / "sub" / "deeper");
    fs::copy_file(kExamples + "/boarding_pass.png", top / "b.png");
    fs::copy_file(kFixtures + "/init.png", top / "sub" / "deeper" / "init.PNG");
    fs::copy_file(kFixtures + "/eci_utf8.png", top / "sub" / "no_extension");  // found by its content
    WriteAll(top / "sub" / "notes.txt", "not a picture");                        // left out
    fs::create_directory_symlink("..", top / "sub" / "up");                      // a loop: not walked
    fs::create_symlink("../b.png", top / "sub" / "link.png");                    // a link to a file: decoded
    const std::string t = top.string();

    Outcome r = Decode({"-r", t});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, t + "/b.png: " + kBoardingPass + "\n" +
                         t + "/sub/deeper/init.PNG: INIT 42\n" +
                         t + "/sub/link.png: " + kBoardingPass + "\n" +
                         t + "/sub/no_extension: Grüße €\n");
    EXPECT_EQ(r.err, "");
    // One file found by -r still gets its name in front.
    r = Decode({"--recursive", t + "/sub/deeper"});
    EXPECT_EQ(r.out, t + "/sub/deeper/init.PNG: INIT 42\n");
    // Without -r a directory is trouble, as before.
    r = Decode({t});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "pdf417decode: " + t + ": is a directory\n");

    // A list on stdin, in its own order, CR LF ends and blank lines too; the
    // arguments come first.
    const std::string list = t + "/sub/deeper/init.PNG\r\n\n" + t + "/b.png\n" + t + "/missing.png\n";
    r = Decode({"-j2", "--files-from", "-", t + "/sub/no_extension"}, list);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, t + "/sub/no_extension: Grüße €\n" + t + "/sub/deeper/init.PNG: INIT 42\n" + t +
                         "/b.png: " + kBoardingPass + "\n");
    EXPECT_EQ(r.err, "pdf417decode: " + t + "/missing.png: No such file or directory\n");
    // A list from a file; with -r a listed directory is walked.
    WriteAll(dir.path() / "list", t + "/sub/deeper\n");
    r = Decode({"-r", "--files-from=" + (dir.path() / "list").string()});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, t + "/sub/deeper/init.PNG: INIT 42\n");
    // An empty list decodes nothing; a list that is not there is trouble.
    r = Decode({"--files-from", "-"}, "");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out + r.err, "");
    r = Decode({"--files-from", t + "/none"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "pdf417decode: " + t + "/none: the list of files cannot be opened\n");
}

TEST(Pdf417decodeBatch, ExitStatusesWithBadFilesAmongGoodOnes) {
    const std::string good = kExamples + "/boarding_pass.png", blank = kFixtures + "/blank.png";
    const std::string missing = kFixtures + "/missing.png", text = kFixtures + "/not_an_image.png";
    const std::string a1 = kFixtures + "/macro_a_1of2.png";
    struct Case {
        std::vector<std::string> args;
        int status;
        size_t complaints;
    } cases[] = {
        {{good, blank}, 0, 0},
        {{blank, blank}, 1, 0},
        {{good, missing, text, good}, 2, 2},
        {{missing, blank}, 2, 1},
        {{"--join", a1, good}, 3, 1},           // a segment missing
        {{"--join", a1, missing, good}, 2, 2},  // 2 wins over 3
    };
    for (const Case &c : cases) {
        for (const char *jobs : {"-j1", "-j4"}) {
            std::vector<std::string> args = c.args;
            args.insert(args.begin(), jobs);
            SCOPED_TRACE(jobs + std::string(" ") + fs::path(c.args.back()).filename().string());
            const Outcome r = Decode(args);
            EXPECT_EQ(r.status, c.status);
            EXPECT_EQ(Count(r.err, "pdf417decode: "), c.complaints) << r.err;
            // The good files are decoded all the same, each once.
            EXPECT_EQ(Count(r.out, kBoardingPass),
                      static_cast<size_t>(std::count(c.args.begin(), c.args.end(), good)));
        }
    }
}

// The progress line on a terminal: script(1) runs the program on a
// pseudo-terminal; stdout goes to a file.
TEST(Pdf417decodeBatch, ProgressLineOnATerminalOnly) {
    if (::access("/usr/bin/script", X_OK) != 0) GTEST_SKIP() << "util-linux script is not installed";
    ScratchDir dir("pdf417decode_batch_progress");
    const std::string out = (dir.path() / "out").string();
    const std::string files = kExamples + "/boarding_pass.png " + kExamples + "/multipage.tif " + kExamples +
                              "/id_card.png";
    auto onTerminal = [&](const std::string &options) {
        return RunProgram("/usr/bin/script", {"-qec", kProgram + " " + options + " " + files + " >" + out, "/dev/null"});
    };

    Outcome r = onTerminal("-j2");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("0/3 files, 0 symbols"), std::string::npos) << r.out;
    const std::string erase = "\r\033[K";
    ASSERT_GE(r.out.size(), erase.size());
    EXPECT_EQ(r.out.substr(r.out.size() - erase.size()), erase);
    std::string decoded = ReadAll(out);
    EXPECT_EQ(Count(decoded, "\n"), 5u) << decoded;
    EXPECT_EQ(decoded.find("files"), std::string::npos);
    EXPECT_EQ(decoded.find('\r'), std::string::npos);

    r = onTerminal("--no-progress");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    // One file: no line unless asked for.
    r = RunProgram("/usr/bin/script", {"-qec", kProgram + " " + kExamples + "/id_card.png >" + out, "/dev/null"});
    EXPECT_EQ(r.out, "");
    r = RunProgram("/usr/bin/script", {"-qec", kProgram + " --progress " + kExamples + "/id_card.png >" + out, "/dev/null"});
    EXPECT_NE(r.out.find("0/1 files, 0 symbols"), std::string::npos) << r.out;
}

}  // namespace
