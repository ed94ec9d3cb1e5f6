/*
 * Checks ChildProcess against real children started with posix_spawn. It covers how each way of
 * ending a child is recorded and described, and that a handle whose process descriptor names a
 * reaped child never signals the process now using that id. It also checks that adopt_if_ours
 * takes only unreaped children of the test process. Each test installs a ScopedTestLog so that
 * anything logged has a default logger.
 */
#include "util/lin/ChildProcess.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "TestLogging.h"

extern char** environ;

using corvane::ChildProcess;
using corvane::ProcessEnding;
using corvane::UniqueFd;
using corvane::testing::ScopedTestLog;
using namespace std::chrono_literals;

namespace {

// argv[0] is taken as the program's path, not searched for; the pointers point into the by-value
// copy, which outlives the call. A failed spawn returns -1.
pid_t spawn(std::vector<std::string> arguments) {
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    return pid;
}

bool running(pid_t pid) {
    siginfo_t info{};
    // WNOWAIT leaves the child reapable, so this only peeks; WNOHANG makes a running child report
    // si_pid 0, while a reaped or foreign id makes waitid fail and counts as not running.
    return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
}

TEST(ChildProcess, RecordsHowTheChildEnded) {
    const ScopedTestLog log;
    struct Case {
        std::vector<std::string> command;
        std::function<void(ChildProcess&)> end;
        std::string described;
    };
    const std::vector<Case> cases{
        {{"/bin/sh", "-c", "exit 3"}, [](ChildProcess& child) { child.reap_within(10s); }, "exited with status 3"},
        {{"/bin/sleep", "30"}, [](ChildProcess& child) { child.kill_and_reap(); }, "killed by signal 9 (Killed)"},
        {{"/bin/sleep", "30"},
         [](ChildProcess& child) { child.terminate_and_reap(10s); },
         "killed by signal 15 (Terminated)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.described);
        ChildProcess child(spawn(c.command));
        ASSERT_TRUE(child.holds_process());
        c.end(child);
        ASSERT_TRUE(child.ending().has_value());
        EXPECT_EQ(child.ending()->describe(), c.described);
        EXPECT_TRUE(child.has_ended());
        // Signal 0 delivers nothing and only tests whether the process can still be signalled.
        EXPECT_FALSE(child.send_signal(0)) << "an ended child takes no more signals";
    }
}

// The id of a reaped child may be given to another process at any time. A
// child held by its process descriptor never passes a signal on to it: here
// the descriptor names a reaped child and the id names a live stranger, as
// after the id was reused.
TEST(ChildProcess, AReapedChildsIdTakenByAnotherProcessIsNeverSignalled) {
    const ScopedTestLog log;
    const pid_t gone = spawn({"/bin/true"});
    ASSERT_GT(gone, 0);
    // Opening the descriptor before the reap ties it to this exact child, so it still names that
    // child after waitpid frees the id.
    UniqueFd gone_descriptor(static_cast<int>(syscall(SYS_pidfd_open, gone, 0)));
    ASSERT_TRUE(gone_descriptor.valid());
    waitpid(gone, nullptr, 0);

    const pid_t stranger = spawn({"/bin/sleep", "30"});
    ASSERT_GT(stranger, 0);
    const std::vector<std::function<void(ChildProcess&)>> endings{
        [](ChildProcess& child) { child.send_signal(SIGKILL); },
        [](ChildProcess& child) { child.kill_and_reap(); },
        [](ChildProcess& child) { child.terminate_and_reap(100ms); },
    };
    for (const auto& end : endings) {
        // Each handle gets its own duplicate of the descriptor, paired with the stranger's id as
        // after reuse, so the one kept here stays open across rounds.
        ChildProcess reused(stranger, UniqueFd(fcntl(gone_descriptor.get(), F_DUPFD_CLOEXEC, 0)));
        end(reused);
        EXPECT_TRUE(running(stranger));
    }
    // No handle owned the stranger, so it is ended and reaped by hand.
    kill(stranger, SIGKILL);
    waitpid(stranger, nullptr, 0);
}

TEST(ChildProcess, AdoptsOnlyAnUnreapedChildOfThisProcess) {
    const ScopedTestLog log;
    // Process 1 is not a child of the test and 0 names no single process; either way an object is
    // returned that holds no process.
    EXPECT_FALSE(ChildProcess::adopt_if_ours(1)->holds_process());
    EXPECT_FALSE(ChildProcess::adopt_if_ours(0)->holds_process());
    const pid_t child = spawn({"/bin/sleep", "30"});
    const auto adopted = ChildProcess::adopt_if_ours(child);
    ASSERT_TRUE(adopted->holds_process());
    adopted->kill_and_reap();
    EXPECT_FALSE(running(child));
    EXPECT_FALSE(ChildProcess::adopt_if_ours(child)->holds_process()) << "reaped: the id is no longer ours";
}

}  // namespace
