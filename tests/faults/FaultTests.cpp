// A child that breaks the protocol in every way we know of, run in the host
// simulator: the host stays up, the affected call and the later ones fail,
// shutdown ends in bounded time and no child process is left.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "HostProcess.h"
#include "support/Program.h"
#include "support/Scratch.h"

namespace {

using testsupport::count_of;
using testsupport::lines_of;
using testsupport::ProgramResult;
using testsupport::run_program;
using testing::HasSubstr;
using testing::StartsWith;
using Clock = std::chrono::steady_clock;

// Far above what a healthy run needs (a JVM start, a few calls, at most the
// shutdown wait and the termination grace period), far below a hang.
constexpr auto bounded_run = std::chrono::seconds(30);
constexpr auto child_exit_after_host_death = std::chrono::seconds(20);

std::vector<std::string> fmhost_argv(const std::vector<std::string>& options, const std::vector<std::string>& commands) {
    std::vector<std::string> argv{FMHOST_PATH};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back(FAULT_PLUGIN_PATH);
    argv.insert(argv.end(), commands.begin(), commands.end());
    return argv;
}

pid_t child_pid_from(const std::string& line) { return static_cast<pid_t>(std::stol(line)); }

// The commands' results: the last lines of the output, after the wrapper's
// progress lines on loading.
std::vector<std::string> results_of(const std::string& out, size_t commands) {
    const auto lines = lines_of(out);
    if (lines.size() < commands) return lines;
    return std::vector<std::string>(lines.end() - static_cast<std::ptrdiff_t>(commands), lines.end());
}

bool is_number(const std::string& line) {
    return !line.empty() && line.find_first_not_of("0123456789") == std::string::npos;
}

// A scratch home for the plug-in's log, which every case reads.
class ScratchHome {
public:
    const std::string& path() const { return scratch.path(); }
    std::string log() const { return testsupport::read_file(path() + "/Velmora/Fault_Injector_FMPro.log"); }
    std::vector<std::string> environment() const { return {"AMBRIX_HOME_DIR=" + path()}; }

private:
    testsupport::ScratchDir scratch{"fault_home"};
};

ProgramResult run_in(const ScratchHome& home, const std::vector<std::string>& commands) {
    return run_program(fmhost_argv({}, commands), {}, home.environment());
}

struct FaultCase {
    const char* name;
    const char* fault;         // the call that misbehaves
    const char* fault_result;  // its printed result; "error " alone: any error
    bool restarts;             // the child is replaced before the next call
    const char* logged;        // the cause, as the log gives it
};

class ChildFault : public testing::TestWithParam<FaultCase> {};

// Every fault costs the call that met it, and only that call: the next one
// works, on a new child where the old one could not go on.
TEST_P(ChildFault, TheNextCallWorksAndNoProcessIsLeft) {
    const FaultCase& fault = GetParam();
    const ScratchHome home;
    const auto began = Clock::now();
    const ProgramResult run = run_in(home, {"eval FLT_Pid", std::string("eval ") + fault.fault,
                                            "eval FLT_Echo(\"after\")", "eval FLT_Pid"});
    const auto elapsed = Clock::now() - began;

    const auto lines = results_of(run.out, 4);
    ASSERT_EQ(lines.size(), 4u) << run.out << run.err;
    ASSERT_TRUE(is_number(lines[0]) && is_number(lines[3])) << run.out << run.err;
    if (std::string(fault.fault_result) == "error ")
        EXPECT_THAT(lines[1], StartsWith("error ")) << run.err;
    else
        EXPECT_EQ(lines[1], fault.fault_result) << run.err;
    EXPECT_EQ(lines[2], "after") << run.err << home.log();

    const std::string log = home.log();
    const pid_t first_child = child_pid_from(lines[0]);
    const pid_t last_child = child_pid_from(lines[3]);
    EXPECT_EQ(first_child != last_child, fault.restarts);
    EXPECT_EQ(count_of(log, "Child process created at"), fault.restarts ? 2u : 1u) << log;
    EXPECT_EQ(count_of(log, "Restarting the plug-in child process (1 of 5 within 3 minutes)"),
              fault.restarts ? 1u : 0u)
        << log;
    EXPECT_THAT(log, HasSubstr(fault.logged));
    EXPECT_EQ(run.exit_code, std::string(fault.fault_result).rfind("error ", 0) == 0 ? 1 : 0)
        << "a failed call is the simulator's exit status";
    EXPECT_LT(elapsed, bounded_run);
    EXPECT_TRUE(fault_test::wait_until_gone(first_child, child_exit_after_host_death));
    EXPECT_TRUE(fault_test::wait_until_gone(last_child, child_exit_after_host_death));
}

INSTANTIATE_TEST_SUITE_P(
    Faults, ChildFault,
    testing::Values(
        FaultCase{"ExitsWithAStatus", "FLT_Exit3", "error ", true, "exited with status 3"},
        FaultCase{"HaltsInTheMiddleOfACall", "FLT_ExitInCall", "error ", true, "exited with status 7"},
        FaultCase{"HaltsInTheMiddleOfACallback", "FLT_ExitInCallback", "error ", true, "exited with status 7"},
        FaultCase{"IsKilledBySignal9", "FLT_KillSelf", "error ", true, "killed by signal 9"},
        FaultCase{"WritesGarbageToItsStandardOutput", "FLT_Garbage", "error ", true, "Restarting the plug-in"},
        FaultCase{"WritesAWrongSeparator", "FLT_WrongSeparator", "error ", true,
                  "Expected a -1 separator byte, but received 0"},
        FaultCase{"SendsACodeWithoutHandler", "FLT_UnknownCode", "error ", true,
                  "No handler exists for response code"},
        FaultCase{"AnswersForAThreadNobodyWaitsOn", "FLT_OtherThread", "error ", true,
                  "which has no exchange in progress"},
        FaultCase{"SendsAnAbsurdLength", "FLT_AbsurdLength", "error ", true, "Restarting the plug-in"},
        FaultCase{"SleepsPastItsTimeout", "FLT_SleepPastTimeout", "error 408", false,
                  "\"FLT_SleepPastTimeout\" did not return within 1 s"},
        FaultCase{"SpinsPastItsTimeoutDeafToInterrupts", "FLT_SpinPastTimeout", "error 408", false,
                  "\"FLT_SpinPastTimeout\" did not return within 1 s"},
        FaultCase{"UsesAForgedToken", "FLT_ForgedToken", "forged:[]", false, "FLT_ForgedToken"},
        FaultCase{"PrintsToStandardOutput", "FLT_Stray", "still in step", false, "stray line from plug-in code"}),
    [](const testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

TEST(ChildFault, SixFaultsWithinTheWindowLeaveThePluginDownWithOneStatement) {
    const ScratchHome home;
    std::vector<std::string> commands(6, "eval FLT_ExitInCall");
    commands.push_back("eval FLT_Echo(\"down\")");
    commands.push_back("eval FLT_Echo(\"still down\")");
    const ProgramResult run = run_in(home, commands);
    const auto lines = results_of(run.out, commands.size());
    ASSERT_EQ(lines.size(), commands.size()) << run.out << run.err;
    for (const std::string& line : lines) EXPECT_THAT(line, StartsWith("error ")) << run.err;

    const std::string log = home.log();
    EXPECT_EQ(count_of(log, "Child process created at"), 6u) << log;
    EXPECT_EQ(count_of(log, "Restarting the plug-in child process (5 of 5 within 3 minutes)"), 1u) << log;
    EXPECT_EQ(count_of(log, "was restarted 5 times within 3 minutes and failed again; the plug-in stays down"), 1u)
        << log;
    EXPECT_THAT(log, HasSubstr("Last cause: the child process"));
}

TEST(ChildFault, ANewChildThatAnnouncesOtherFunctionsLeavesThePluginDown) {
    const ScratchHome home;
    const ProgramResult run = run_in(home, {"eval FLT_ChangeOnRestart", "eval FLT_Echo(\"x\")"});
    const auto lines = results_of(run.out, 2);
    ASSERT_EQ(lines.size(), 2u) << run.out << run.err;
    EXPECT_THAT(lines[0], StartsWith("error "));
    EXPECT_THAT(lines[1], StartsWith("error "));
    const std::string log = home.log();
    EXPECT_EQ(count_of(log, "announced functions other than the host has"), 1u) << log;
    EXPECT_THAT(log, HasSubstr("function 1 \"FLT_Echo\" (1 to 2 arguments, flags"));
    EXPECT_THAT(log, HasSubstr("was function 1 \"FLT_Echo\" (1 to 1 arguments, flags"));
    EXPECT_EQ(count_of(log, "Child process created at"), 2u) << log;
}

// What a text names after each occurrence of marker, up to the line's end.
std::vector<std::string> named_after(const std::string& text, const std::string& marker) {
    std::vector<std::string> names;
    for (size_t at = text.find(marker); at != std::string::npos; at = text.find(marker, at + 1)) {
        const size_t start = at + marker.size();
        names.push_back(text.substr(start, text.find('\n', start) - start));
    }
    return names;
}

TEST(ChildFault, TenLoadCyclesLeaveNothingBehind) {
    const ScratchHome home;
    std::vector<std::string> commands;
    for (int cycle = 0; cycle < 10; ++cycle) {
        if (cycle > 0) commands.push_back("load");
        commands.push_back("eval FLT_Pid");
        commands.push_back("shutdown");
    }
    const ProgramResult run = run_in(home, commands);
    ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
    std::vector<pid_t> children;
    for (const std::string& line : lines_of(run.out))
        if (is_number(line)) children.push_back(child_pid_from(line));
    EXPECT_EQ(children.size(), 10u) << run.out;
    for (pid_t child : children) EXPECT_TRUE(fault_test::wait_until_gone(child, child_exit_after_host_death));

    // The extracted bridges, as the wrapper reports them, and the last
    // load's start-up log (each load writes the permanent log anew).
    // (The plug-in file itself is reported with the same words, and the
    // build tree may be under /tmp too.)
    std::vector<std::string> files = named_after(run.out, "Plugin path location: /tmp/actualPlugin");
    EXPECT_EQ(files.size(), 10u) << run.out;
    for (std::string& file : files) file = "/tmp/actualPlugin" + file;
    for (const std::string& file : named_after(home.log(), "C++ logging configured at "))
        if (file.rfind(home.path(), 0) != 0) files.push_back(file);
    for (const std::string& file : files) EXPECT_FALSE(std::filesystem::exists(file)) << file << " is left";
    // No record names a child of those loads.
    std::error_code ignored;
    for (const auto& host : std::filesystem::directory_iterator("/tmp/FLTX", ignored)) {
        for (pid_t child : children)
            EXPECT_FALSE(std::filesystem::exists(host.path() / (std::to_string(child) + ".pid"), ignored))
                << host.path();
    }
}

TEST(ChildFault, ChildThatIgnoresShutdownAndSigtermIsStillEnded) {
    fault_test::HostProcess host(fmhost_argv({}, {}));
    host.send_line("eval FLT_Pid");
    std::optional<std::string> pid_line;
    do {
        pid_line = host.read_line(std::chrono::seconds(60));
    } while (pid_line.has_value() && !is_number(*pid_line));
    ASSERT_TRUE(pid_line.has_value()) << "the plug-in did not start";
    const pid_t child = child_pid_from(*pid_line);
    host.send_line("eval FLT_BecomeStubborn");
    std::optional<std::string> answer;
    do {
        answer = host.read_line(std::chrono::seconds(60));
    } while (answer.has_value() && *answer != "stubborn");
    ASSERT_TRUE(answer.has_value()) << "the plug-in did not become stubborn";

    // Only the unload is timed: the start of a runtime on a busy machine is
    // not what this bounds.
    const auto began = Clock::now();
    host.close_input();
    EXPECT_EQ(host.wait_for(bounded_run), std::optional<int>(0)) << "the host did not end in time";
    EXPECT_LT(Clock::now() - began, bounded_run);
    EXPECT_TRUE(fault_test::process_gone(child));
}

// The host dies: by SIGTERM its crash handler ends the child; by SIGKILL
// nothing in the host runs, and the child notices its parent is gone.
class HostDeath : public testing::TestWithParam<int> {};

TEST_P(HostDeath, NoChildSurvivesItsHost) {
    fault_test::HostProcess host(fmhost_argv({}, {}));
    host.send_line("eval FLT_Pid");
    std::optional<std::string> pid_line;
    std::string extracted_copy;
    const std::string path_prefix = "Plugin path location: ";
    do {
        pid_line = host.read_line(std::chrono::seconds(30));
        if (pid_line.has_value() && pid_line->rfind(path_prefix, 0) == 0)
            extracted_copy = pid_line->substr(path_prefix.size());
    } while (pid_line.has_value() && !is_number(*pid_line));
    ASSERT_TRUE(pid_line.has_value()) << "the plug-in did not start";
    const pid_t child = child_pid_from(*pid_line);
    ASSERT_FALSE(fault_test::process_gone(child));
    // A host killed outright cannot remove the bridge it copied out of the
    // plug-in file; the test does, so runs leave nothing in /tmp.
    struct RemoveOnExit {
        std::string path;
        ~RemoveOnExit() {
            if (path.rfind("/tmp/actualPlugin", 0) == 0) std::remove(path.c_str());
        }
    } extracted{extracted_copy};

    host.kill_with(GetParam());
#if defined(__SANITIZE_THREAD__)
    // ThreadSanitizer queues an asynchronous signal inside itself until the
    // receiving thread leaves the call it waits in; a blank line makes the idle
    // simulator leave its read, and the host's handlers then run as they would.
    if (GetParam() == SIGTERM) host.send_blank_line_if_alive();
#endif
    host.wait();
    EXPECT_TRUE(fault_test::wait_until_gone(child, child_exit_after_host_death))
        << "child " << child << " outlived its host killed by signal " << GetParam();
}

INSTANTIATE_TEST_SUITE_P(Signals, HostDeath, testing::Values(SIGTERM, SIGKILL),
                         [](const testing::TestParamInfo<int>& info) {
                             return std::string(info.param == SIGTERM ? "Sigterm" : "Sigkill");
                         });

TEST(ChildLoad, EightHostThreadsGetTheirOwnResults) {
    // Every result must be the one its own thread and call asked for. A few
    // thousand calls per thread interleave on the pipes in every way that
    // matters; the bench runs the long versions.
    const ProgramResult run = run_program(fmhost_argv({"--threads", "8", "--expect", "t{thread}c{call}"},
                                                      {"bench FLT_Echo(\"t{thread}c{call}\") 2000"}));
    EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
    EXPECT_THAT(run.out, HasSubstr("bench calls=16000 threads=8"));
    EXPECT_THAT(run.out, testing::Not(HasSubstr("mismatches")));
}

}  // namespace
