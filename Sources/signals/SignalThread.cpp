// The installed signal handlers and the signal thread that does their work.
//
// A handler may interrupt a thread that holds the logger's lock or the
// allocator's, so the installed handlers only use async-signal-safe calls:
// they note the signal, the receiving thread's name and the child in a record
// and write it to a pipe that the signal thread reads. A crash signal kills
// the child before anything else; if the signal thread cannot finish the work
// in time (it may wait on a lock the crashed thread holds), the handler ends
// the process itself.
#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "BridgeState.h"
#include "signals/SignalHandlers.h"
#include "signals/HandlerWork.h"
#include "exception/TobrinException.h"
#include "util/lin/UniqueFd.h"

namespace corvane {

namespace {

using signal_work::watched_child;

constexpr std::array<int, 6> crash_signals{SIGABRT, SIGFPE, SIGSEGV, SIGILL, SIGINT, SIGTERM};
// Signals that a fault raises on the faulting thread; blocking them would
// only turn a fault into the default action.
constexpr std::array<int, 7> synchronous_signals{SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS, SIGABRT};
constexpr char signal_thread_name[] = "Velmora_signals";
// How long a crash handler lets the signal thread log and end the child
// before it ends the process without the statements.
constexpr timespec crash_handoff_limit{2, 0};
constexpr size_t thread_name_size = 16;  // the kernel's limit, with the NUL

enum class RecordKind : int32_t { child_exit, crash, termination };

// One handled signal. Small enough to be written to a pipe in one piece.
struct SignalRecord {
    RecordKind kind;
    int32_t signal_number;
    PID_T child;
    bool bridge_present;
    char thread_name[thread_name_size];
    int32_t frame_count;
    void* frames[tobrin_exception::stacktrace_depth];
};
static_assert(sizeof(SignalRecord) <= PIPE_BUF, "a record must reach the pipe in one write");
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<PID_T>::is_always_lock_free,
              "handlers need lock-free atomics");

// --- State the installed handlers read (lock-free atomics only) -------------
std::atomic<int> record_write_fd{-1};
std::atomic<int> handlers_writing{0};
std::atomic<pid_t> signal_thread_id{0};
std::atomic<pid_t> crash_handling_thread{0};
// Termination requests the signal thread has finished with; a handler waits
// for the count to pass the one it saw.
std::atomic<uint64_t> terminations_handled{0};
std::atomic<bool> termination_requested{false};
// The host let its children be reaped for it (SIGCHLD ignored, or
// SA_NOCLDWAIT): while our handler stands in, the signal thread does that.
std::atomic<bool> host_leaves_children_unreaped{false};

// --- Handled-signal count -------------------------------------------------------
std::mutex handled_lock;
std::condition_variable handled_changed;
uint64_t handled_count = 0;

void note_handled() {
    {
        std::lock_guard<std::mutex> lock(handled_lock);
        ++handled_count;
    }
    handled_changed.notify_all();
}

// --- Installed handlers ---------------------------------------------------------

SignalRecord make_record(RecordKind kind, int sig) noexcept {
    SignalRecord record{};
    record.kind = kind;
    record.signal_number = sig;
    record.child = watched_child.load();
    record.bridge_present = pipeParent != nullptr;
    prctl(PR_GET_NAME, record.thread_name, 0, 0, 0);
    record.thread_name[thread_name_size - 1] = '\0';
    return record;
}

// True when the whole record went to the signal thread.
bool send_record(const SignalRecord& record) noexcept {
    handlers_writing.fetch_add(1);
    const int fd = record_write_fd.load();
    ssize_t written = -1;
    if (fd >= 0) {
        do {
            written = write(fd, &record, sizeof record);
        } while (written < 0 && errno == EINTR);
    }
    handlers_writing.fetch_sub(1);
    return written == static_cast<ssize_t>(sizeof record);
}

void write_text(const char* text) noexcept {
    size_t left = strlen(text);
    while (left > 0) {
        const ssize_t n = write(STDERR_FILENO, text, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        text += n;
        left -= static_cast<size_t>(n);
    }
}

void write_number(long value) noexcept {
    char digits[24];
    char* end = digits + sizeof digits;
    char* start = end;
    *--start = '\0';
    const bool negative = value < 0;
    unsigned long magnitude = negative ? 0UL - static_cast<unsigned long>(value) : static_cast<unsigned long>(value);
    do {
        *--start = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (negative) *--start = '-';
    write_text(start);
}

struct SavedDisposition {
    int sig;
    struct sigaction previous;
};

std::array<SavedDisposition, crash_signals.size()> crash_saved{};
SavedDisposition child_saved{SIGCHLD, {}};

bool is_default_or_ignored(const struct sigaction& action) {
    return !(action.sa_flags & SA_SIGINFO) && (action.sa_handler == SIG_DFL || action.sa_handler == SIG_IGN);
}

// Calls what the host had installed, as the kernel would have called it.
void call_previous_handler(const struct sigaction& previous, int sig, siginfo_t* info, void* context) {
    if (previous.sa_flags & SA_SIGINFO) {
        if (previous.sa_sigaction != nullptr) previous.sa_sigaction(sig, info, context);
    } else if (!is_default_or_ignored(previous) && previous.sa_handler != nullptr) {
        previous.sa_handler(sig);
    }
}

void on_child_signal(int sig, siginfo_t* info, void* context) {
    const int saved_errno = errno;
    send_record(make_record(RecordKind::child_exit, sig));
    // The host's own children are the host's business: its handler sees
    // every SIGCHLD, as it would without the bridge.
    call_previous_handler(child_saved.previous, sig, info, context);
    errno = saved_errno;
}

void wait_for_signal_thread(uint64_t handled_before) {
    timespec pause_step{0, 10 * 1000 * 1000};
    for (long waited_ms = 0; waited_ms < crash_handoff_limit.tv_sec * 1000; waited_ms += 10) {
        if (terminations_handled.load() > handled_before) return;
        while (nanosleep(&pause_step, &pause_step) != 0 && errno == EINTR) {
        }
        pause_step = {0, 10 * 1000 * 1000};
    }
}

const SavedDisposition* saved_crash_disposition(int sig) {
    for (const SavedDisposition& saved : crash_saved)
        if (saved.sig == sig) return &saved;
    return nullptr;
}

// A request to stop the host (SIGTERM, SIGINT): the child is ended and the
// statements written, then the signal goes on to what the host had, so a
// server's graceful stop stays graceful.
void on_termination_request(int sig, siginfo_t* info, void* context) {
    const int saved_errno = errno;
    termination_requested.store(true);
    signal_work::kill_watched_child();

    const uint64_t handled_before = terminations_handled.load();
    SignalRecord record = make_record(RecordKind::termination, sig);
    record.frame_count = backtrace(record.frames, static_cast<int>(tobrin_exception::stacktrace_depth));
    if (gettid() != signal_thread_id.load() && send_record(record)) {
        wait_for_signal_thread(handled_before);
    } else {
        write_text("Preparing to abort due to signal ");
        write_number(sig);
        write_text("\nExiting child process with id ");
        write_number(record.child);
        write_text("\n");
    }

    const SavedDisposition* saved = saved_crash_disposition(sig);
    if (saved != nullptr && !is_default_or_ignored(saved->previous)) {
        call_previous_handler(saved->previous, sig, info, context);
    } else if (saved == nullptr || saved->previous.sa_handler == SIG_DFL) {
        // The default action ends the process once this handler returns and
        // the signal is unblocked.
        struct sigaction default_action {};
        default_action.sa_handler = SIG_DFL;
        sigemptyset(&default_action.sa_mask);
        sigaction(sig, &default_action, nullptr);
        raise(sig);
    }
    errno = saved_errno;
}

void on_crash_signal(int sig, siginfo_t* info, void* context) {
    if (signal_work::is_termination_request(sig)) {
        on_termination_request(sig, info, context);
        return;
    }
    const pid_t self = gettid();
    pid_t handling = 0;
    if (!crash_handling_thread.compare_exchange_strong(handling, self)) {
        // Another thread is ending the process already.
        for (;;) pause();
    }

    const PID_T child = watched_child.load();
    signal_work::kill_watched_child();

    SignalRecord record = make_record(RecordKind::crash, sig);
    record.frame_count = backtrace(record.frames, static_cast<int>(tobrin_exception::stacktrace_depth));
    if (self != signal_thread_id.load() && send_record(record)) {
        // The signal thread logs, reaps the child and aborts the process.
        timespec left = crash_handoff_limit;
        while (nanosleep(&left, &left) != 0 && errno == EINTR) {
        }
    }

    write_text("Preparing to abort due to signal ");
    write_number(sig);
    write_text("\nExiting child process with id ");
    write_number(child);
    write_text("\n");
    const int descriptor = signal_work::watched_child_descriptor.load();
    if (descriptor >= 0) {
        siginfo_t ended{};
        waitid(P_PIDFD, static_cast<id_t>(descriptor), &ended, WEXITED);
    } else if (signal_work::is_unreaped_child(child)) {
        waitpid(child, nullptr, 0);
    }
    signal_work::abort_with_default_action();
}

// Reaps the host's ended children for it when it asked the system to do so;
// the bridge's own child is left to its object, which records how it ended.
void reap_children_left_to_the_system() {
    const PID_T own = watched_child.load();
    for (;;) {
        siginfo_t info{};
        if (waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid == 0) return;
        if (info.si_pid == own) return;
        siginfo_t reaped{};
        waitid(P_PID, static_cast<id_t>(info.si_pid), &reaped, WEXITED | WNOHANG);
    }
}

// --- The signal thread ----------------------------------------------------------

bool read_record(int fd, SignalRecord& record) {
    auto* bytes = reinterpret_cast<char*>(&record);
    size_t done = 0;
    while (done < sizeof record) {
        const ssize_t n = read(fd, bytes + done, sizeof record - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

void run_signal_thread(int read_fd) {
    signal_thread_id.store(gettid());
    pthread_setname_np(pthread_self(), signal_thread_name);
    SignalRecord record{};
    while (read_record(read_fd, record)) {
        record.thread_name[thread_name_size - 1] = '\0';
        if (record.kind == RecordKind::crash || record.kind == RecordKind::termination) {
            std::string trace;
            try {
                trace = signal_work::format_stack_frames(record.frames, record.frame_count);
            } catch (...) {
            }
            const auto child = signal_work::watched_child_object();
            if (record.kind == RecordKind::crash)
                signal_work::report_crash_and_abort(record.signal_number, trace, record.bridge_present, child);
            signal_work::report_crash(record.signal_number, trace, record.bridge_present, child);
            terminations_handled.fetch_add(1);
            note_handled();
            continue;
        }
        signal_work::run_child_handler(record.signal_number, record.thread_name, record.bridge_present,
                                       signal_work::watched_child_object());
        if (host_leaves_children_unreaped.load()) reap_children_left_to_the_system();
        note_handled();
    }
    signal_thread_id.store(0);
}

// The thread and its pipe; changed only under lifecycle_lock.
class SignalThread {
public:
    void start() {
        if (thread.joinable()) return;
        int ends[2];
        if (pipe2(ends, O_CLOEXEC) != 0) {
            const int error = errno;
            throw tobrin_exception("Unable to create the signal pipe: " + std::string(strerror(error)), error);
        }
        UniqueFd read_end(ends[0]);
        write_end.reset(ends[1]);
        // A handler never waits for a full pipe: its record is dropped.
        fcntl(write_end.get(), F_SETFL, fcntl(write_end.get(), F_GETFL) | O_NONBLOCK);

        // The thread inherits a mask that keeps every asynchronous signal away
        // from it; the creating thread's own mask is put back at once.
        sigset_t blocked, previous;
        sigfillset(&blocked);
        for (int sig : synchronous_signals) sigdelset(&blocked, sig);
        pthread_sigmask(SIG_SETMASK, &blocked, &previous);
        try {
            thread = std::thread([fd = read_end.get()] { run_signal_thread(fd); });
        } catch (...) {
            pthread_sigmask(SIG_SETMASK, &previous, nullptr);
            write_end.reset();
            throw;
        }
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        this->read_end = std::move(read_end);
        record_write_fd.store(write_end.get());
    }

    // Records already written are handled before the thread ends.
    void stop() {
        if (!thread.joinable()) return;
        record_write_fd.store(-1);
        while (handlers_writing.load() != 0) std::this_thread::yield();
        write_end.reset();
        thread.join();
        read_end.reset();
    }

private:
    std::thread thread;
    UniqueFd read_end;
    UniqueFd write_end;
};

// --- Installation ---------------------------------------------------------------

using HandlerFunction = void (*)(int, siginfo_t*, void*);

std::mutex lifecycle_lock;
SignalThread signal_thread;
bool crash_handler_installed = false;
bool child_handler_installed = false;

void* handler_address(const struct sigaction& action) {
    return (action.sa_flags & SA_SIGINFO) ? reinterpret_cast<void*>(action.sa_sigaction)
                                          : reinterpret_cast<void*>(action.sa_handler);
}

// sa_handler and sa_sigaction share their storage; which one is meant does
// not matter for telling whose function (or which default) it is.
bool is_handler(const struct sigaction& action, HandlerFunction handler) {
    return handler_address(action) == reinterpret_cast<void*>(handler);
}

// The disposition to put back: a handler whose code has been unloaded since
// (another plug-in) must not be called, so it becomes the default action.
struct sigaction restorable(const struct sigaction& previous) {
    void* handler = handler_address(previous);
    if (handler == reinterpret_cast<void*>(SIG_DFL) || handler == reinterpret_cast<void*>(SIG_IGN)) return previous;
    Dl_info info{};
    if (dladdr(handler, &info) != 0) return previous;
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    return fallback;
}

// 0, or the error number of the failure.
int start_signal_thread() noexcept {
    try {
        signal_thread.start();
        return 0;
    } catch (const tobrin_exception& error) {
        return error.code();
    } catch (const std::system_error& error) {
        return error.code().value();
    } catch (...) {
        return ENOMEM;
    }
}

void stop_thread_when_unused() {
    if (!crash_handler_installed && !child_handler_installed) signal_thread.stop();
}

// Puts the saved disposition back when the current one is still ours.
void restore_disposition(const SavedDisposition& saved, HandlerFunction ours) {
    struct sigaction current {};
    if (sigaction(saved.sig, nullptr, &current) != 0) return;
    if (!is_handler(current, ours)) return;
    const struct sigaction previous = restorable(saved.previous);
    sigaction(saved.sig, &previous, nullptr);
}

bool leaves_children_unreaped(const struct sigaction& action) {
    return (action.sa_flags & SA_NOCLDWAIT) ||
           (!(action.sa_flags & SA_SIGINFO) && action.sa_handler == SIG_IGN);
}

// Unloading the bridge runs this: no handler may point into unmapped code.
struct RestoreAtUnload {
    ~RestoreAtUnload() {
        restore_crash_handlers();
        restore_child_handler();
    }
} restore_at_unload;

}  // namespace

void install_crash_handler() {
    std::lock_guard<std::mutex> lock(lifecycle_lock);
    if (crash_handler_installed) return;
    // The first backtrace() loads the unwinder; afterwards a handler can call
    // it without allocating.
    void* warm_up[1];
    backtrace(warm_up, 1);
    // Without the thread the handlers still kill the child and abort; only
    // the statements are missing.
    start_signal_thread();

    struct sigaction action {};
    action.sa_sigaction = on_crash_signal;
    sigfillset(&action.sa_mask);
    action.sa_flags = SA_RESTART | SA_SIGINFO;
    for (size_t i = 0; i < crash_signals.size(); ++i) {
        crash_saved[i].sig = crash_signals[i];
        // Saved before ours is in place: a termination request hands the
        // signal on to it.
        sigaction(crash_signals[i], nullptr, &crash_saved[i].previous);
        crash_saved[i].previous = restorable(crash_saved[i].previous);
        sigaction(crash_signals[i], &action, nullptr);
    }
    crash_handler_installed = true;
}

void restore_crash_handlers() {
    std::lock_guard<std::mutex> lock(lifecycle_lock);
    if (!crash_handler_installed) return;
    for (const SavedDisposition& saved : crash_saved) restore_disposition(saved, on_crash_signal);
    crash_handler_installed = false;
    stop_thread_when_unused();
}

int install_child_handler() {
    std::lock_guard<std::mutex> lock(lifecycle_lock);
    // Without the thread nobody would reap the child.
    if (const int error = start_signal_thread()) return error;

    // What is there now, unless it is ours already, is what every SIGCHLD is
    // handed on to: the host's handler, or one installed after ours.
    struct sigaction current {};
    if (sigaction(SIGCHLD, nullptr, &current) == 0 && !is_handler(current, on_child_signal)) {
        child_saved.previous = restorable(current);
        host_leaves_children_unreaped.store(leaves_children_unreaped(current));
    }

    struct sigaction action {};
    action.sa_sigaction = on_child_signal;
    sigfillset(&action.sa_mask);
    sigdelset(&action.sa_mask, SIGCHLD);
    // Installed for good (not reset after one call), so a later child of
    // the bridge or of the host still finds it. SA_RESTART: a host thread's
    // read must not fail because a child ended.
    action.sa_flags = SA_NOCLDSTOP | SA_RESTART | SA_SIGINFO;
    if (sigaction(SIGCHLD, &action, nullptr) != 0) {
        const int error = errno;
        stop_thread_when_unused();
        return error;
    }
    child_handler_installed = true;
    return 0;
}

void restore_child_handler() {
    std::lock_guard<std::mutex> lock(lifecycle_lock);
    if (!child_handler_installed) return;
    restore_disposition(child_saved, on_child_signal);
    host_leaves_children_unreaped.store(false);
    child_handler_installed = false;
    stop_thread_when_unused();
}

bool host_termination_requested() { return termination_requested.load(); }

uint64_t handled_signal_count() {
    std::lock_guard<std::mutex> lock(handled_lock);
    return handled_count;
}

bool wait_for_handled_signals(uint64_t count, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(handled_lock);
    return handled_changed.wait_for(lock, timeout, [count] { return handled_count >= count; });
}

}  // namespace corvane
