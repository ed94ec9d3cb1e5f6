// The work of the two signal handlers, callable from ordinary code, and the
// SIGCHLD mask of the bridge's own threads.
#include "signals/SignalHandlers.h"

#include <dlfcn.h>
#include <execinfo.h>
#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <utility>

#include "BridgeState.h"
#include "signals/HandlerWork.h"
#include "exception/TobrinException.h"
#include "util/LogManager.h"
#include "util/lin/ThreadUtils.h"

namespace corvane {

namespace signal_work {

// The child handler gives the reap this long before it kills the child; the 50 ms in its log
// statement follows this value.
constexpr std::chrono::milliseconds reaping_wait{50};

std::atomic<PID_T> watched_child{0};
std::atomic<int> watched_child_descriptor{-1};

namespace {

// The object behind the two atomics; ordinary code only.
std::mutex watched_lock;
// Holds the watched child alive; read and replaced only under watched_lock, while the two atomics
// above carry its id and descriptor to the installed handlers.
std::shared_ptr<ChildProcess> watched_object;

// A handler must carry on when a statement cannot be written: without a
// registered logger the facade throws.
template <typename Statement>
void log_quietly(Statement&& statement) noexcept {
    // Any exception is swallowed, including one from a facade with no registered logger, so a
    // handler always runs to its end.
    try {
        statement();
    } catch (...) {
    }
}

// Reaps the child if it has ended; errno is left as it was.
void reap_without_waiting(const std::shared_ptr<ChildProcess>& child) {
    // The reap may set errno, and this also runs inline on the interrupted thread when no task
    // thread can be started.
    const int saved_errno = errno;
    if (child) child->try_reap();
    errno = saved_errno;
}

void log_how_it_ended(const std::shared_ptr<ChildProcess>& child) {
    if (!child) return;
    if (const std::optional<ProcessEnding> end = child->ending())
        log_quietly([&] { LogManager::info("Child process {:d} {}", child->pid(), end->describe()); });
}

}  // namespace

std::shared_ptr<ChildProcess> watched_child_object() {
    // A copy of the pointer is returned, so the caller keeps the object alive even if watch()
    // replaces it meanwhile.
    std::lock_guard<std::mutex> lock(watched_lock);
    return watched_object;
}

void watch(std::shared_ptr<ChildProcess> child) {
    std::lock_guard<std::mutex> lock(watched_lock);
    // The handlers stop using the old descriptor before it may close.
    watched_child_descriptor.store(child ? child->descriptor() : -1);
    watched_child.store(child ? child->pid() : 0);
    // The previous object may be destroyed here, under the lock, once its id and descriptor are no
    // longer published.
    watched_object = std::move(child);
}

bool is_unreaped_child(PID_T pid) noexcept {
    if (pid <= 0) return false;
    siginfo_t info{};
    // WNOWAIT leaves the child waitable and WNOHANG returns at once, so this reaps nothing; it is
    // true for a running or an ended but unreaped child, and false with ECHILD once the id is
    // reaped or not ours.
    return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0;
}

void kill_watched_child() noexcept {
    const int descriptor = watched_child_descriptor.load();
    if (descriptor >= 0) {
        // The descriptor names the process itself, so a process that later takes the same id is
        // never hit; the result is not checked.
        syscall(SYS_pidfd_send_signal, descriptor, SIGKILL, nullptr, 0);
        return;
    }
    const PID_T child = watched_child.load();
    if (is_unreaped_child(child)) kill(child, SIGKILL);
}

bool is_termination_request(int sig) noexcept { return sig == SIGTERM || sig == SIGINT; }

void abort_with_default_action() noexcept {
    // SIGABRT is one of the crash signals, so without the default action abort() would enter the
    // installed crash handler again.
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    sigaction(SIGABRT, &default_action, nullptr);
    std::abort();
}

void run_child_handler(int sig, std::string thread_name, bool bridge_present,
                       const std::shared_ptr<ChildProcess>& child) noexcept {
    if (thread_name.empty()) thread_name = "anonymous";
    log_quietly([&] {
        LogManager::info("Executing child handler for signal '{}' on thread {}", strsignal(sig), thread_name);
    });
    if (!bridge_present) {
        log_quietly([] { LogManager::warn("Couldn't exit child process cleanly because PipeParent was null"); });
        return;
    }

    // Noted before reaping, so the ending is logged only by the call that first sees it.
    const bool ended_before = child && child->ending().has_value();
    bool timed_out = false;
    try {
        // The reap runs on its own thread so that a slow reap is noticed: if it is not done within
        // reaping_wait, timed_out is true and the kill follows once the task has returned.
        std::future<void> reaping = std::async(std::launch::async, reap_without_waiting, child);
        timed_out = reaping.wait_for(reaping_wait) == std::future_status::timeout;
        // The future's destructor waits for the task.
    } catch (const std::system_error&) {
        // Here timed_out stays false, so the child is not killed and the clean exit is logged.
        reap_without_waiting(child);  // no thread to be had: reap here
    }

    // The else branch also covers no child and a child that was already reaped.
    if (timed_out && child && child->holds_process()) {
        log_quietly([&] {
            child->kill_and_reap();
            LogManager::warn("Terminated child process after waiting 50 ms for clean exit");
        });
    } else {
        log_quietly([] { LogManager::info("Child process exited cleanly"); });
    }
    if (!ended_before) log_how_it_ended(child);
}

void report_crash(int sig, const std::string& stack_trace, bool bridge_present,
                  const std::shared_ptr<ChildProcess>& child) noexcept {
    log_quietly([&] {
        LogManager::error("\n=======================Stack Trace=======================\n{}", stack_trace);
    });
    log_quietly([&] { LogManager::error("Preparing to abort due to signal {:d}", sig); });
    // 0 stands for no child in the statements below.
    const PID_T child_id = child ? child->pid() : 0;
    if (bridge_present) {
        log_quietly([&] { LogManager::error("Exiting child process with id {:d}", child_id); });
        if (child) child->kill_and_reap();
    } else {
        // Without a bridge object the id names only a child that is still
        // ours (killed by the installed handler already); otherwise 0.
        const PID_T own_child = child && !child->ending() ? child_id : 0;
        log_quietly([&] {
            LogManager::error("Unable to create PipeParent. Exiting child process with id {:d}", own_child);
        });
        if (child) child->kill_and_reap();
    }
}

void report_crash_and_abort(int sig, const std::string& stack_trace, bool bridge_present,
                            const std::shared_ptr<ChildProcess>& child) noexcept {
    report_crash(sig, stack_trace, bridge_present, child);
    abort_with_default_action();
}

std::string format_stack_frames(void* const* frames, int count) {
    const void* base = nullptr;
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&format_stack_frames), &info) != 0) base = info.dli_fbase;

    std::ostringstream out;
    out << "\n\n" << std::hex << base << "\n";
    // backtrace_symbols returns one allocated block for all lines, released by free; when it
    // returns null, each frame is written as its raw address instead.
    std::unique_ptr<char*, decltype(&std::free)> symbols(backtrace_symbols(frames, count), &std::free);
    for (int i = 0; i < count; ++i) {
        if (symbols)
            out << symbols.get()[i] << "\n";
        else
            out << frames[i] << "\n";
    }
    return out.str();
}

}  // namespace signal_work

// For ordinary code: the thread name and the child object are gathered here, outside any installed
// handler.
void child_handler(int sig) {
    signal_work::run_child_handler(sig, ThreadUtils::get_current_thread_name(), pipeParent != nullptr,
                                   signal_work::watched_child_object());
}

void crash_handler(int sig) {
    std::string stack_trace;
    try {
        std::ostringstream trace;
        // If capturing the trace throws, the trace stays empty, and the report and the abort still
        // happen.
        tobrin_exception::get_stacktrace(trace, tobrin_exception::stacktrace_depth);
        stack_trace = trace.str();
    } catch (...) {
    }
    signal_work::report_crash_and_abort(sig, stack_trace, pipeParent != nullptr, signal_work::watched_child_object());
}

void mask_sig() {
    sigset_t child_signal;
    sigemptyset(&child_signal);
    sigaddset(&child_signal, SIGCHLD);
    // Adds SIGCHLD to the thread's existing mask; the previous mask is not kept, and new threads
    // inherit the blocked signal.
    pthread_sigmask(SIG_BLOCK, &child_signal, nullptr);
}

void watch_child_process(std::shared_ptr<ChildProcess> child) { signal_work::watch(std::move(child)); }

void watch_child_process(PID_T child) {
    // A non-positive id clears the watch, like passing null.
    signal_work::watch(child > 0 ? std::make_shared<ChildProcess>(child) : nullptr);
}

// Only the id is read, through the atomic, without taking watched_lock.
PID_T watched_child_process() { return signal_work::watched_child.load(); }

}  // namespace corvane
