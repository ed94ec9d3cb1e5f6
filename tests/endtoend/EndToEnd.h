// Files, processes and logs for the end-to-end tests: the packaged plug-ins
// run against the real Java runtime, in this process or in the host simulator.
#pragma once

#include <sys/types.h>

#include <set>
#include <string>
#include <vector>

#include "support/Program.h"
#include "support/Scratch.h"

namespace endtoend {

// The shared scratch folders, files and program runs by their plain names.
using namespace testsupport;

// The permanent log of a desktop host under a home folder.
std::string desktop_log_path(const std::string& home, const std::string& plugin_name,
                             const std::string& application_type = "FMPro");

// The start-up log a permanent log begins with: the file named by its first
// "C++ logging configured at" statement.
std::string startup_log_path_in(const std::string& log);

// Every "Child process created at N" of a log.
std::vector<pid_t> child_pids_in(const std::string& log);

// True once no process has the id any more (not even an unreaped one).
bool process_is_gone(pid_t pid);

// The extracted bridges ("/tmp/actualPlugin…") loaded in this process.
std::set<std::string> loaded_extracted_bridges();

// The extracted bridges named by the wrapper's "Plugin path location: "
// lines in a program's output.
std::set<std::string> extracted_bridges_in(const std::string& output);

// Deletes extracted bridge files; the wrapper never removes them itself.
void remove_files(const std::set<std::string>& paths);

// Files in a folder whose name starts with prefix.
std::vector<std::string> files_starting_with(const std::string& folder, const std::string& prefix);

// Runs a program to its end with its home folder (AMBRIX_HOME_DIR) set to
// home; arguments[0] is its path.
inline ProgramResult run_with_home(const std::vector<std::string>& arguments, const std::string& home) {
    return run_program(arguments, {}, {"AMBRIX_HOME_DIR=" + home});
}

}  // namespace endtoend
