#include "channel/SigpipeGuard.h"

#include <pthread.h>

#include <cerrno>
#include <ctime>

namespace corvane {

namespace {

sigset_t sigpipe_set() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    return set;
}

bool sigpipe_pending() {
    sigset_t pending;
    sigemptyset(&pending);
    sigpending(&pending);
    return sigismember(&pending, SIGPIPE) == 1;
}

// Set by block_for_this_thread: SIGPIPE stays blocked until the thread ends.
thread_local bool sigpipe_blocked_for_thread = false;

void discard_pending_sigpipe() {
    const sigset_t set = sigpipe_set();
    const timespec no_wait{0, 0};
    int taken;
    do {
        taken = sigtimedwait(&set, nullptr, &no_wait);
    } while (taken < 0 && errno == EINTR);
}

}  // namespace

void SigpipeGuard::block_for_this_thread() {
    const sigset_t block = sigpipe_set();
    if (pthread_sigmask(SIG_BLOCK, &block, nullptr) == 0) sigpipe_blocked_for_thread = true;
}

SigpipeGuard::SigpipeGuard() : blocked_for_thread(sigpipe_blocked_for_thread) {
    if (blocked_for_thread) return;
    was_pending = sigpipe_pending();
    const sigset_t block = sigpipe_set();
    pthread_sigmask(SIG_BLOCK, &block, &previous_mask);
}

SigpipeGuard::~SigpipeGuard() {
    const int saved_errno = errno;
    if (blocked_for_thread) {
        // Nothing else of this thread waits for SIGPIPE: the broken pipe's
        // signal goes at once, whatever was pending before.
        if (broken_pipe) discard_pending_sigpipe();
    } else {
        if (broken_pipe && !was_pending && sigpipe_pending()) discard_pending_sigpipe();
        pthread_sigmask(SIG_SETMASK, &previous_mask, nullptr);
    }
    errno = saved_errno;
}

}  // namespace corvane
