// The simulator as other tools use it: the real fmhost binary driving the
// test plug-in, observed through its output and exit status.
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
using testing::MatchesRegex;

// Builds the command line in this order: options, the test plug-in's path, then the commands.
// Input goes to standard input and environment adds variables.
ProgramResult fmhost(std::vector<std::string> options, const std::vector<std::string>& commands,
                     const std::string& input = {}, const std::vector<std::string>& environment = {}) {
    std::vector<std::string> argv{FMHOST_PATH};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back(TEST_PLUGIN_PATH);
    argv.insert(argv.end(), commands.begin(), commands.end());
    return testsupport::run_program(argv, input, environment);
}

// Each eval prints one line; the expected lines follow the commands in order.
TEST(Fmhost, EvaluatesTheCalculationLanguageWithPluginFunctions) {
    const ProgramResult run = fmhost({}, {
        "eval 1+2*3",
        "eval (1+2)*3",
        "eval \"Plug\" & \"-in \" & 2*21",
        "eval Test_Add(2; 3) * 2",
        "eval test_join(\"a\"; 1; \"c\")",
        "eval Test_Describe(Timestamp(Date(1;2;2020); Time(3;4;5)))",
        "eval Test_Describe(Date(1;1;1))",
        "eval Test_Describe(Container(\"note.txt\"; \"hello\"))",
        "eval Container(\"note.txt\"; \"hello\")",
        "eval \"two\\\\lines\" & Test_Eval(\"Upper(\\\"x\\\")\")",
    });
    EXPECT_EQ(run.exit_code, 0) << run.err;
    // "second 11045" is 3*3600 + 4*60 + 5 for 3:04:05, and Date(1;1;1) is day 1. A bare container
    // prints its name and the sizes of its FNAM and FILE parts. Test_Eval evaluates its text
    // argument as an expression, giving "X".
    EXPECT_THAT(lines_of(run.out), ElementsAre("7", "9", "Plug-in 42", "10", "a|1|c",
                                               "timestamp day 737426 second 11045", "date day 1",
                                               "container note.txt holding hello", "container note.txt (FNAM 8, FILE 5)",
                                               "two\\\\linesX"));
}

TEST(Fmhost, CalculationErrorsPrintTheHostErrorAndFail) {
    const ProgramResult run = fmhost({}, {
        "eval Test_Add(1)",
        "eval Test_Add(1;2;3)",
        "eval Test_Fail(17)",
        "eval Missing(1)",
        "eval 1 +",
        "eval \"open",
        "eval 1",
    });
    // One failing command is enough for exit status 1, and the commands after it still run.
    EXPECT_EQ(run.exit_code, 1);
    // Standard output has only the error code of each failing command, next to the results of
    // those that succeed.
    EXPECT_THAT(lines_of(run.out),
                ElementsAre("error 1201", "error 1202", "error 17", "error 1208", "error 1203", "error 1206", "1"));
    // Standard error names each error and says what went wrong.
    EXPECT_THAT(lines_of(run.err),
                ElementsAre("fmhost: error 1201 (too few arguments): Test_Add needs at least 2 arguments",
                            "fmhost: error 1202 (too many arguments): Test_Add takes at most 2 arguments",
                            "fmhost: error 17: Test_Fail answered error 17",
                            "fmhost: error 1208 (operator missing or function unknown): unknown function Missing",
                            "fmhost: error 1203 (unexpected end of the expression): the expression ends where a value "
                            "was expected",
                            "fmhost: error 1206 (text without its closing quotation mark): text starting at offset 0 "
                            "has no closing quotation mark"));
}

TEST(Fmhost, APluginFunctionThatThrowsIsNamedWithItsException) {
    const ProgramResult run = fmhost({}, {"eval Test_Throw + 1"});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.out, "error 1200\n");
    // The exception's message is passed on in the text on standard error.
    EXPECT_THAT(run.err, HasSubstr("error 1200 (calculation error): Test_Throw ended with an exception: "
                                   "Test_Throw always throws"));
}

// Test_Join answers text: "41" + 1 computes as a number, 42, and "10" > 9 compares as numbers. The
// long sum keeps every digit.
TEST(Fmhost, CalculatesWithPluginResultsAsTheHostDoes) {
    // Test_Join answers text, as a plug-in's numbers may arrive.
    const ProgramResult run = fmhost({}, {"eval Test_Join(\"41\") + 1", "eval Test_Join(\"10\") > 9",
                                          "eval Test_Add(123456789012345678901234567890; 1)"});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_THAT(lines_of(run.out), ElementsAre("42", "1", "123456789012345678901234567891"));
}

// --time times each command. "time eval 1+1" is timed both by itself and by --time, so there are
// three timings: one for help and two for the eval.
TEST(Fmhost, HelpListsTheCommandsAndTimeMeasuresOne) {
    const ProgramResult run = fmhost({"--time"}, {"help", "time eval 1+1"});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    const auto lines = lines_of(run.out);
    EXPECT_THAT(lines, testing::Contains(testing::StartsWith("eval EXPR ")));
    EXPECT_THAT(lines, testing::Contains(testing::StartsWith("time COMMAND ")));
    // The last line of output is the eval's result, 1+1.
    EXPECT_EQ(lines.back(), "2");
    // Timed by --time, and "time" inside: help once, the eval twice.
    const auto timings = lines_of(run.err);
    ASSERT_EQ(timings.size(), 3u) << run.err;
    for (const auto& line : timings) EXPECT_THAT(line, MatchesRegex("fmhost: time [0-9]+\\.[0-9]{3} ms"));
}

TEST(Fmhost, TakesABareFileNameFromTheCurrentFolder) {
    const std::string plugin = TEST_PLUGIN_PATH;
    const auto slash = plugin.rfind('/');
    // The plug-in's folder is passed as run_program's fourth argument, and only the bare file name
    // as the plug-in.
    const ProgramResult run =
        testsupport::run_program({FMHOST_PATH, plugin.substr(slash + 1), "eval Test_Add(1;2)"}, {}, {}, plugin.substr(0, slash));
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out, "3\n");
}

TEST(Fmhost, AnswersStringsAndListsRegistrations) {
    const ProgramResult run = fmhost({}, {"strings", "functions"});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    const auto lines = lines_of(run.out);
    ASSERT_GE(lines.size(), 4u);
    // The first four lines answer the strings command in order of their numbers; the last one is
    // empty after its number.
    EXPECT_THAT(std::vector<std::string>(lines.begin(), lines.begin() + 4),
                ElementsAre("128 Test Plugin", "129 Plug-in for the simulator's tests", "131 TEST1nnYnnn", "132 "));
    EXPECT_THAT(lines, testing::Contains("function \"TEST\" 1 \"Test_Add\" 2..2 \"Test_Add( a ; b )\""));
    EXPECT_THAT(lines, testing::Contains("function \"TEST\" 2 \"Test_Join\" 1..* \"Test_Join( text ; ... )\""));
    EXPECT_THAT(lines, testing::Contains(
                           "step \"TEST\" 20 \"Test Step\" \"<PluginStep><Parameter Type=\\\"Calc\\\"/></PluginStep>\""));
}

// --new-file and --script declare the file Main holding the script "Do It" for Test_Trigger to
// find.
TEST(Fmhost, TriggersDeclaredScriptsAndReportsMissingOnes) {
    const ProgramResult run = fmhost({"--new-file", "Main", "--script", "Do It"},
                                     {"eval Test_Trigger(\"Main\"; \"Do It\"; 7*6)", "eval Test_Trigger(\"Main\"; \"do it\")",
                                      "eval Test_Trigger(\"Main\"; \"Other\"; 1)"});
    EXPECT_EQ(run.exit_code, 1);
    // "do it" still starts, so script names match without regard to case; the script name is
    // printed as it was asked for. 7*6 arrives as parameter "42". The undeclared "Other" gives
    // error 104 and exit status 1.
    EXPECT_THAT(lines_of(run.out),
                ElementsAre("started", "triggered script \"Do It\" in file \"Main\" control 3 parameter \"42\"",
                            "started", "triggered script \"do it\" in file \"Main\" control 3 parameter none", "error 104"));
}

TEST(Fmhost, RunsScriptSteps) {
    const ProgramResult run = fmhost({}, {"step Test Step hello  world", "step test step", "step Unknown Step"});
    EXPECT_EQ(run.exit_code, 1);
    // Step names match without regard to case, and the text after the name reaches the step
    // unchanged, double space included. An unknown step gives error 3.
    EXPECT_THAT(lines_of(run.out), ElementsAre("step got hello  world", "step got nothing", "error 3"));
}

TEST(Fmhost, PassesInitAndEventCallsToThePlugin) {
    const ProgramResult run = fmhost({"--app-type", "3", "--api-version=55"},
                                     {"idle", "idle 3", "session-end 7", "file-end 8 9", "eval Test_Events"});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    // The plug-in reports what it saw: the app type and API version from the options, two idle
    // calls whose last level was 3, one session end and one file end. The last session and file, 8
    // and 9, come from the file-end call.
    EXPECT_THAT(lines_of(run.out),
                ElementsAre("init app 3 api 55 version Host Simulator 21.0; strings 3; idle 2 level 3; session-end 1; "
                            "file-end 1; last session 8 file 9"));
}

// After shutdown, Test_Add is unknown (1208) and idle fails. Load brings the plug-in back, so
// Test_Add(2;2) answers 4, and a second load fails as already loaded.
TEST(Fmhost, ShutsDownAndLoadsAgain) {
    const ProgramResult run = fmhost({}, {"eval Test_Add(1;1)", "shutdown", "eval Test_Add(1;1)", "idle", "load",
                                          "eval Test_Add(2;2)", "load"});
    EXPECT_EQ(run.exit_code, 1);  // the calls without a plug-in and the second load fail
    EXPECT_THAT(lines_of(run.out), ElementsAre("2", "error 1208", "4"));
    EXPECT_THAT(run.err, HasSubstr("no plug-in is loaded"));
    EXPECT_THAT(run.err, HasSubstr("already loaded"));
}

// The plug-in is made to leave its registrations at shutdown; the host withdraws them, so the
// function is then unknown and the step gives error 3.
TEST(Fmhost, ForgetsRegistrationsThatWouldOutliveThePluginsCode) {
    const ProgramResult run =
        fmhost({}, {"shutdown", "eval Test_Add(1;1)", "step Test Step"}, {}, {"FMHOST_TEST_PLUGIN_KEEP_REGISTRATIONS=1"});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_THAT(lines_of(run.out), ElementsAre("error 1208", "error 3"));
    EXPECT_THAT(run.err, HasSubstr("left function Test_Add registered at shutdown; withdrawn"));
}

TEST(Fmhost, ReadsCommandsFromStandardInput) {
    // Blank lines and lines starting with # are skipped; a trailing carriage return and leading
    // spaces do not stop a command from running.
    const ProgramResult run = fmhost({}, {}, "eval 1+1\n\n# a comment\r\n  eval Test_Add(2;3)\r\nfunctions\n");
    EXPECT_EQ(run.exit_code, 0) << run.err;
    const auto lines = lines_of(run.out);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "2");
    EXPECT_EQ(lines[1], "5");
    EXPECT_THAT(lines[2], HasSubstr("Test_Add"));
}

TEST(Fmhost, BenchCallsFromSeveralThreads) {
    // Each of the 4 threads makes the given number of calls: 4 × 50 = 200 and 4 × 3 = 12. The
    // failing bench also prints its error and makes the exit status 1.
    const ProgramResult run = fmhost({"--threads", "4"}, {"bench Test_Add(1; 2) * 2 50", "bench Test_Fail(5) 3"});
    EXPECT_EQ(run.exit_code, 1);
    const auto lines = lines_of(run.out);
    ASSERT_EQ(lines.size(), 3u) << run.out;
    EXPECT_THAT(lines[0], MatchesRegex("bench calls=200 threads=4 calls_per_second=[0-9]+ p50_us=[0-9.]+ p99_us=[0-9.]+"));
    EXPECT_THAT(lines[1], HasSubstr("bench calls=12 "));
    EXPECT_EQ(lines[2], "error 5");
}

TEST(Fmhost, BenchChecksEachResultAgainstItsThreadAndCall) {
    // Each call computes from its own thread and call number; an expectation
    // that misses every call on thread 1 is reported with the first miss.
    const ProgramResult good =
        fmhost({"--threads", "3", "--expect", "{thread}-{call}"}, {"bench {thread} & \"-\" & {call} 20"});
    EXPECT_EQ(good.exit_code, 0) << good.out << good.err;
    EXPECT_THAT(good.out, HasSubstr("bench calls=60 "));
    EXPECT_THAT(good.out, Not(HasSubstr("mismatches")));

    // Threads are numbered from 0, so thread 0 gives {thread} + {call} = {call} and matches, while
    // each of thread 1's 5 calls gives call + 1 and misses: 5 mismatches, all on thread 1.
    const ProgramResult bad = fmhost({"--threads", "2", "--expect", "{call}"}, {"bench {thread} + {call} 5"});
    EXPECT_EQ(bad.exit_code, 1);
    const auto lines = lines_of(bad.out);
    ASSERT_EQ(lines.size(), 2u) << bad.out;
    EXPECT_THAT(lines[1], MatchesRegex("mismatches=5 first: thread 1 call [0-4]: got \"[1-5]\", expected \"[0-4]\""));
}

// name doubles as the test's name and must start with "Command" for a bad-command case; an empty
// error_text matches any standard error.
struct ExitCase {
    const char* name;
    std::vector<std::string> arguments;  // after the fmhost binary
    std::vector<std::string> environment;
    int exit_code;
    const char* error_text;
};

class FmhostExit : public testing::TestWithParam<ExitCase> {};

// A file that is not an SQLite database, in a folder of this process's own:
// tests run side by side, each in a process that would write it anew.
const testsupport::ScratchDir kScratch("fmhost-tests");
// write's result is used as the path in "--file X=PATH". kScratch is defined first in this file
// and so is built before it, and both are ready before the table below uses kNotADatabase.
const std::string kNotADatabase = kScratch.write(
    "not-a-database.sqlite", "this is not a database, but it is long enough for SQLite to look at its header\n");

TEST_P(FmhostExit, ReportsOutcomeInStatus) {
    const ExitCase& c = GetParam();
    std::vector<std::string> argv{FMHOST_PATH};
    // "PLUGIN" stands for the test plug-in's path, which the table cannot hold directly.
    for (const std::string& argument : c.arguments) argv.push_back(argument == "PLUGIN" ? TEST_PLUGIN_PATH : argument);
    const ProgramResult run = testsupport::run_program(argv, {}, c.environment);
    EXPECT_EQ(run.exit_code, c.exit_code) << run.err;
    EXPECT_THAT(run.err, HasSubstr(c.error_text));
    // A usage error shows the usage; a bad command only a hint.
    if (std::string(c.name).rfind("Command", 0) == 0) {
        EXPECT_THAT(run.err, Not(HasSubstr("usage:")));
    }
}

// The case names become the test names, so each must be unique and a valid test name.
INSTANTIATE_TEST_SUITE_P(
    Cases, FmhostExit,
    testing::Values(
        ExitCase{"AllSucceed", {"PLUGIN", "eval 1", "idle"}, {}, 0, ""},
        ExitCase{"OneFails", {"PLUGIN", "eval 1/0", "eval 2"}, {}, 1, ""},
        ExitCase{"NoPlugin", {}, {}, 2, "no plug-in file given"},
        ExitCase{"UnknownOption", {"--colour", "PLUGIN"}, {}, 2, "unknown option --colour"},
        ExitCase{"BadNumber", {"--threads", "many", "PLUGIN"}, {}, 2, "--threads needs a whole number"},
        ExitCase{"BadFile", {"--file", "nopath", "PLUGIN"}, {}, 2, "--file needs NAME=PATH"},
        ExitCase{"CommandUnknown", {"PLUGIN", "frobnicate"}, {}, 2,
                 "unknown command \"frobnicate\"; \"help\" lists the commands"},
        ExitCase{"CommandWithControlCharacters", {"PLUGIN", "\x1b[A"}, {}, 2, "unknown command \"^[[A\""},
        ExitCase{"MissingDatabase", {"--file", "X=/nonexistent/x.sqlite", "PLUGIN", "eval 1"}, {}, 2,
                 "--file X=/nonexistent/x.sqlite: No such file or directory"},
        ExitCase{"NotADatabase", {"--file", "X=" + kNotADatabase, "PLUGIN", "eval 1"}, {}, 2, "not an SQLite database"},
        ExitCase{"BadBenchCount", {"PLUGIN", "bench 1+1 zero"}, {}, 2, "bench needs"},
        ExitCase{"MissingFile", {"/nonexistent/plugin.fmx", "eval 1"}, {}, 2, "cannot load /nonexistent/plugin.fmx"},
        ExitCase{"NoEntry", {FMWRAPPER_PATH}, {}, 2, "no symbol FMExternCallProc"},
        ExitCase{"NotEnabled", {"PLUGIN", "eval 1"}, {"FMHOST_TEST_PLUGIN_DISABLE=1"}, 2, "not enabled"}),
    [](const testing::TestParamInfo<ExitCase>& info) { return info.param.name; });

}  // namespace
