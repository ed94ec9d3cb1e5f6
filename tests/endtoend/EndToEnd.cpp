/*
 * These helpers read paths and process ids out of log text, find bridge libraries extracted under
 * the /tmp prefix, either among the objects loaded in this process or in a program's output, and
 * delete or list files. No helper keeps state between calls.
 */
#include "EndToEnd.h"

#include <dirent.h>
#include <link.h>
#include <signal.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>

namespace endtoend {

namespace {

constexpr const char* extracted_bridge_prefix = "/tmp/actualPlugin";

// compare gives 0 only when text begins with the whole prefix; a shorter text never matches.
bool starts_with(const std::string& text, const std::string& prefix) { return text.compare(0, prefix.size(), prefix) == 0; }

struct DirCloser {
    void operator()(DIR* dir) const { closedir(dir); }
};

}  // namespace

std::string desktop_log_path(const std::string& home, const std::string& plugin_name,
                             const std::string& application_type) {
    // Spaces become underscores, so "Ambrix Example" gives home +
    // "/Velmora/Ambrix_Example_FMPro.log".
    std::string base = plugin_name;
    for (char& c : base)
        if (c == ' ') c = '_';
    return home + "/Velmora/" + base + "_" + application_type + ".log";
}

std::string startup_log_path_in(const std::string& log) {
    const std::string statement = "C++ logging configured at ";
    const auto at = log.find(statement);
    if (at == std::string::npos) return {};
    const auto start = at + statement.size();
    // When no newline follows, npos - start is huge and substr takes the rest of the log.
    return log.substr(start, log.find('\n', start) - start);
}

std::vector<pid_t> child_pids_in(const std::string& log) {
    const std::string statement = "Child process created at ";
    std::vector<pid_t> pids;
    // Searching from at + 1 finds every occurrence; atol reads the leading digits and stops at the
    // first character that is not one.
    for (auto at = log.find(statement); at != std::string::npos; at = log.find(statement, at + 1))
        pids.push_back(static_cast<pid_t>(std::atol(log.c_str() + at + statement.size())));
    return pids;
}

// Signal 0 only probes for the process. Any failure other than ESRCH, such as EPERM, means the
// process still exists, and pids of 0 or less are refused because kill would address process
// groups.
bool process_is_gone(pid_t pid) { return pid > 0 && kill(pid, 0) != 0 && errno == ESRCH; }

std::set<std::string> loaded_extracted_bridges() {
    std::set<std::string> found;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            // dlpi_name may be null, which is read as an empty name.
            const std::string name = info->dlpi_name != nullptr ? info->dlpi_name : "";
            if (starts_with(name, extracted_bridge_prefix)) static_cast<std::set<std::string>*>(data)->insert(name);
            // Returning 0 keeps dl_iterate_phdr walking every loaded object.
            return 0;
        },
        &found);
    return found;
}

std::set<std::string> extracted_bridges_in(const std::string& output) {
    const std::string statement = "Plugin path location: ";
    std::set<std::string> found;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        if (!starts_with(line, statement)) continue;
        const std::string path = line.substr(statement.size());
        if (starts_with(path, extracted_bridge_prefix)) found.insert(path);
    }
    return found;
}

void remove_files(const std::set<std::string>& paths) {
    // Files that cannot be removed are skipped silently.
    for (const auto& path : paths) std::remove(path.c_str());
}

std::vector<std::string> files_starting_with(const std::string& folder, const std::string& prefix) {
    std::vector<std::string> found;
    const std::unique_ptr<DIR, DirCloser> dir(opendir(folder.c_str()));
    // A missing or unreadable folder gives an empty list; the DirCloser deleter closes the handle
    // on every return.
    if (!dir) return found;
    while (const dirent* entry = readdir(dir.get()))
        if (starts_with(entry->d_name, prefix)) found.push_back(folder + "/" + entry->d_name);
    return found;
}

}  // namespace endtoend
