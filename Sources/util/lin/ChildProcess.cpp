#include "util/lin/ChildProcess.h"

#include <fmt/format.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "util/LogManager.h"
#include "util/lin/PosixUtils.h"

namespace corvane {

namespace {

// Through syscall(): the C library's declarations of these are not usable
// from C++ in every version.
int open_process_descriptor(PID_T pid) { return static_cast<int>(syscall(SYS_pidfd_open, pid, 0)); }

int signal_through_descriptor(int descriptor, int signal_number) {
    return static_cast<int>(syscall(SYS_pidfd_send_signal, descriptor, signal_number, nullptr, 0));
}

// True when pid names a child of this process that has not been reaped.
bool is_unreaped_child(PID_T pid) noexcept {
    if (pid <= 0) return false;
    siginfo_t info{};
    return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0;
}

UniqueFd open_descriptor(PID_T pid) {
    if (pid <= 0) return UniqueFd();
    // Without a descriptor (an old kernel, no descriptors left) the object
    // falls back to checking that the id is still an unreaped child.
    return UniqueFd(open_process_descriptor(pid));
}

}  // namespace

std::string ProcessEnding::describe() const {
    switch (ending_kind) {
        case Kind::exited: return fmt::format("exited with status {:d}", ending_value);
        case Kind::signalled: {
            const char* name = strsignal(ending_value);
            return fmt::format("killed by signal {:d} ({})", ending_value, name != nullptr ? name : "unknown");
        }
        case Kind::unknown: break;
    }
    return "ended (its status was collected elsewhere)";
}

ChildProcess::ChildProcess(PID_T pid) : ChildProcess(pid, open_descriptor(pid)) {}

ChildProcess::ChildProcess(PID_T pid, UniqueFd descriptor)
    : process_id(pid > 0 ? pid : 0), process_fd(std::move(descriptor)) {}

std::shared_ptr<ChildProcess> ChildProcess::adopt_if_ours(PID_T pid) {
    // A descriptor opened while the id is an unreaped child names that child
    // for good, even if it is reaped the moment after.
    if (!is_unreaped_child(pid)) return std::make_shared<ChildProcess>(0, UniqueFd());
    return std::make_shared<ChildProcess>(pid, open_descriptor(pid));
}

bool ChildProcess::send_signal(int signal_number) const noexcept {
    if (!holds_process()) return false;
    if (process_fd.valid()) return signal_through_descriptor(process_fd.get(), signal_number) == 0;
    return is_unreaped_child(process_id) && ::kill(process_id, signal_number) == 0;
}

bool ChildProcess::has_ended() const noexcept { return wait_for_end(std::chrono::milliseconds(0)); }

bool ChildProcess::wait_for_end(std::chrono::milliseconds limit) const noexcept {
    if (!holds_process()) return true;
    {
        std::lock_guard<std::mutex> lock(ending_lock);
        if (recorded_ending) return true;
    }
    if (process_fd.valid()) {
        // The descriptor reads as ready once the process has ended.
        pollfd watched{process_fd.get(), POLLIN, 0};
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            const int ready = poll(&watched, 1, static_cast<int>(std::max<int64_t>(left.count(), 0)));
            if (ready > 0) return true;
            if (ready == 0) return false;
            if (errno != EINTR) return false;
        }
    }
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        siginfo_t info{};
        const int result = waitid(P_PID, static_cast<id_t>(process_id), &info, WEXITED | WNOHANG | WNOWAIT);
        if (result != 0) return errno != EINTR;  // ECHILD: reaped already
        if (info.si_pid != 0) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        poll(nullptr, 0, 5);
    }
}

std::optional<ProcessEnding> ChildProcess::try_reap() noexcept {
    if (!holds_process()) return std::nullopt;
    std::lock_guard<std::mutex> lock(ending_lock);
    if (recorded_ending) return recorded_ending;
    for (;;) {
        siginfo_t info{};
        const int result = process_fd.valid()
                               ? waitid(P_PIDFD, static_cast<id_t>(process_fd.get()), &info, WEXITED | WNOHANG)
                               : waitid(P_PID, static_cast<id_t>(process_id), &info, WEXITED | WNOHANG);
        if (result != 0) {
            if (errno == EINTR) continue;
            // Not ours to wait for any more: somebody else collected it.
            recorded_ending = ProcessEnding::unknown();
            return recorded_ending;
        }
        if (info.si_pid == 0) return std::nullopt;
        recorded_ending = info.si_code == CLD_EXITED ? ProcessEnding::exited_with(info.si_status)
                                                     : ProcessEnding::killed_by(info.si_status);
        return recorded_ending;
    }
}

std::optional<ProcessEnding> ChildProcess::ending() const {
    std::lock_guard<std::mutex> lock(ending_lock);
    return recorded_ending;
}

void ChildProcess::reap_blocking() noexcept {
    // Killed processes end at once; the wait is bounded all the same, and
    // the descriptor tells when there is something to collect.
    while (!try_reap()) wait_for_end(std::chrono::milliseconds(100));
}

void ChildProcess::log_ending() const noexcept {
    const std::optional<ProcessEnding> end = ending();
    if (!end) return;
    if (end->kind() == ProcessEnding::Kind::exited)
        LogManager::quietly(Logger::INFO, "Terminated process with exit status {:d}", end->value());
    else if (end->kind() == ProcessEnding::Kind::signalled)
        LogManager::quietly(Logger::CONFIG, "Terminated process with signal '{}'", strsignal(end->value()));
}

void ChildProcess::kill_and_reap() noexcept {
    if (!holds_process()) return;
    if (ending()) return;
    send_signal(SIGKILL);
    reap_blocking();
    log_ending();
}

void ChildProcess::terminate_and_reap(std::chrono::milliseconds grace_period) noexcept {
    if (!holds_process()) return;
    if (ending()) return;
    if (send_signal(SIGTERM) && !wait_for_end(grace_period)) {
        LogManager::quietly(Logger::WARNING, "Process {:d} did not end within {:d} ms of SIGTERM; sending SIGKILL",
                            process_id, grace_period.count());
        send_signal(SIGKILL);
    }
    reap_blocking();
    log_ending();
}

void ChildProcess::reap_within(std::chrono::milliseconds limit) noexcept {
    if (!holds_process()) return;
    if (!wait_for_end(limit)) {
        LogManager::quietly(Logger::WARNING, "Process {:d} did not end within {:d} ms; sending SIGKILL", process_id,
                            limit.count());
        send_signal(SIGKILL);
    }
    reap_blocking();
    log_ending();
}

}  // namespace corvane
