#pragma once

// What the signal handlers do, shared by the direct calls (HandlerWork.cpp)
// and the signal thread (SignalThread.cpp). Internal to the bridge.

#include <atomic>
#include <memory>
#include <string>

#include "util/lin/ChildProcess.h"
#include "util/lin/ProcessUtils.h"

namespace corvane {
namespace signal_work {

// The Java child that the handlers end: its id (0 for none) and its process
// descriptor (-1 for none), for the installed handlers, which may only read
// atomics. The descriptor stays open for as long as it is published here.
extern std::atomic<PID_T> watched_child;
extern std::atomic<int> watched_child_descriptor;

// The watched child for ordinary code; null for none.
std::shared_ptr<ChildProcess> watched_child_object();
void watch(std::shared_ptr<ChildProcess> child);

// True when pid names a child of this process that has not been reaped: only
// then can it be signalled without hitting a process that reuses the id.
// Async-signal-safe.
bool is_unreaped_child(PID_T pid) noexcept;

// SIGKILL to the watched child, through its descriptor when there is one, or
// to its id while that is an unreaped child. Async-signal-safe.
void kill_watched_child() noexcept;

// Sets SIGABRT back to its default action and aborts. Async-signal-safe.
[[noreturn]] void abort_with_default_action() noexcept;

// The work of child_handler for a signal received on the named thread, with
// the bridge object present or not.
void run_child_handler(int sig, std::string thread_name, bool bridge_present,
                       const std::shared_ptr<ChildProcess>& child) noexcept;

// The work of crash_handler once the stack trace is text: the statements and
// the end of the child. The caller then aborts, or, for a termination request
// (SIGTERM, SIGINT), hands the signal on to what the host had installed.
void report_crash(int sig, const std::string& stack_trace, bool bridge_present,
                  const std::shared_ptr<ChildProcess>& child) noexcept;
[[noreturn]] void report_crash_and_abort(int sig, const std::string& stack_trace, bool bridge_present,
                                         const std::shared_ptr<ChildProcess>& child) noexcept;

// True for the signals by which someone asks the host to stop: they go on to
// the host's own disposition once the child is ended.
bool is_termination_request(int sig) noexcept;

// Frames captured with backtrace() as text, laid out as
// tobrin_exception::get_stacktrace writes the current stack.
std::string format_stack_frames(void* const* frames, int count);

}  // namespace signal_work
}  // namespace corvane
