// The packaged plug-ins in the host simulator, as a host runs them: every
// kind of value, concurrent calls with callbacks, two loads in one process,
// and the two host API versions that change the protocol.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EndToEnd.h"

namespace endtoend {
namespace {

class FmhostTest : public ::testing::Test {
protected:
    ProgramResult run(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), FMHOST_PATH);
        ProgramResult result = run_with_home(arguments, home.path());
        remove_files(extracted_bridges_in(result.out));
        return result;
    }
    // An empty file is an empty SQLite database.
    std::string empty_database() const {
        const std::string path = home.file("shop.sqlite");
        write_file(path, "");
        return path;
    }

    ScratchDir home;
};

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

bool starts_with(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

// What the simulator printed for its commands, without the diagnostics the
// wrapper and the bridge print while they load.
std::vector<std::string> transcript(const std::string& out) {
    std::vector<std::string> kept;
    for (const auto& line : lines_of(out)) {
        if (starts_with(line, "Plugin path location: ") || starts_with(line, "size of passthrough: ") ||
            starts_with(line, "Splitting out plugin") || starts_with(line, "do_function ptr@"))
            continue;
        kept.push_back(line);
    }
    return kept;
}

// What the example plug-in answers is checked by java/example/example.cases
// (CTest: example_plugin_cases); here, what a case file cannot see.
TEST_F(FmhostTest, ASecondLoadRewritesTheLogAndAFailedCallShowsItsException) {
    const ProgramResult result = run({EXAMPLE_PLUGIN, "eval XMPL_Fail(\"unexpected\")", "shutdown", "load",
                                      "step XMPL Log Message written by a script step"});
    EXPECT_EQ(result.exit_code, 1) << result.err;
    EXPECT_EQ(transcript(result.out), (std::vector<std::string>{"error 1", ""})) << result.out;
    EXPECT_NE(result.err.find("fmhost: error 1 (generic error): XMPL_Fail answered error 1\n"
                              "fmhost:   the plug-in's log: java.lang.IllegalStateException: XMPL_Fail was asked to "
                              "fail unexpectedly\n"),
              std::string::npos)
        << result.err;

    const std::string log = read_file(desktop_log_path(home.path(), "Ambrix Example"));
    EXPECT_NE(log.find("XMPL Log Message: written by a script step"), std::string::npos) << log;
    EXPECT_EQ(log.find("XMPL_Fail was asked"), std::string::npos) << "the first load's log was kept\n" << log;
}

TEST_F(FmhostTest, ConcurrentCallsWithCallbacksFromManyHostThreadsEachGetTheirOwnAnswer) {
    const ProgramResult result = run({"--file", "Shop=" + empty_database(), "--threads", "4", "--expect",
                                      "T{thread}C{call}", EXAMPLE_PLUGIN,
                                      // parameter and result callbacks
                                      "bench XMPL_Upper(\"t{thread}c{call}\") 40",
                                      // a calculation of the host inside the call
                                      "bench XMPL_Evaluate(\"Upper(\\\"t{thread}c{call}\\\")\") 40",
                                      // SQL of the host inside the call
                                      "bench XMPL_QueryText(\"SELECT upper(?)\"; \"t{thread}c{call}\") 40"});
    EXPECT_EQ(result.exit_code, 0) << result.out << result.err;
    const auto lines = transcript(result.out);
    ASSERT_EQ(lines.size(), 3u) << result.out;
    for (const auto& line : lines) EXPECT_TRUE(starts_with(line, "bench calls=160 threads=4 ")) << line;
}

// What answers nested calls is in nesting.cases (CTest: nesting_plugin_cases);
// here, nesting on several host threads at once and the line that says why a
// call one level too deep failed.
TEST_F(FmhostTest, NestedCallsRunOnSeveralHostThreadsAtOnceToTheirLimit) {
    const ProgramResult result = run({"--threads", "4", "--expect", "{call}", NESTING_PLUGIN,
                                      "bench NEST_Nest({call}) 17", "eval NEST_Nest(17)"});
    const auto lines = transcript(result.out);
    ASSERT_EQ(lines.size(), 2u) << result.out << result.err;
    EXPECT_TRUE(starts_with(lines[0], "bench calls=68 threads=4 ")) << lines[0];
    EXPECT_EQ(lines[1], "error -1");
    EXPECT_NE(result.err.find("was called nested 17 deep in calls of the plug-in; calls nest at most 16 deep"),
              std::string::npos)
        << result.err;
}

TEST_F(FmhostTest, BothHostApiVersionsRegisterAndCallTheFunctions) {
    const struct {
        const char* api_version;
        const char* ids;  // a version above 55 takes them from the call's environment
    } versions[] = {{"55", "session 0 file 0"}, {"56", "session 0 file 1"}};
    for (const auto& version : versions) {
        SCOPED_TRACE(version.api_version);
        const ProgramResult result = run({"--api-version", version.api_version, "--file", "Shop=" + empty_database(),
                                          PROBE_PLUGIN, "functions", "eval LFCY_Ids", "eval LFCY_Echo(\"echo\")"});
        EXPECT_EQ(result.exit_code, 0) << result.err;
        const std::vector<std::string> expected = {
            "function \"LFCY\" 1 \"LFCY_ChildPid\" 0..0 \"LFCY_ChildPid\"",
            "function \"LFCY\" 2 \"LFCY_Ids\" 0..0 \"LFCY_Ids\"",
            "function \"LFCY\" 3 \"LFCY_Echo\" 1..1 \"LFCY_Echo ( text )\"",
            "step \"LFCY\" 100 \"LFCY Note\" \"<Step><Parameter type=\\\"calculation\\\" label=\\\"Note\\\"/></Step>\"",
            version.ids,
            "echo",
        };
        EXPECT_EQ(transcript(result.out), expected) << result.out;
    }
}

}  // namespace
}  // namespace endtoend
