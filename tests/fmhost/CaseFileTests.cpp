// `fmhost test` on case files run against the test plug-in.
#include "support/Program.h"
#include "support/Scratch.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using testsupport::lines_of;
using testsupport::ProgramResult;
using testing::ElementsAre;
using testing::HasSubstr;

// The folder of the case files comes from the build.
const std::string kCases = CASES_DIR;

// Runs "fmhost test" with the test plug-in, followed by the given files taken from kCases.
ProgramResult fmhost_test_run(const std::vector<std::string>& case_files) {
    std::vector<std::string> argv{FMHOST_PATH, "test", TEST_PLUGIN_PATH};
    for (const std::string& file : case_files) argv.push_back(kCases + "/" + file);
    return testsupport::run_program(argv);
}

// Each file ends with its own summary line, and the run closes with the totals of every file.
TEST(CaseFiles, AFileWhoseCasesAllHoldPasses) {
    const ProgramResult run = fmhost_test_run({"test_plugin.cases"});
    EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
    const auto lines = lines_of(run.out);
    ASSERT_GE(lines.size(), 2u) << run.out;
    EXPECT_EQ(lines[lines.size() - 2], kCases + "/test_plugin.cases: 13 passed, 0 failed");
    EXPECT_EQ(lines.back(), "13 passed, 0 failed");
}

TEST(CaseFiles, EachMismatchIsShownWithExpectedAndActualOutput) {
    // The passing file as well: the closing line counts both.
    const ProgramResult run = fmhost_test_run({"mismatch.cases", "test_plugin.cases"});
    // Exit status 1 means at least one case failed.
    EXPECT_EQ(run.exit_code, 1) << run.err;
    const std::string file = kCases + "/mismatch.cases";
    // Each failure shows the file, the line of the case and its command, then the expected and
    // actual output. The totals add both files: 2 + 13 = 15 passed and 2 failed.
    EXPECT_THAT(lines_of(run.out),
                ElementsAre(file + ":3: FAILED: eval Test_Add(1; 2)", "  expected | 4", "  actual   | 3",
                            file + ":4: FAILED: eval Test_Trigger(\"Main\"; \"Nowhere\")", "  expected | started",
                            "  actual   | error 104", file + ": 2 passed, 2 failed",
                            kCases + "/test_plugin.cases: 13 passed, 0 failed", "15 passed, 2 failed"));
}

// Exit status 2 is given before any case runs. Nothing reaches standard output, though the valid
// file comes first, so every file is checked before the first one starts.
TEST(CaseFiles, ABrokenFileStopsTheRunBeforeAnythingStarts) {
    const ProgramResult broken = fmhost_test_run({"test_plugin.cases", "setup_after_command.cases"});
    EXPECT_EQ(broken.exit_code, 2);
    EXPECT_EQ(broken.out, "");
    EXPECT_THAT(broken.err, HasSubstr("setup_after_command.cases:2: set-up options come before the first command"));

    const ProgramResult missing = fmhost_test_run({"no_such.cases"});
    EXPECT_EQ(missing.exit_code, 2);
    EXPECT_THAT(missing.err, HasSubstr("no_such.cases: cannot read: No such file or directory"));

    // No case files at all is a usage error.
    const ProgramResult none = testsupport::run_program({FMHOST_PATH, "test", TEST_PLUGIN_PATH});
    EXPECT_EQ(none.exit_code, 2);
    EXPECT_THAT(none.err, HasSubstr("test needs at least one case file"));
}

// With the plug-in disabled through its environment variable, each case of the file counts as
// failed: all 4 of them.
TEST(CaseFiles, APluginThatDoesNotStartFailsItsCases) {
    const ProgramResult run = testsupport::run_program({FMHOST_PATH, "test", TEST_PLUGIN_PATH, kCases + "/mismatch.cases"},
                                                       {}, {"FMHOST_TEST_PLUGIN_DISABLE=1"});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_THAT(run.out, HasSubstr("the plug-in did not start (see above); its 4 cases did not run"));
    EXPECT_THAT(run.out, HasSubstr("0 passed, 4 failed"));
    EXPECT_THAT(run.err, HasSubstr("not enabled"));
}

}  // namespace
