#include "channel/SigpipeGuard.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <thread>

#include "util/lin/UniqueFd.h"

namespace corvane {
namespace {

bool sigpipe_blocked() {
    sigset_t mask;
    pthread_sigmask(SIG_SETMASK, nullptr, &mask);
    return sigismember(&mask, SIGPIPE) == 1;
}

bool sigpipe_pending() {
    sigset_t pending;
    sigpending(&pending);
    return sigismember(&pending, SIGPIPE) == 1;
}

struct Outcome {
    int write_errno = 0;
    bool pending_after = true;
    bool blocked_after = false;
};

// A write to a pipe nobody reads, inside a guard, on a thread of its own:
// the process must live, the write must fail with EPIPE and no SIGPIPE may
// be left. A thread that blocked SIGPIPE for good keeps it blocked; any
// other thread gets its mask back.
Outcome write_to_a_closed_pipe(bool block_for_thread) {
    Outcome outcome;
    std::thread writer([&] {
        if (block_for_thread) SigpipeGuard::block_for_this_thread();
        int ends[2];
        ASSERT_EQ(pipe(ends), 0);
        UniqueFd read_end(ends[0]);
        UniqueFd write_end(ends[1]);
        read_end.reset();
        for (int attempt = 0; attempt < 2; ++attempt) {  // a second broken write in the thread too
            SigpipeGuard guard;
            const char byte = 'x';
            if (write(write_end.get(), &byte, 1) < 0) outcome.write_errno = errno;
            if (outcome.write_errno == EPIPE) guard.note_broken_pipe();
        }
        outcome.pending_after = sigpipe_pending();
        outcome.blocked_after = sigpipe_blocked();
    });
    writer.join();
    return outcome;
}

TEST(SigpipeGuard, ABrokenPipeIsAnErrorAndLeavesNoSignalBehind) {
    for (const bool block_for_thread : {false, true}) {
        const Outcome outcome = write_to_a_closed_pipe(block_for_thread);
        EXPECT_EQ(outcome.write_errno, EPIPE) << block_for_thread;
        EXPECT_FALSE(outcome.pending_after) << block_for_thread;
        EXPECT_EQ(outcome.blocked_after, block_for_thread);
    }
}

}  // namespace
}  // namespace corvane
