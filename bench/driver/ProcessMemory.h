#pragma once

#include <sys/types.h>

#include <cstdint>

namespace bench {

// Resident set size of a process in KiB, from /proc; 0 when unknown.
int64_t resident_kib(pid_t pid);

// The most a process held resident during a stretch of work, above what it
// held when the stretch began, in KiB. Starting a stretch resets the kernel's
// peak (VmHWM) of the process, which needs the process to be ours.
class PeakGrowth {
public:
    // Throws std::runtime_error when the peak cannot be reset.
    explicit PeakGrowth(pid_t pid);
    // The peak since the start less the resident size at the start; may be
    // negative when the process gave memory back and never rose again.
    int64_t kib() const;

private:
    pid_t pid;
    int64_t resident_at_start;
};

// CPU time (user and system) a process has used so far, in microseconds,
// at the kernel's tick resolution; 0 when unknown.
double cpu_microseconds(pid_t pid);

// The newest living child of `parent` whose command is `command` (as in
// /proc/PID/comm), or 0 when there is none.
pid_t find_child(pid_t parent, const char* command);

}  // namespace bench
