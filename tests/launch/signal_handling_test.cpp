/*
 * Exercises the bridge's signal handling on Linux. It covers the SIGCHLD handler that reaps the
 * watched Java child, how other children of the host are treated, the per-thread mask from
 * mask_sig, the exact return of the host's dispositions, and crash or stop signals that must end
 * the host together with its child. In-process tests wait on handled_signal_count, bounded by
 * hang_limit, rather than sleeping. Crash cases run a separate helper process, since the expected
 * outcome is that this process dies. Its first stdout line gives the child's id, and its log file
 * is searched for statements in a fixed order.
 */
#include "signals/SignalHandlers.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <fmt/format.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "BridgeState.h"
#include "JarFixture.h"
#include "LaunchSupport.h"
#include "PipeParent.h"
#include "TestLogging.h"

using namespace corvane;
using namespace corvane::testing;
using namespace std::chrono_literals;

namespace {

// The SIGCHLD handling of a host process: the bridge object is pipeParent, as
// the entry point creates it, so the handler finds it.
class ChildHandlerTest : public ::testing::Test {
protected:
    // Markers and PID records both go to one scratch folder, so a launch neither reads nor leaves
    // files elsewhere.
    ChildHandlerTest() {
        bridge->settings.marker_dir = scratch.path();
        bridge->settings.orphan_pid_folder = scratch.path();
    }
    // The destructor body runs before the members go, so the child is ended while the bridge
    // object still exists.
    ~ChildHandlerTest() override { ProcessUtils::exit_process(bridge->get_child_process_id()); }

    void launch(const std::string& mode) {
        bridge->launch_plugin_process("Test Plugin", "Tst1", mode, scratch.path(), scratch.path(), STUB_CHILD_PATH,
                                          false, FMInitParams{});
    }
    // A null new action only reads the disposition. Any value other than SIG_DFL counts as armed.
    static bool child_handler_armed() {
        struct sigaction current {};
        sigaction(SIGCHLD, nullptr, &current);
        return current.sa_handler != SIG_DFL;
    }
    // True while pid is an unreaped child of the test.
    static bool unreaped(pid_t pid) {
        // waitid fails once anyone has reaped the child. For a running child, or an ended one not
        // yet reaped, it returns 0, and WNOWAIT keeps this check from reaping.
        siginfo_t info{};
        return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0;
    }

    ScopedTestLog log;
    ScratchDir scratch;
    // Members are destroyed in reverse order: handlers are restored first, then the bridge object
    // goes, and the log outlives both.
    ScopedBridgeObject bridge;
    RestoreSignalHandlers restore_handlers;
};

TEST_F(ChildHandlerTest, ChildThatExitsIsReapedOnceOnTheSignalThread) {
    // Read before the launch, so the wait below counts the signal from this child's exit.
    const uint64_t handled_before = handled_signal_count();
    launch("exit");
    const PID_T child = bridge->get_child_process_id();
    ASSERT_GT(child, 0);

    ASSERT_TRUE(wait_for_handled_signals(handled_before + 1, hang_limit));
    // The statement names the host thread that received the signal.
    EXPECT_TRUE(log.contains("Executing child handler for signal 'Child exited' on thread launch_tests"))
        << log.contents();
    EXPECT_TRUE(log.contains("Child process exited cleanly"));
    EXPECT_TRUE(log.contains(fmt::format("Child process {:d} exited with status 3", child))) << log.contents();
    // The handler must have reaped the child, so waitid no longer finds it.
    EXPECT_FALSE(unreaped(child));
    EXPECT_TRUE(child_handler_armed()) << "the handler stays for the next child";
}

struct OtherChildCase {
    const char* name;
    bool java_child_running;
};

// Test names carry the case; the parameter itself is not printed.
void PrintTo(const OtherChildCase& c, std::ostream* out) { *out << c.name; }

class OtherChildTest : public ChildHandlerTest, public ::testing::WithParamInterface<OtherChildCase> {};

// Atomic because a signal handler writes it and the test thread reads it.
std::atomic<int> host_child_signals{0};
void counting_host_handler(int) { ++host_child_signals; }

// Another child of the host ends: its status stays with the host, the host's
// own handler still sees the signal, and the Java child, if any, keeps
// running.
TEST_P(OtherChildTest, StatusOfAnotherChildIsLeftToTheHost) {
    struct sigaction original {};
    sigaction(SIGCHLD, nullptr, &original);
    // Stands in for the host's own handler, installed before the bridge's handler so that it must
    // still be reached afterwards.
    struct sigaction host {};
    host.sa_handler = counting_host_handler;
    sigemptyset(&host.sa_mask);
    sigaction(SIGCHLD, &host, nullptr);
    host_child_signals = 0;
    // The launch installs the handler when a Java child runs; otherwise it is installed directly,
    // so both paths see a signal from a child they do not watch.
    if (GetParam().java_child_running) {
        launch("token");
        ASSERT_TRUE(bridge->is_alive()) << log.contents();
    } else {
        ASSERT_EQ(install_child_handler(), 0);
    }
    const uint64_t handled_before = handled_signal_count();

    // A child the bridge does not watch; /bin/true exits at once with status 0.
    SpawnedProcess other({"/bin/true"});
    ASSERT_GT(other.pid, 0);
    ASSERT_TRUE(wait_for_handled_signals(handled_before + 1, hang_limit));

    int status = 0;
    // reap returns the child's id only if its status is still waiting, which proves the bridge's
    // handler left it to the host.
    EXPECT_EQ(other.reap(status), other.pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_TRUE(log.contains("Child process exited cleanly")) << log.contents();
    // At least one, since several SIGCHLDs may arrive as one.
    EXPECT_GE(host_child_signals.load(), 1) << "the host's handler was not called";
    EXPECT_TRUE(child_handler_armed());
    if (GetParam().java_child_running) {
        EXPECT_TRUE(ProcessUtils::is_process_alive(bridge->get_child_process_id()));
    }
    // The bridge's handler is removed before the saved host disposition is put back.
    restore_child_handler();
    sigaction(SIGCHLD, &original, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Launches, OtherChildTest,
                         ::testing::Values(OtherChildCase{"JavaChildRunning", true},
                                           OtherChildCase{"NoChildLaunchedYet", false}),
                         [](const auto& info) { return std::string(info.param.name); });

struct DirectCallCase {
    const char* name;
    bool bridge_present;
    const char* expected_statement;
    // When the handler reaps the child, the test's own reap finds nothing and returns -1.
    bool reaped;
};

void PrintTo(const DirectCallCase& c, std::ostream* out) { *out << c.name; }

class DirectChildHandlerTest : public ::testing::TestWithParam<DirectCallCase> {};

TEST_P(DirectChildHandlerTest, ReapsTheWatchedChildOnlyWithABridgeObject) {
    const DirectCallCase& c = GetParam();
    const ScopedTestLog log;
    std::unique_ptr<ScopedBridgeObject> bridge;
    if (c.bridge_present) bridge = std::make_unique<ScopedBridgeObject>();
    SpawnedProcess child({"/bin/true"});
    ASSERT_GT(child.pid, 0);
    // Makes this child the one the handler looks after.
    watch_child_process(child.pid);
    // The child has ended before the handler runs, so there is a status to collect. The handler is
    // then called directly on the test thread, not through a delivered signal.
    ASSERT_TRUE(ProcessWatch(child.pid).ended_within(hang_limit));

    child_handler(SIGCHLD);

    EXPECT_TRUE(log.contains("Executing child handler for signal 'Child exited' on thread launch_tests"))
        << log.contents();
    EXPECT_TRUE(log.contains(c.expected_statement)) << log.contents();
    int status = 0;
    // With a bridge object the status is gone, so reap returns -1; without one it stays for the
    // test, which gets the child's id.
    EXPECT_EQ(child.reap(status), c.reaped ? -1 : child.pid);
}

INSTANTIATE_TEST_SUITE_P(
    Bridge, DirectChildHandlerTest,
    ::testing::Values(DirectCallCase{"Present", true, "Child process exited cleanly", true},
                      DirectCallCase{"Absent", false, "Couldn't exit child process cleanly because PipeParent was null",
                                     false}),
    [](const auto& info) { return std::string(info.param.name); });

// The mask is per thread: mask_sig on a worker must block SIGCHLD there while the main thread's
// mask stays as it was.
TEST(MaskSig, BlocksChildSignalForTheCallingThreadOnly) {
    bool blocked_in_thread = false;
    std::thread worker([&] {
        mask_sig();
        sigset_t mask;
        // A null new set only reads the calling thread's current mask.
        pthread_sigmask(SIG_BLOCK, nullptr, &mask);
        blocked_in_thread = sigismember(&mask, SIGCHLD) == 1;
    });
    worker.join();
    sigset_t mask;
    pthread_sigmask(SIG_BLOCK, nullptr, &mask);
    EXPECT_TRUE(blocked_in_thread);
    EXPECT_FALSE(sigismember(&mask, SIGCHLD));
}

// Has the three-argument form, so the test can set SA_SIGINFO and compare sa_sigaction.
void host_handler(int, siginfo_t*, void*) {}

// The bridge is unloaded after shutdown: what the host had must come back
// exactly.
TEST(HandlerInstallation, RestoresThePreviousDispositionsExactly) {
    const ScopedTestLog log;
    const std::vector<int> signals{SIGABRT, SIGFPE, SIGSEGV, SIGILL, SIGINT, SIGTERM, SIGCHLD};
    // What the test process had, whatever happens below.
    struct OriginalDispositions {
        // Saves each listed disposition now and reinstates it on destruction, so a failed
        // assertion cannot leave the test's handler behind.
        explicit OriginalDispositions(const std::vector<int>& signals) : signals(signals), actions(signals.size()) {
            for (size_t i = 0; i < signals.size(); ++i) sigaction(signals[i], nullptr, &actions[i]);
        }
        ~OriginalDispositions() {
            for (size_t i = 0; i < signals.size(); ++i) sigaction(signals[i], &actions[i], nullptr);
        }
        // Refers to the caller's vector, which is declared first in the enclosing scope and so
        // outlives this object.
        const std::vector<int>& signals;
        std::vector<struct sigaction> actions;
    } const original(signals);
    // Declared after original, so it is destroyed first and original's restore comes last.
    RestoreSignalHandlers restore_handlers;

    // A recognisable host disposition: handler, SA_SIGINFO, SA_ONSTACK and SIGUSR1 in the mask
    // must all come back unchanged.
    struct sigaction host {};
    host.sa_sigaction = host_handler;
    host.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&host.sa_mask);
    sigaddset(&host.sa_mask, SIGUSR1);
    for (int sig : signals) sigaction(sig, &host, nullptr);

    // Both installers must replace the host's handler for every listed signal.
    install_crash_handler();
    ASSERT_EQ(install_child_handler(), 0);
    for (int sig : signals) {
        struct sigaction current {};
        sigaction(sig, nullptr, &current);
        EXPECT_NE(current.sa_sigaction, host_handler) << strsignal(sig);
    }
    // A SIGCHLD on the way does not change what comes back.
    const uint64_t handled_before = handled_signal_count();
    {
        // A real SIGCHLD is handled between installation and restoration.
        SpawnedProcess other({"/bin/true"});
        ASSERT_TRUE(wait_for_handled_signals(handled_before + 1, hang_limit));
    }
    restore_crash_handlers();
    restore_child_handler();

    for (int sig : signals) {
        struct sigaction current {};
        sigaction(sig, nullptr, &current);
        EXPECT_EQ(current.sa_sigaction, host_handler) << strsignal(sig);
        // Only these four flags are compared: SA_SIGINFO and SA_ONSTACK must be set as the host
        // had them, SA_RESETHAND and SA_RESTART clear.
        EXPECT_EQ(current.sa_flags & (SA_SIGINFO | SA_ONSTACK | SA_RESETHAND | SA_RESTART), SA_SIGINFO | SA_ONSTACK)
            << strsignal(sig);
        EXPECT_TRUE(sigismember(&current.sa_mask, SIGUSR1)) << strsignal(sig);
        // SIGUSR2 was never in the host's mask, so this catches signals added to the restored
        // mask.
        EXPECT_FALSE(sigismember(&current.sa_mask, SIGUSR2)) << strsignal(sig);
    }
}

// --- Crash signals: a host process that must die --------------------------------

struct CrashCase {
    const char* name;
    const char* helper_mode;
    int sent_signal;  // 0: the helper aborts by itself
    int handled_signal;
    // The helper's first stdout line is its child's id, 0 when it launched none.
    bool child_launched;
    const char* child_statement;  // "{child}" stands for the child's id
    int ending_signal;            // what ends the helper; 0: it exits
    int exit_status;              // when it exits
};

void PrintTo(const CrashCase& c, std::ostream* out) { *out << c.name; }

// A crash aborts the host; a request to stop it (SIGTERM, SIGINT) goes on,
// once the child is ended, to what the host had: the default action here, or
// the host's own graceful handler (which exits with 42 in the helper).
const CrashCase crash_cases[] = {
    {"SigtermAfterLaunch", "launch", SIGTERM, SIGTERM, true, "Exiting child process with id {child}", SIGTERM, 0},
    {"AbortAfterLaunch", "launch-abort", 0, SIGABRT, true, "Exiting child process with id {child}", SIGABRT, 0},
    {"SigintBeforeLaunch", "no-launch", SIGINT, SIGINT, false, "Exiting child process with id 0", SIGINT, 0},
    {"SigtermWithoutBridgeObject", "no-bridge", SIGTERM, SIGTERM, false,
     "Unable to create PipeParent. Exiting child process with id 0", SIGTERM, 0},
    {"SigtermToAHostWithItsOwnHandler", "launch-graceful", SIGTERM, SIGTERM, true,
     "Exiting child process with id {child}", 0, 42},
};

class CrashTest : public ::testing::TestWithParam<CrashCase> {};

// Reads a line from fd, or fails when none comes in time.
std::string read_line(int fd) {
    // Reads one byte at a time until a newline, each wait bounded by hang_limit. On a timeout, end
    // of file or read error it returns what it has, possibly nothing, so the caller's check fails
    // instead of hanging.
    std::string line;
    char byte = 0;
    while (line.empty() || line.back() != '\n') {
        pollfd watched{fd, POLLIN, 0};
        if (poll(&watched, 1, static_cast<int>(std::chrono::milliseconds(hang_limit).count())) != 1) break;
        if (read(fd, &byte, 1) != 1) break;
        line += byte;
    }
    return line;
}

TEST_P(CrashTest, HostProcessEndsAndTakesTheChildAlong) {
    const CrashCase& c = GetParam();
    const ScratchDir scratch;
    const std::string log_file = scratch.file("helper.log");
    const std::string error_file = scratch.file("helper.err");

    int output[2];
    // O_CLOEXEC keeps both ends out of the helper except the copy placed on its stdout, so the
    // read end sees end of file once the helper and the test's own write end are gone.
    ASSERT_EQ(pipe2(output, O_CLOEXEC), 0);
    UniqueFd output_read(output[0]);
    UniqueFd output_write(output[1]);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, output_write.get(), STDOUT_FILENO);
    // The helper's standard error goes to a file checked at the end.
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, error_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<std::string> arguments{HOST_HELPER_PATH, c.helper_mode, log_file, STUB_CHILD_PATH, scratch.path()};
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t helper = -1;
    ASSERT_EQ(posix_spawn(&helper, argv[0], &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    // Closes the test's write end right after the spawn.
    output_write.reset();
    const ProcessWatch helper_watch(helper);

    const std::string child_line = read_line(output_read.get());
    ASSERT_FALSE(child_line.empty()) << read_file(log_file);
    const pid_t child = std::stoi(child_line);
    EXPECT_EQ(child > 0, c.child_launched);
    const ProcessWatch child_watch(child);

    // In the abort case nothing is sent, because the helper aborts by itself.
    if (c.sent_signal != 0) kill(helper, c.sent_signal);
    const bool helper_ended = helper_watch.ended_within(hang_limit);
    // A helper that does not end is killed and then reaped before the assertion fails, so it is
    // not left running.
    if (!helper_ended) kill(helper, SIGKILL);
    int status = 0;
    waitpid(helper, &status, 0);
    ASSERT_TRUE(helper_ended);

    // A host with its own graceful handler exits with 42. In every other case the helper must die
    // by the handled signal itself.
    if (c.ending_signal != 0) {
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.ending_signal) << "status " << status;
    } else {
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == c.exit_status) << "status " << status;
    }
    if (c.child_launched) {
        // The child gets 2 seconds to end after its host; kill_if_running then clears one that
        // outlived it.
        EXPECT_TRUE(child_watch.ended_within(2000ms)) << "the child outlived its host";
        child_watch.kill_if_running();
    }

    const std::string log = read_file(log_file);
    std::string child_statement = c.child_statement;
    const size_t placeholder = child_statement.find("{child}");
    // 7 is the length of "{child}".
    if (placeholder != std::string::npos) child_statement.replace(placeholder, 7, std::to_string(child));
    const std::vector<std::string> in_order{
        "=======================Stack Trace=======================",
        "Preparing to abort due to signal " + std::to_string(c.handled_signal), child_statement};
    // Each search starts where the previous statement was found, so the three must appear in this
    // order.
    size_t at = 0;
    for (const std::string& statement : in_order) {
        const size_t found = log.find(statement, at);
        EXPECT_NE(found, std::string::npos) << statement << " (in order)\n" << log;
        if (found != std::string::npos) at = found;
    }
    // The signal thread did the work: the handler's own last-resort lines on
    // standard error stay unused, and no sanitizer had anything to say.
    const std::string errors = read_file(error_file);
    // These lines on standard error would mean the handler's fallback ran instead of the logged
    // path.
    EXPECT_EQ(errors.find("Preparing to abort"), std::string::npos) << errors;
    EXPECT_EQ(errors.find("Sanitizer"), std::string::npos) << errors;
}

INSTANTIATE_TEST_SUITE_P(Signals, CrashTest, ::testing::ValuesIn(crash_cases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
