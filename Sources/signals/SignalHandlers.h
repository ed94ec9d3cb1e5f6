#pragma once

#include <chrono>
#include <cstdint>
#include <memory>

#include "util/lin/ChildProcess.h"
#include "util/lin/ProcessUtils.h"

namespace corvane {

// The bridge shares the host's signals. Installed handlers do only what is
// safe inside a signal handler (the crash handler also kills the child at
// once); the logging, reaping and waiting run on the bridge's signal thread,
// which blocks the asynchronous signals itself.

// Reaps the Java child after a SIGCHLD; kills it when the reaping does not
// finish within 50 ms. Runs on the signal thread when the installed handler
// fires; ordinary code may call it directly. Never fails.
void child_handler(int sig);

// Logs a stack trace of the calling thread, ends the Java child and aborts
// the process with SIGABRT. For ordinary code; the installed handler does the
// same through the signal thread.
[[noreturn]] void crash_handler(int sig);

// Blocks SIGCHLD for the calling thread only, so the signal reaches a host
// thread and blocking reads of the bridge's own threads are not interrupted.
void mask_sig();

// Installs crash handling for SIGABRT, SIGFPE, SIGSEGV, SIGILL, SIGINT and
// SIGTERM. A crash ends the child and aborts; SIGINT and SIGTERM end the
// child and then go on to what the host had installed (its handler, or the
// default action). Nothing happens while it is installed already.
void install_crash_handler();
// Puts back exactly the dispositions from before install_crash_handler, for
// each signal whose handler is still ours; a previous handler whose code has
// been unloaded since becomes the default action. Stops the signal thread once
// no handler of the bridge is installed. Call before the bridge is unloaded.
void restore_crash_handlers();

// Installs the SIGCHLD handling, which stays until restore_child_handler:
// the child is reaped when it ends, and every SIGCHLD also goes on to the
// handler the host had. Calling it again is harmless. Returns 0, or the error
// number of the failed sigaction.
int install_child_handler();
// Puts back the SIGCHLD disposition from before the first install_child_handler,
// unless someone else installed a handler since. Call before the bridge is
// unloaded.
void restore_child_handler();

// The process both handlers end: the Java child, null (or 0) for none. The
// launch sets it once the child is spawned. The handlers signal it through its
// process descriptor, so a process that reuses the id is never hit, and the
// child handler reaps it through the same object, which keeps how it ended.
void watch_child_process(std::shared_ptr<ChildProcess> child);
// For a child this process has not reaped yet.
void watch_child_process(PID_T child);
PID_T watched_child_process();

// True once SIGTERM or SIGINT reached the host: the child was ended and is
// not started again.
bool host_termination_requested();

// How many signals the signal thread has finished handling, and a wait for
// that count, so a caller can wait for the handling of a signal it caused.
uint64_t handled_signal_count();
bool wait_for_handled_signals(uint64_t count, std::chrono::milliseconds timeout);

}  // namespace corvane
