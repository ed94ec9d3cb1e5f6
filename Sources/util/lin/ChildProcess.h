#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "util/lin/ProcessUtils.h"
#include "util/lin/UniqueFd.h"

namespace corvane {

// How a process ended, as its wait status tells it.
class ProcessEnding {
public:
    enum class Kind { exited, signalled, unknown };

    static ProcessEnding exited_with(int status) { return ProcessEnding(Kind::exited, status); }
    static ProcessEnding killed_by(int signal_number) { return ProcessEnding(Kind::signalled, signal_number); }
    // Reaped by somebody else (a host's own reaper), so the status is lost.
    static ProcessEnding unknown() { return ProcessEnding(Kind::unknown, 0); }

    Kind kind() const { return ending_kind; }
    // The exit status, or the signal number, by kind.
    int value() const { return ending_value; }
    // "exited with status 3", "killed by signal 9 (Killed)", ...
    std::string describe() const;

private:
    ProcessEnding(Kind kind, int value) : ending_kind(kind), ending_value(value) {}
    Kind ending_kind;
    int ending_value;
};

// A child process of this process, held by a process descriptor taken while
// the child was certainly ours (spawned and not yet reaped). Signals go
// through the descriptor, so they can never reach a process that later gets
// the same id; reaping through it never takes another child of the host.
// Whoever reaps it records the ending here, so every holder learns how it
// ended. Any thread may use any operation.
class ChildProcess {
public:
    // Holds nothing when pid is 0 or less. Call it while pid is an unreaped
    // child, typically right after the spawn.
    explicit ChildProcess(PID_T pid);
    ChildProcess(PID_T pid, UniqueFd descriptor);
    // Only when pid names an unreaped child of this process; otherwise an
    // object that holds nothing (and signals nothing).
    static std::shared_ptr<ChildProcess> adopt_if_ours(PID_T pid);

    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ChildProcess(ChildProcess&&) = delete;
    ChildProcess& operator=(ChildProcess&&) = delete;

    PID_T pid() const { return process_id; }
    // The process descriptor; -1 when none is held.
    int descriptor() const { return process_fd.get(); }
    bool holds_process() const { return process_id > 0; }

    // Sends the signal while the process has not ended; false otherwise.
    bool send_signal(int signal_number) const noexcept;
    // True once the process has ended (reaped or not), or when none is held.
    bool has_ended() const noexcept;
    // Waits up to limit for the end; true once it has ended.
    bool wait_for_end(std::chrono::milliseconds limit) const noexcept;
    // Reaps the process once it has ended and records how; the ending, or
    // nothing while it runs.
    std::optional<ProcessEnding> try_reap() noexcept;
    // The recorded ending; nothing until it was reaped.
    std::optional<ProcessEnding> ending() const;

    // SIGKILL, then reap; logged as ProcessUtils::exit_process logs.
    void kill_and_reap() noexcept;
    // SIGTERM, up to grace_period for the end, then SIGKILL; reaped and
    // logged as ProcessUtils::terminate_process.
    void terminate_and_reap(std::chrono::milliseconds grace_period) noexcept;
    // Waits up to limit for the process to end by itself, then kills it;
    // reaped in both cases.
    void reap_within(std::chrono::milliseconds limit) noexcept;

private:
    void reap_blocking() noexcept;
    void log_ending() const noexcept;

    const PID_T process_id;
    const UniqueFd process_fd;
    mutable std::mutex ending_lock;
    std::optional<ProcessEnding> recorded_ending;
};

}  // namespace corvane
