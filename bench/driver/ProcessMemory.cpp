/*
 * Reads per-process figures from the Linux /proc files: the resident size and its peak come from
 * status, and the CPU ticks, parent and start time come from stat. A child is found by scanning
 * every numeric /proc entry. PeakGrowth pairs a reset of the kernel's peak through clear_refs with
 * the resident size taken just before it, so kib() counts only the rise after construction. The
 * readers return 0 or an empty string when a file is missing or unreadable, and only PeakGrowth's
 * constructor throws.
 */
#include "ProcessMemory.h"

#include <dirent.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>

namespace bench {

namespace {

// A "Name:   123 kB" line of /proc/PID/status; 0 when there is none.
int64_t status_kib(pid_t pid, const std::string& field) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    const std::string prefix = field + ":";
    std::string line;
    while (std::getline(status, line)) {
        // An rfind at position 0 is a prefix test; strtoll skips the blanks after the colon and
        // stops at " kB".
        if (line.rfind(prefix, 0) == 0) return std::strtoll(line.c_str() + prefix.size(), nullptr, 10);
    }
    return 0;
}

// The fields after "pid (comm) " of /proc/PID/stat, field 3 first; comm may hold blanks.
std::string stat_fields(pid_t pid) {
    std::ifstream stat_file("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    if (!std::getline(stat_file, stat)) return "";
    // rfind takes the last ')', so a comm that holds ')' still splits correctly; close + 2 skips
    // the parenthesis and the blank after it.
    const size_t close = stat.rfind(')');
    return close == std::string::npos || close + 2 > stat.size() ? "" : stat.substr(close + 2);
}

}  // namespace

int64_t resident_kib(pid_t pid) { return status_kib(pid, "VmRSS"); }

PeakGrowth::PeakGrowth(pid_t pid) : pid(pid), resident_at_start(resident_kib(pid)) {
    // 5 sets the peak resident size to the current one.
    std::ofstream clear_refs("/proc/" + std::to_string(pid) + "/clear_refs");
    clear_refs << "5" << std::flush;
    // A resident size of 0 at the start also fails, because kib() would then report the whole peak
    // as growth.
    if (!clear_refs || resident_at_start == 0)
        throw std::runtime_error("cannot reset the peak resident size of process " + std::to_string(pid));
}

// For example, 50000 kB resident at the start and a peak of 62000 kB give 12000.
int64_t PeakGrowth::kib() const { return status_kib(pid, "VmHWM") - resident_at_start; }

double cpu_microseconds(pid_t pid) {
    std::istringstream fields(stat_fields(pid));
    std::string field;
    unsigned long long user = 0;
    unsigned long long system = 0;
    // utime and stime are fields 14 and 15.
    for (int index = 3; index <= 15 && fields >> field; ++index) {
        if (index == 14) user = std::strtoull(field.c_str(), nullptr, 10);
        if (index == 15) system = std::strtoull(field.c_str(), nullptr, 10);
    }
    // Ticks become microseconds: 250 ticks at 100 ticks a second are 2.5 s, which is 2500000 us.
    return static_cast<double>(user + system) * 1e6 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

pid_t find_child(pid_t parent, const char* command) {
    const std::unique_ptr<DIR, int (*)(DIR*)> proc(opendir("/proc"), &closedir);
    if (!proc) return 0;
    pid_t newest = 0;
    unsigned long long newest_start = 0;
    while (const dirent* entry = readdir(proc.get())) {
        // Names such as "self" parse to 0 and are skipped, along with every other non-numeric
        // entry.
        const pid_t pid = static_cast<pid_t>(std::strtol(entry->d_name, nullptr, 10));
        if (pid <= 0) continue;
        std::ifstream stat_file("/proc/" + std::to_string(pid) + "/stat");
        std::string stat;
        if (!std::getline(stat_file, stat)) continue;
        // pid (comm) state ppid ... starttime is field 22; comm may hold blanks.
        const size_t open = stat.find('(');
        const size_t close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        if (stat.substr(open + 1, close - open - 1) != command) continue;
        std::istringstream rest(stat.substr(close + 2));
        std::string field;
        std::string state;
        pid_t ppid = 0;
        rest >> state >> ppid;
        if (ppid != parent || state == "Z") continue;
        // The empty loop only reads fields 5 through 22 into field, which leaves starttime (field
        // 22) in it.
        for (int index = 5; index <= 22 && rest >> field; ++index) {
        }
        const unsigned long long start = std::strtoull(field.c_str(), nullptr, 10);
        // starttime counts ticks since boot, so the largest value is the newest child; with >=, a
        // later entry with an equal start wins.
        if (newest == 0 || start >= newest_start) {
            newest = pid;
            newest_start = start;
        }
    }
    return newest;
}

}  // namespace bench
