// The pdf417decode program itself on the sample images: text and JSON
// output, options, exit statuses and messages. The program is started
// directly (no shell); its output goes to files that the test reads.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

// Starts the built program as a child process and compares its exit status, stdout and stderr with
// texts written out in the tests. Each test goes through RunProgram, which gives the run a
// directory of its own, waits for the program to end and returns an Outcome, so no run sees the
// output of another. The expected texts of the sample images are shared constants, and Example and
// Fixture turn short names into paths. The statuses expected throughout are 0 for symbols found, 1
// for nothing found, 2 for an error and 3 for a joined message that is incomplete.
extern char **environ;

namespace {

namespace fs = std::filesystem;

// The program and the two image directories are string macros that the build has to define.
const std::string kProgram = PDF417DECODE_PROGRAM;
const std::string kExamples = NX_EXAMPLES_DIR;
const std::string kFixtures = NX_CLI_FIXTURE_DIR;

// What one run left behind. The status stays -1 if the program could not be started or was ended
// by a signal; no test expects that value, so both show up as failures.
struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

// Reads in binary mode so that bytes compare exactly. A file that cannot be opened gives an empty
// string, the same as an empty file.
std::string ReadAll(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs the program with args after its own path and returns once it has ended. The output goes to
// files rather than pipes, so the program cannot block on a full pipe while waitpid waits for it.
Outcome RunProgram(const std::vector<std::string> &args) {
    // The process ID keeps test processes running at the same time apart, the counter the runs
    // within one process. It is a plain int, so runs must not be started from several threads at
    // once.
    static int counter = 0;
    const fs::path dir = fs::temp_directory_path() /
                         ("pdf417decode_run_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
    fs::create_directories(dir);
    const std::string outPath = (dir / "out").string();
    const std::string errPath = (dir / "err").string();

    // These actions take effect in the child, before the program starts: stdin reads as empty, and
    // descriptors 1 and 2 become the two files.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);

    // argv holds pointers into the strings of all, so all must stay unchanged and alive until the
    // spawn. The program path comes first, as argv[0].
    std::vector<std::string> all = {kProgram};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (std::string &a : all) argv.push_back(a.data());
    // posix_spawn finds the end of the arguments by this null pointer.
    argv.push_back(nullptr);

    Outcome outcome;
    pid_t pid;
    // The program gets the environment of the test itself. The result is 0 or an error number; pid
    // is set only on success, which is why the wait below depends on it.
    int spawned = posix_spawn(&pid, kProgram.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned == 0) {
        int wstatus = 0;
        // WEXITSTATUS has a meaning only after a normal exit, so a program ended by a signal keeps
        // status -1.
        if (waitpid(pid, &wstatus, 0) == pid && WIFEXITED(wstatus)) {
            outcome.status = WEXITSTATUS(wstatus);
        }
    }
    // Both files are read after the program has ended, when they are whole, and before the
    // directory is removed.
    outcome.out = ReadAll(outPath);
    outcome.err = ReadAll(errPath);
    fs::remove_all(dir);
    return outcome;
}

// Splits at line feeds and drops them. A final line feed adds no empty line, so "a\n" and "a" both
// give one line; tests that care about the last line feed compare the whole output instead.
std::vector<std::string> Lines(const std::string &text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Takes its argument by value, so the caller's list keeps its order. Comparing two sorted lists
// ignores the order but still notices a line that is missing or printed twice.
std::vector<std::string> Sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}

std::string Example(const std::string &name) { return kExamples + "/" + name; }

const char kBoardingPass[] = "M1DOE/JANE MARIE     EXK7QPZ LHRJFKBA 0175 123Y012A0001 100";
// The text output writes control bytes as visible escapes, so that a symbol stays on one line. The
// doubled backslashes stand for one printed backslash: the output holds the characters \n, not a
// line feed.
const char kIdCardEscaped[] =
    "@\\n\\x1E\\rANSI 636000100002DL00410185ZV02260032DLDAQD12345678\\nDCSSAMPLE\\nDACJANE\\nDADMARIE"
    "\\nDBD01152024\\nDBB05151990\\nDBA05152030\\nDBC2\\nDAYBLU\\nDAU066 in\\nDAG123 EXAMPLE ST"
    "\\nDAIANYTOWN\\nDAJVA\\nDAK000000000\\nDCFTEST0000FAKE\\nDCGUSA\\r";
// The place in the array is the page number from 0, while the texts count pages from 1:
// kInvoicePages[2] is the text of page 3.
const char *const kInvoicePages[] = {
    "INVOICE 2024-0117 page 1: 3 x widget 4.50 EUR",
    "INVOICE 2024-0117 page 2: 1 x gadget 19.90 EUR",
    "INVOICE 2024-0117 page 3: total 33.40 EUR, due 2024-02-15",
};
const char *const kParcels[] = {
    "Parcel 1 of 3: 12 kg, shelf A-07",
    "Parcel 2 of 3: 4 kg, shelf C-11",
    "Parcel 3 of 3: 9 kg, shelf F-02",
};

TEST(Pdf417decodeProgram, TextOutputOfEachExample) {
    struct Case {
        std::string file;
        std::vector<std::string> lines;  // in any order
    } cases[] = {
        {"boarding_pass.png", {kBoardingPass}},
        {"id_card.png", {kIdCardEscaped}},
        {"multipage.tif", {kInvoicePages[0], kInvoicePages[1], kInvoicePages[2]}},
        {"several_turned.png", {kParcels[0], kParcels[1], kParcels[2]}},
    };
    // The lines are compared sorted because the symbols of several_turned.png may come in any
    // order; the order of the TIFF pages is checked separately after the loop.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        Outcome r = RunProgram({Example(c.file)});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(Sorted(Lines(r.out)), Sorted(c.lines));
        EXPECT_EQ(r.err, "");
    }

    // Pages come in page order.
    EXPECT_EQ(Lines(RunProgram({Example("multipage.tif")}).out),
              (std::vector<std::string>{kInvoicePages[0], kInvoicePages[1], kInvoicePages[2]}));
}

TEST(Pdf417decodeProgram, SeveralFilesArePrefixedWithTheirNames) {
    const std::string a = Example("boarding_pass.png");
    const std::string b = kFixtures + "/blank.png";
    const std::string c = Example("id_card.png");
    Outcome r = RunProgram({a, b, c});
    // The blank image in the middle prints nothing and does not change the status, since the other
    // two files gave symbols. Blank images alone give status 1, as a later test checks.
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, a + ": " + kBoardingPass + "\n" + c + ": " + kIdCardEscaped + "\n");
    EXPECT_EQ(r.err, "");  // not a terminal: no progress line
}

// One JSON record per symbol; the corners are where make_examples.sh put each
// symbol: page p (from 0) at (40 (p + 1) + 20, 150 (p + 1) + 20), 274 pixels
// wide (137 modules of 2 pixels) and 9, 9 and 11 rows of 6 pixels high, with
// 4 data columns.
TEST(Pdf417decodeProgram, JsonRecordsOfAMultiPageTiff) {
    Outcome r = RunProgram({"--json", Example("multipage.tif")});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> lines = Lines(r.out);
    // Must stop the test on a mismatch, because the loop below indexes lines[0] to lines[2].
    ASSERT_EQ(lines.size(), 3u) << r.out;
    const std::string base64[] = {
        "SU5WT0lDRSAyMDI0LTAxMTcgcGFnZSAxOiAzIHggd2lkZ2V0IDQuNTAgRVVS",
        "SU5WT0lDRSAyMDI0LTAxMTcgcGFnZSAyOiAxIHggZ2FkZ2V0IDE5LjkwIEVVUg==",
        "SU5WT0lDRSAyMDI0LTAxMTcgcGFnZSAzOiB0b3RhbCAzMy40MCBFVVIsIGR1ZSAyMDI0LTAyLTE1",
    };
    // The path goes in without JSON escaping, so the comparison relies on an examples directory
    // whose name has no quote, backslash or control character.
    const std::string prefix = "{\"file\":\"" + Example("multipage.tif") + "\",";
    for (int p = 0; p < 3; ++p) {
        SCOPED_TRACE(p);
        // rfind with position 0 looks at the start of the line only, so this is a test for "begins
        // with".
        ASSERT_EQ(lines[p].rfind(prefix, 0), 0u) << lines[p];
        int page = -1, index = -1, length = -1, textStart = 0;
        int rows = -1, columns = -1, ecLevel = -1, errors = -1, erasures = -1, orientation = -1;
        float moduleWidth = 0;
        int c[8] = {};
        // The scan below reads at most 199 characters into this, which leaves one for the
        // terminating null.
        char base64Text[200] = {};
        // One format string fixes the order and spelling of the keys as well as reading the
        // values. The 19 are page and index, 8 corner values, 7 from rows to moduleWidth, length
        // and base64; %n is not counted.
        ASSERT_EQ(std::sscanf(lines[p].c_str() + prefix.size(),
                              "\"page\":%d,\"index\":%d,\"corners\":[[%d,%d],[%d,%d],[%d,%d],[%d,%d]],"
                              "\"rows\":%d,\"columns\":%d,\"ecLevel\":%d,\"compact\":false,\"errorsCorrected\":%d,"
                              "\"erasuresCorrected\":%d,\"orientation\":%d,\"moduleWidth\":%f,"
                              "\"readerInit\":false,\"macro\":null,\"eci\":[],"
                              "\"length\":%d,\"base64\":\"%199[A-Za-z0-9+/=]\",\"text\":%n",
                              &page, &index, &c[0], &c[1], &c[2], &c[3], &c[4], &c[5], &c[6], &c[7], &rows, &columns,
                              &ecLevel, &errors, &erasures, &orientation, &moduleWidth, &length, base64Text, &textStart),
                  19)
            << lines[p];
        // sscanf returns 19 even if the text after the base64 value does not match. In that case
        // %n is never reached and textStart keeps its 0, so this check covers the "text" key.
        ASSERT_GT(textStart, 0) << lines[p];
        EXPECT_EQ(page, p);
        EXPECT_EQ(index, 0);
        // zint chose error-correction level 2 for these short texts.
        EXPECT_EQ(rows, p == 2 ? 11 : 9);
        EXPECT_EQ(columns, 4);
        EXPECT_EQ(ecLevel, 2);
        EXPECT_EQ(errors, 0);
        EXPECT_EQ(erasures, 0);
        EXPECT_EQ(orientation, 0);
        EXPECT_NEAR(moduleWidth, 2.0, 0.1);
        EXPECT_EQ(static_cast<size_t>(length), std::string(kInvoicePages[p]).size());
        EXPECT_EQ(std::string(base64Text), base64[p]);
        // textStart counts from where the scan began, which is after the prefix, so the prefix
        // length is added back. What is left must be the quoted text and the closing brace, with
        // nothing after it.
        EXPECT_EQ(lines[p].substr(prefix.size() + textStart), "\"" + std::string(kInvoicePages[p]) + "\"}");
        // For p = 1 this gives left 100, top 320 and height 54, so the corners are (100,320),
        // (100,374), (374,320) and (374,374): top left, bottom left, top right, bottom right.
        const int left = 40 * (p + 1) + 20, top = 150 * (p + 1) + 20;
        const int height = (p == 2 ? 11 : 9) * 6;
        const int expected[8] = {left, top, left, top + height, left + 274, top, left + 274, top + height};
        for (int k = 0; k < 8; ++k) {
            // Corners may be off by up to 6 pixels, which is one row or three modules in these
            // images.
            EXPECT_NEAR(c[k], expected[k], 6) << "corner value " << k;
        }
    }
}

TEST(Pdf417decodeProgram, JsonOfBytesThatAreNotPrintable) {
    Outcome r = RunProgram({"--json", Example("id_card.png")});
    ASSERT_EQ(r.status, 0) << r.err;
    // base64 carries the 212 bytes; the text escapes the record separator,
    // CR and LF as JSON does.
    const std::string tail =
        "\"length\":212,\"base64\":\"QAoeDUFOU0kgNjM2MDAwMTAwMDAyREwwMDQxMDE4NVpWMDIyNjAwMzJETERBUUQxMjM0NTY3"
        "OApEQ1NTQU1QTEUKREFDSkFORQpEQURNQVJJRQpEQkQwMTE1MjAyNApEQkIwNTE1MTk5MApEQkEwNTE1MjAzMApEQkMyCkRBWUJM"
        "VQpEQVUwNjYgaW4KREFHMTIzIEVYQU1QTEUgU1QKREFJQU5ZVE9XTgpEQUpWQQpEQUswMDAwMDAwMDAKRENGVEVTVDAwMDBGQUtF"
        "CkRDR1VTQQ0=\",\"text\":\"@\\n\\u001E\\rANSI 636000100002DL00410185ZV02260032DLDAQD12345678\\nDCSSAMPLE"
        "\\nDACJANE\\nDADMARIE\\nDBD01152024\\nDBB05151990\\nDBA05152030\\nDBC2\\nDAYBLU\\nDAU066 in"
        "\\nDAG123 EXAMPLE ST\\nDAIANYTOWN\\nDAJVA\\nDAK000000000\\nDCFTEST0000FAKE\\nDCGUSA\\r\"}\n";
    // If the output were shorter than the tail, the subtraction below would wrap around and substr
    // would throw; this turns it into a plain failure that ends the test.
    ASSERT_GE(r.out.size(), tail.size());
    EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail);
    // The start and the end of the record are fixed, while the corners and the other measured
    // values between them are left open.
    EXPECT_EQ(r.out.rfind("{\"file\":\"" + Example("id_card.png") + "\",\"page\":0,\"index\":0,\"corners\":", 0), 0u);
}

// The rectangle limits the search; corners are still in page pixels.
TEST(Pdf417decodeProgram, RectangleAndMaximum) {
    // Left, top, right and bottom are inclusive, so this rectangle is 480 pixels wide and 570
    // high. Of the three parcels it must give the second alone.
    Outcome r = RunProgram({"--rect", "380,150,859,719", Example("several_turned.png")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, std::string(kParcels[1]) + "\n");

    // Also covers the form with "=". The symbol begins at (60,60) on the page; counted from the
    // corner of the rectangle it would be (30,30).
    r = RunProgram({"--json", "--rect=30,30,450,180", Example("several_turned.png")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("\"corners\":[[60,60],"), std::string::npos) << r.out;

    // Cutting through the only symbol leaves nothing.
    r = RunProgram({"--rect", "0,0,150,300", Example("boarding_pass.png")});
    // Status 1 means that the page was read and nothing was found, as opposed to 2 for an error.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");

    r = RunProgram({"--max", "1", Example("several_turned.png")});
    EXPECT_EQ(r.status, 0);
    // Which of the three parcels comes out is left open; just the number is checked.
    EXPECT_EQ(Lines(r.out).size(), 1u);

    // The maximum counts per page.
    r = RunProgram({"--max", "1", Example("multipage.tif")});
    // Three pages with at most one symbol each give three lines; a maximum over the whole file
    // would give one.
    EXPECT_EQ(Lines(r.out).size(), 3u);
}

// Status 2 wins over symbols found: a good image next to a missing file still ends with 2. Since
// stderr is compared whole, an image without symbols must stay silent, and a wrong option must be
// reported without a word about a.png.
TEST(Pdf417decodeProgram, ExitStatusesAndMessages) {
    const std::string missing = kFixtures + "/no_such_file.png";
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string err;  // the whole of stderr
    } cases[] = {
        {{kFixtures + "/blank.png"}, 1, ""},
        {{kFixtures + "/lines.png", kFixtures + "/blank.png"}, 1, ""},
        {{missing}, 2, "pdf417decode: " + missing + ": No such file or directory\n"},
        {{kFixtures + "/not_an_image.png"}, 2,
         "pdf417decode: " + kFixtures + "/not_an_image.png: not an image file that can be read\n"},
        {{kFixtures}, 2, "pdf417decode: " + kFixtures + ": is a directory\n"},
        {{Example("boarding_pass.png"), missing}, 2, "pdf417decode: " + missing + ": No such file or directory\n"},
        {{}, 2, "pdf417decode: no file given\nTry 'pdf417decode --help' for more information.\n"},
        {{"--jsn", "a.png"}, 2, "pdf417decode: unknown option '--jsn'\nTry 'pdf417decode --help' for more information.\n"},
        {{"--rect", "1,2,3", "a.png"}, 2,
         "pdf417decode: --rect wants four whole numbers L,T,R,B (pixels, inclusive), not '1,2,3'\n"
         "Try 'pdf417decode --help' for more information.\n"},
        {{"--max", "1000", "a.png"}, 2,
         "pdf417decode: --max wants a number from 1 to 500, not '1000'\n"
         "Try 'pdf417decode --help' for more information.\n"},
        {{"a.png", "--max"}, 2, "pdf417decode: option --max needs a value\nTry 'pdf417decode --help' for more information.\n"},
        {{"--json", "--raw", "a.png"}, 2,
         "pdf417decode: --json and --raw cannot be used together\nTry 'pdf417decode --help' for more information.\n"},
    };
    for (const Case &c : cases) {
        // back() on an empty vector is undefined, and one case has no arguments.
        SCOPED_TRACE(c.args.empty() ? "(none)" : c.args.back());
        Outcome r = RunProgram(c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, c.err);
    }
}

// Odd file names reach the reader as they are: no shell, no option parsing
// after "--".
TEST(Pdf417decodeProgram, OddFileNames) {
    const fs::path dir = fs::temp_directory_path() / ("pdf417decode_names_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    // The name has a leading dash, spaces, a command substitution, a semicolon and quotes. With
    // the directory in front the argument does not begin with the dash; relativeDash is the bare
    // name, which does.
    const std::string odd = (dir / "-boarding $(pass); 'x'.png").string();
    // Overwriting lets the test run even if an earlier process with the same ID left its copy
    // behind.
    fs::copy_file(Example("boarding_pass.png"), odd, fs::copy_options::overwrite_existing);
    const std::string relativeDash = "-boarding $(pass); 'x'.png";

    Outcome r = RunProgram({"--", odd});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, std::string(kBoardingPass) + "\n");

    r = RunProgram({"--json", "--", odd});
    // None of the odd characters needs escaping in JSON, so the name must appear exactly as given.
    EXPECT_NE(r.out.find("{\"file\":\"" + odd + "\","), std::string::npos) << r.out;

    // Without "--" the name is taken for an option.
    r = RunProgram({relativeDash});
    EXPECT_EQ(r.status, 2);
    fs::remove_all(dir);
}

std::string Fixture(const std::string &name) { return kFixtures + "/" + name + ".png"; }

// The first part ends in a space and has 31 bytes, the second has 27; joined they make the length
// of 58 that the JSON test expects. Nothing is put between segments.
const char kInvoiceA1[] = "Invoice 2024-0117: 3 x widget, ";
const char kInvoiceA2[] = "1 x gadget; total 33.40 EUR";
// The segments of file ID 815: ECI 26 in the first and last, the middle one
// UTF-8 bytes without an ECI of its own, which go on in UTF-8 when joined.
const char kGreeting[] = "Gr\xC3\xBC\xC3\x9F" "e, sch\xC3\xB6ne Welt \xE2\x82\xAC";
// The beginnings of the warnings for the two file IDs; kCountedFromZero is their common end and
// brings the line feed, so several warnings can simply be added together.
const std::string kWarnA = "pdf417decode: Macro PDF417 file ID 471001: ";
const std::string kWarnB = "pdf417decode: Macro PDF417 file ID 815: ";
const std::string kCountedFromZero = " (segments counted from 0)\n";

// zint's Macro PDF417 sequences given out of order, whole and with segments
// missing: joined in segment order, the missing ones named, exit status 3.
TEST(Pdf417decodeProgram, JoinsMacroSegmentsAcrossFiles) {
    // The file names count from 1, the segment indexes from 0: macro_b_2of3 holds segment 1, and
    // this is the number that the warnings name.
    const std::string a1 = Fixture("macro_a_1of2"), a2 = Fixture("macro_a_2of2");
    const std::string b1 = Fixture("macro_b_1of3"), b2 = Fixture("macro_b_2of3"), b3 = Fixture("macro_b_3of3");
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string out;
        std::string err;
    } cases[] = {
        {{"--join", a2, a1}, 0, kInvoiceA1 + std::string(kInvoiceA2) + "\n", ""},
        {{"--join", a2}, 3, std::string(kInvoiceA2) + "\n", kWarnA + "segment 0 is missing" + kCountedFromZero},
        {{"--join", a1}, 3, std::string(kInvoiceA1) + "\n", kWarnA + "segment 1 is missing" + kCountedFromZero},
        {{"--join", b3, b2, b1}, 0, std::string(kGreeting) + "\n", ""},
        {{"--join", b3, b1}, 3, "Gr\xC3\xBC\xC3\x9F" "e, Welt \xE2\x82\xAC\n",
         kWarnB + "segment 1 is missing" + kCountedFromZero},
        // Two file IDs at once, in the order each was first seen.
        {{"--join", b3, a2, b2, b1, a1}, 0,
         std::string(kGreeting) + "\n" + kInvoiceA1 + kInvoiceA2 + "\n", ""},
        {{"--join", b2, a2}, 3, "sch\xC3\xB6ne \n" + std::string(kInvoiceA2) + "\n",
         kWarnB + "segments 0 and 2 are missing" + kCountedFromZero + kWarnA + "segment 0 is missing" +
             kCountedFromZero},
        {{"--join", "--raw", b2, b1, b3}, 0, kGreeting, ""},
        {{"--join", "--raw", a1}, 3, kInvoiceA1, kWarnA + "segment 1 is missing" + kCountedFromZero},
        // Without --join each segment is a symbol of its own.
        {{a2, a1}, 0, a2 + ": " + kInvoiceA2 + "\n" + a1 + ": " + kInvoiceA1 + "\n", ""},
        {{"--raw", a2, a1}, 0, kInvoiceA2 + std::string(kInvoiceA1), ""},
    };
    // An incomplete message is still printed, with status 3 and a warning on stderr. For the case
    // b2, a2 no ECI is in force in the first message, and the text output passes its UTF-8 bytes
    // on as they are; the JSON text of the same segment reads them as ISO 8859-1.
    for (const Case &c : cases) {
        std::string trace;
        // Shows just the file names in a failure message, since the full paths are long; an option
        // such as --join has no directory and stays as it is.
        for (const std::string &arg : c.args) trace += fs::path(arg).filename().string() + " ";
        SCOPED_TRACE(trace);
        Outcome r = RunProgram(c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
    }
}

TEST(Pdf417decodeProgram, JsonOfJoinedAndSingleSegments) {
    const std::string a1 = Fixture("macro_a_1of2"), a2 = Fixture("macro_a_2of2");
    Outcome r = RunProgram({"--join", "--json", a2, a1});
    EXPECT_EQ(r.status, 0) << r.err;
    // The segments are listed by index although a2 was given first, each with the file, page and
    // symbol it came from. The index and the last mark belong to single segments, so the macro
    // object of the joined message has neither.
    EXPECT_EQ(r.out, "{\"macro\":{\"fileId\":\"471001\",\"segmentCount\":2},\"segments\":["
                     "{\"segmentIndex\":0,\"file\":\"" + a1 + "\",\"page\":0,\"index\":0},"
                     "{\"segmentIndex\":1,\"file\":\"" + a2 + "\",\"page\":0,\"index\":0}],"
                     "\"missing\":[],\"complete\":true,\"eci\":[],\"length\":58,"
                     "\"base64\":\"SW52b2ljZSAyMDI0LTAxMTc6IDMgeCB3aWRnZXQsIDEgeCBnYWRnZXQ7IHRvdGFsIDMzLjQwIEVVUg==\","
                     "\"text\":\"" + kInvoiceA1 + kInvoiceA2 + "\"}\n");

    // One segment alone: its Macro fields; without an ECI of its own its
    // UTF-8 bytes read as ISO 8859-1.
    struct Case {
        std::string fixture;
        std::string tail;  // from "macro" to the end of the line
    } cases[] = {
        {"macro_a_2of2",
         "\"macro\":{\"segmentIndex\":1,\"fileId\":\"471001\",\"segmentCount\":2,\"lastSegment\":true},\"eci\":[],"
         "\"length\":27,\"base64\":\"MSB4IGdhZGdldDsgdG90YWwgMzMuNDAgRVVS\",\"text\":\"" + std::string(kInvoiceA2) + "\"}\n"},
        {"macro_b_1of3",
         "\"macro\":{\"segmentIndex\":0,\"fileId\":\"815\",\"segmentCount\":3,\"lastSegment\":false},"
         "\"eci\":[{\"eci\":26,\"offset\":0}],\"length\":9,\"base64\":\"R3LDvMOfZSwg\","
         "\"text\":\"Gr\xC3\xBC\xC3\x9F" "e, \"}\n"},
        {"macro_b_2of3",
         "\"macro\":{\"segmentIndex\":1,\"fileId\":\"815\",\"segmentCount\":3,\"lastSegment\":false},\"eci\":[],"
         "\"length\":8,\"base64\":\"c2Now7ZuZSA=\",\"text\":\"sch\xC3\x83\xC2\xB6ne \"}\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fixture);
        r = RunProgram({"--json", Fixture(c.fixture)});
        // Without --join a lone segment is an ordinary symbol and ends with status 0; with --join
        // the same file would give 3.
        EXPECT_EQ(r.status, 0) << r.err;
        ASSERT_GE(r.out.size(), c.tail.size());
        EXPECT_EQ(r.out.substr(r.out.size() - c.tail.size()), c.tail);
    }
}

// zint's ECI symbols: base64 the bytes of the character set, text in UTF-8;
// and the reader initialisation flag.
TEST(Pdf417decodeProgram, EciTextAndReaderInitialisation) {
    struct Case {
        std::string fixture;
        std::string tail;  // from "readerInit" to the end of the JSON line
        std::string line;  // the text form
        std::string raw;   // the bytes
    } cases[] = {
        {"eci_8859_5",
         "\"readerInit\":false,\"macro\":null,\"eci\":[{\"eci\":7,\"offset\":0}],\"length\":11,"
         "\"base64\":\"v+DY0tXiLCDc2OA=\",\"text\":\"\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82, "
         "\xD0\xBC\xD0\xB8\xD1\x80\"}\n",
         "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82, \xD0\xBC\xD0\xB8\xD1\x80\n",
         "\xBF\xE0\xD8\xD2\xD5\xE2, \xDC\xD8\xE0"},
        {"eci_sjis",
         "\"readerInit\":false,\"macro\":null,\"eci\":[{\"eci\":20,\"offset\":0}],\"length\":16,"
         "\"base64\":\"k/qWe4zqgsyDZYNMg1iDZw==\",\"text\":\"日本語のテキスト\"}\n",
         "日本語のテキスト\n", "\x93\xFA\x96\x7B\x8C\xEA\x82\xCC\x83\x65\x83\x4C\x83\x58\x83\x67"},
        {"eci_utf8",
         "\"readerInit\":false,\"macro\":null,\"eci\":[{\"eci\":26,\"offset\":0}],\"length\":11,"
         "\"base64\":\"R3LDvMOfZSDigqw=\",\"text\":\"Grüße €\"}\n",
         "Grüße €\n", "Grüße €"},
        {"init",
         "\"readerInit\":true,\"macro\":null,\"eci\":[],\"length\":7,\"base64\":\"SU5JVCA0Mg==\",\"text\":\"INIT 42\"}\n",
         "INIT 42\n", "INIT 42"},
    };
    // Each image is read three times, once for each output form. The length in the JSON is that of
    // the bytes before conversion: the 8 characters of eci_sjis take 16 bytes there and 24 in
    // UTF-8. The text form ends in a line feed, the raw form adds nothing.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fixture);
        Outcome r = RunProgram({"--json", Fixture(c.fixture)});
        EXPECT_EQ(r.status, 0) << r.err;
        ASSERT_GE(r.out.size(), c.tail.size());
        EXPECT_EQ(r.out.substr(r.out.size() - c.tail.size()), c.tail);
        r = RunProgram({Fixture(c.fixture)});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, c.line);
        r = RunProgram({"--raw", Fixture(c.fixture)});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, c.raw);
    }
}

TEST(Pdf417decodeProgram, HelpAndVersion) {
    Outcome r = RunProgram({"--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind("Usage: pdf417decode [--json | --raw] [--join] [--rect L,T,R,B] [--max N] [-j N] [-r]\n"
                          "                    [--files-from LIST] [--progress | --no-progress] [--] FILE...\n",
                          0),
              0u);
    for (const char *option : {"-j, --jobs N", "-r, --recursive", "--files-from LIST", "--progress", "--no-progress"}) {
        // The line feed and two spaces in front tie the match to the option's own line in the
        // list, so a mention in the usage lines is not enough. They also keep --progress from
        // matching the --no-progress line.
        EXPECT_NE(r.out.find(std::string("\n  ") + option + " "), std::string::npos) << option;
    }
    EXPECT_EQ(r.err, "");

    r = RunProgram({"--version"});
    EXPECT_EQ(r.status, 0);
    // The version comes from a macro of the build, so the test needs no change when it is raised.
    EXPECT_EQ(r.out, std::string("pdf417decode ") + PDF417DECODE_VERSION_TEXT + "\n");
}

}  // namespace

TEST(Pdf417decodeProgram, APageThePageReaderRefusesGetsItsReason) {
    // A BMP compressed with bit fields of a kind not read (compression 9).
    std::vector<unsigned char> bmp(70, 0);
    // The BMP fields are little-endian and the vector starts as zeros, so for values below 256
    // setting the lowest byte is enough. The pixel data start at 62; two rows of 2 pixels, each
    // padded to 4 bytes, end at 70, the size of the vector.
    bmp[0] = 'B';
    bmp[1] = 'M';
    bmp[10] = 62;
    bmp[14] = 40;
    bmp[18] = 2;
    bmp[22] = 2;
    bmp[26] = 1;
    bmp[28] = 8;
    bmp[30] = 9;
    const std::string file = ::testing::TempDir() + "/odd_compression.bmp";
    // The stream is a temporary that is closed at the end of this statement, so the file is
    // complete on disk before the program starts.
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char *>(bmp.data()), bmp.size());
    const Outcome r = RunProgram({file});
    EXPECT_EQ(r.status, 2);
    // The file is recognised as an image, so the message gives the reason for the refusal instead
    // of the "not an image file" text of the earlier test.
    EXPECT_EQ(r.err, "pdf417decode: " + file + ": the image cannot be read: a BMP of compression 9, which is not read\n");
}
