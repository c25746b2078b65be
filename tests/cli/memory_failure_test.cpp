// pdf417decode under failing memory: the allocator of failing_malloc.c
// (LD_PRELOAD) makes allocation k of a normal run fail, for k over the run
// (on the PNG every k; on the TIFF, and with -j 2, where the numbering
// varies between runs, the first 30 and a sample of about 150 more, unless
// NX_CLI_MEMORY_SWEEP=full asks for every k), on a small PNG with an ECI
// (its text goes through iconv) and on the 3-page TIFF. About 500 runs of
// the program, some seconds; the full sweep about 1200. Each run ends either as the normal run did, or
// with status 2 and a message on stderr; never as a success with fewer
// symbols or a status 1 ("nothing found"), never with "text":null, and
// never with a crash or an uncaught exception in the tool. Crashes inside
// the libraries below it (page reader, Leptonica, libtiff, libpng) are
// counted by the module where they happened and printed, not failed here:
// they are the page reader's to mend.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

extern char **environ;

namespace {

namespace fs = std::filesystem;

const std::string kProgram = PDF417DECODE_PROGRAM;
const std::string kShim = NX_FAILING_MALLOC;

struct Run {
    int status = -1;  // exit status, or -signal
    std::string out, err, trace;
    long allocations = -1;
};

std::string ReadAll(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

Run RunWithFailure(const std::vector<std::string> &args, long failing) {
    const fs::path dir = fs::temp_directory_path() / ("pdf417decode_memory_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string out = (dir / "out").string(), err = (dir / "err").string();
    const std::string count = (dir / "count").string(), trace = (dir / "trace").string();
    fs::remove(count);
    fs::remove(trace);
    std::vector<std::string> env = {"LD_PRELOAD=" + kShim, "NX_FAIL_ALLOCATION=" + std::to_string(failing),
                                    "NX_ALLOCATION_COUNT=" + count, "NX_CRASH_TRACE=" + trace,
                                    "PATH=/usr/bin:/bin"};
    // NX_CLI_LIBRARY_PATH: other builds of the libraries to run the program on.
    if (const char *libraries = std::getenv("NX_CLI_LIBRARY_PATH")) env.push_back(std::string("LD_LIBRARY_PATH=") + libraries);
    std::vector<char *> envp;
    for (std::string &e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> all = {kProgram};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (std::string &a : all) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    Run run;
    pid_t pid;
    if (posix_spawn(&pid, kProgram.c_str(), &actions, nullptr, argv.data(), envp.data()) == 0) {
        int wstatus = 0;
        if (waitpid(pid, &wstatus, 0) == pid) {
            run.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : WIFSIGNALED(wstatus) ? -WTERMSIG(wstatus) : -999;
        }
    }
    posix_spawn_file_actions_destroy(&actions);
    run.out = ReadAll(out);
    run.err = ReadAll(err);
    run.trace = ReadAll(trace);
    const std::string counted = ReadAll(count);
    if (!counted.empty()) run.allocations = std::atol(counted.c_str());
    return run;
}

// The module of the first frame of a crash that is not the failing
// allocator, the C library or the C++ library (whose abort() follows an
// uncaught exception or a failed thread-exit registration of its caller).
std::string CrashSite(const std::string &trace) {
    std::istringstream in(trace);
    for (std::string line; std::getline(in, line);) {
        const std::string module = fs::path(line.substr(0, line.find('('))).filename().string();
        if (module.find("failing_malloc") != std::string::npos || module.rfind("libc.so", 0) == 0 ||
            module.rfind("libstdc++", 0) == 0 || module.rfind("libgcc", 0) == 0 || module.empty()) {
            continue;
        }
        return module;
    }
    return "unknown";
}

struct Tally {
    std::map<std::string, int> outcomes;
    std::vector<std::string> faults;  // what must not happen, with k
};

void Sweep(const std::string &name, const std::vector<std::string> &args, bool sampled, Tally &tally) {
    const Run normal = RunWithFailure(args, 0);
    ASSERT_EQ(normal.status, 0) << normal.err;
    ASSERT_GT(normal.allocations, 0);
    ASSERT_EQ(normal.out.find("\"text\":null"), std::string::npos);
    const bool full = std::getenv("NX_CLI_MEMORY_SWEEP") && std::string(std::getenv("NX_CLI_MEMORY_SWEEP")) == "full";
    const long n = normal.allocations;
    const long stride = full || !sampled ? 1 : std::max<long>(1, n / 150);
    std::vector<long> ks;
    for (long k = 1; k <= n; k += (k <= 30 ? 1 : stride)) ks.push_back(k);
    std::printf("%s: %ld allocations in a normal run, %zu runs\n", name.c_str(), n, ks.size());
    for (long k : ks) {
        const Run r = RunWithFailure(args, k);
        std::string outcome;
        if (r.status < 0) {
            outcome = "crash in " + CrashSite(r.trace);
            if (outcome == "crash in pdf417decode" || outcome == "crash in libNxPDF417Decode.so.1" ||
                r.err.find("terminate called") != std::string::npos) {
                tally.faults.push_back(name + " k=" + std::to_string(k) + ": " + outcome + "\n" + r.trace + r.err);
            }
        } else if (r.out.find("\"text\":null") != std::string::npos) {
            outcome = "text null";
            tally.faults.push_back(name + " k=" + std::to_string(k) + ": \"text\":null for a memory failure");
        } else if (r.status == 0 && r.out == normal.out) {
            outcome = "as normal";
        } else if (r.status == 2 && !r.err.empty()) {
            outcome = "status 2 with a message";
        } else {
            outcome = "status " + std::to_string(r.status) + (r.status == 0 ? " with fewer symbols" : "") +
                      (r.err.empty() ? ", no message" : ", message");
            tally.faults.push_back(name + " k=" + std::to_string(k) + ": " + outcome + "\n" + r.err);
        }
        ++tally.outcomes[name + ": " + outcome];
    }
}

TEST(Pdf417decodeMemory, EveryFailedAllocationIsReportedOrHarmless) {
    Tally tally;
    Sweep("PNG", {"-j1", "--json", NX_CLI_FIXTURE_DIR "/eci_utf8.png"}, false, tally);
    Sweep("TIFF", {"-j1", "--json", NX_EXAMPLES_DIR "/multipage.tif"}, true, tally);
    // Several jobs: the numbering of allocations varies from run to run, the
    // outcomes may not.
    Sweep("PNG+TIFF -j2", {"-j2", "--json", NX_CLI_FIXTURE_DIR "/eci_sjis.png", NX_EXAMPLES_DIR "/multipage.tif"}, true, tally);
    for (const auto &[outcome, count] : tally.outcomes) std::printf("  %-50s %d\n", outcome.c_str(), count);
    std::string faults;
    for (const std::string &f : tally.faults) faults += f + "\n";
    EXPECT_TRUE(tally.faults.empty()) << faults;
}

}  // namespace
