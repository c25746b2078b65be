// pdf417decode's argument parsing.
#include "command_line.h"

#include <gtest/gtest.h>

namespace {

// One options object serves all the calls, so the checks also show that each parse starts from the
// defaults: a value left over from an earlier call would fail them.
TEST(ParseCommandLine, AcceptedForms) {
    ToolOptions options;
    std::string error;

    // A failed parse ends the test here, since the fields checked next would mean nothing.
    ASSERT_TRUE(ParseCommandLine({"a.png"}, options, error)) << error;
    EXPECT_EQ(options.action, ToolOptions::Action::Decode);
    EXPECT_FALSE(options.json);
    EXPECT_FALSE(options.raw);
    EXPECT_FALSE(options.join);
    EXPECT_FALSE(options.rectGiven);
    // 0 stands for "not given"; it cannot be typed, as --max 0 is among the mistakes below.
    EXPECT_EQ(options.maxCount, 0u);
    EXPECT_EQ(options.files, std::vector<std::string>{"a.png"});

    // Values given as separate arguments; the next call gives them after an equals sign.
    ASSERT_TRUE(ParseCommandLine({"--json", "--rect", "10,20,300,4000", "--max", "3", "a.png", "b.tif"},
                                 options, error))
        << error;
    EXPECT_TRUE(options.json);
    EXPECT_TRUE(options.rectGiven);
    EXPECT_EQ(options.left, 10u);
    EXPECT_EQ(options.top, 20u);
    EXPECT_EQ(options.right, 300u);
    EXPECT_EQ(options.bottom, 4000u);
    EXPECT_EQ(options.maxCount, 3u);
    EXPECT_EQ(options.files, (std::vector<std::string>{"a.png", "b.tif"}));

    // Both upper limits: 4294967295 is the largest 32-bit number and 500 the largest count. One
    // more of either, 4294967296 or 501, is refused in the Mistakes test.
    ASSERT_TRUE(ParseCommandLine({"--rect=0,0,4294967295,1", "--max=500", "x"}, options, error)) << error;
    EXPECT_EQ(options.right, 4294967295u);
    EXPECT_EQ(options.maxCount, 500u);

    // After "--" everything is a file name, also names that look like options.
    ASSERT_TRUE(ParseCommandLine({"--", "--json", "-x.png"}, options, error)) << error;
    // Was true two calls earlier, so this also checks the reset.
    EXPECT_FALSE(options.json);
    EXPECT_EQ(options.files, (std::vector<std::string>{"--json", "-x.png"}));

    // An option is still recognised after a file name. --join goes with --raw and with --json,
    // while --json and --raw together are refused.
    ASSERT_TRUE(ParseCommandLine({"--join", "a.png", "--raw"}, options, error)) << error;
    EXPECT_TRUE(options.join);
    EXPECT_TRUE(options.raw);
    EXPECT_FALSE(options.json);
    ASSERT_TRUE(ParseCommandLine({"--json", "--join", "a.png"}, options, error)) << error;
    EXPECT_TRUE(options.join);
    EXPECT_TRUE(options.json);

    // Batches: jobs, directories, lists, progress.
    ASSERT_TRUE(ParseCommandLine({"a.png"}, options, error));
    EXPECT_EQ(options.jobs, 0u);  // one per core
    EXPECT_FALSE(options.recursive);
    EXPECT_EQ(options.progress, ToolOptions::Progress::Auto);
    // A list counts as input, so no file name is needed; -r alone is refused. The "-" is accepted
    // as a list name, though not as a picture.
    ASSERT_TRUE(ParseCommandLine({"-j", "4", "-r", "--files-from", "-", "--no-progress"}, options, error)) << error;
    EXPECT_EQ(options.jobs, 4u);
    EXPECT_TRUE(options.recursive);
    EXPECT_TRUE(options.files.empty());
    EXPECT_EQ(options.fileLists, std::vector<std::string>{"-"});
    EXPECT_EQ(options.progress, ToolOptions::Progress::Off);
    // The count may be attached to -j, and 1024 is the highest allowed. Repeated --files-from
    // options add up in the order given instead of the last one winning.
    ASSERT_TRUE(ParseCommandLine({"-j1024", "--recursive", "--progress", "--files-from=l1", "--files-from", "l2", "d"},
                                 options, error))
        << error;
    EXPECT_EQ(options.jobs, 1024u);
    EXPECT_EQ(options.fileLists, (std::vector<std::string>{"l1", "l2"}));
    EXPECT_EQ(options.files, std::vector<std::string>{"d"});
    EXPECT_EQ(options.progress, ToolOptions::Progress::On);
    ASSERT_TRUE(ParseCommandLine({"--jobs=2", "a.png"}, options, error)) << error;
    EXPECT_EQ(options.jobs, 2u);

    // Help is chosen although a file is named before it.
    ASSERT_TRUE(ParseCommandLine({"a.png", "--help"}, options, error));
    EXPECT_EQ(options.action, ToolOptions::Action::Help);
    // No file is needed here, while an empty command line is a mistake.
    ASSERT_TRUE(ParseCommandLine({"--version"}, options, error));
    EXPECT_EQ(options.action, ToolOptions::Action::Version);
}

TEST(ParseCommandLine, Mistakes) {
    // The a.png after a bad option matters: without it the parse would fail for want of a file,
    // and the row would pass even if the option were wrongly accepted.
    const std::vector<std::vector<std::string>> cases = {
        {},                                      // no file
        {"--json"},                              // still no file
        {"--frobnicate", "a.png"},               // unknown option
        {"-", "a.png"},                          // standard input is not read
        {"--rect"},                              // value missing
        {"--rect", "1,2,3", "a.png"},            // three numbers
        {"--rect", "1,2,3,4,5", "a.png"},        // five numbers
        {"--rect", "1,2,,4", "a.png"},           // empty number
        {"--rect", "-1,2,3,4", "a.png"},         // sign
        {"--rect", "1, 2,3,4", "a.png"},         // blank
        {"--rect", "4294967296,0,0,0", "a.png"}, // overflow
        {"--max", "0", "a.png"},
        {"--max", "501", "a.png"},
        {"--max", "two", "a.png"},
        {"--max=", "a.png"},
        {"--json=yes", "a.png"},
        {"--json", "--raw", "a.png"},            // two output forms
        {"--raw=1", "a.png"},
        {"--join=yes", "a.png"},
        {"-j", "0", "a.png"},                    // jobs from 1 to 1024
        {"-j1025", "a.png"},
        {"--jobs=two", "a.png"},
        {"-j", "a.png"},                         // a file name is no count
        {"-j"},
        {"--files-from="},                       // a list needs a name
        {"-r"},                                  // still no file
        {"--progress=yes", "a.png"},
    };
    for (const auto &args : cases) {
        // Fresh for each case, so a message found in error was written by this call and not by an
        // earlier one.
        ToolOptions options;
        std::string error;
        std::string joined;
        // Names the failing case in the test output, as the loop gives no other hint which row it
        // was.
        for (const auto &a : args) joined += a + " ";
        EXPECT_FALSE(ParseCommandLine(args, options, error)) << joined;
        // Refusing is not enough: the caller also needs a message to show.
        EXPECT_FALSE(error.empty()) << joined;
    }
}

}  // namespace
