// The simulator's command line:
//   fmhost [OPTIONS] PLUGIN.fmx [COMMAND ...]
//   fmhost test [OPTIONS] PLUGIN.fmx CASES ...
#pragma once

#include "hostsdk/CallBlock.h"

#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace fmhost {

struct Options {
    FMX_Application app_type = kFMXT_Pro;
    FMX_Int16 api_version = 62;
    std::vector<std::pair<std::string, std::string>> files;  // host file name, SQLite path
    std::vector<std::string> new_files;                     // host files made empty for this run
    std::vector<std::string> scripts;
    unsigned threads = 1;
    // For bench: what every result must read, with {thread} and {call} filled
    // in as in the expression; empty: results are not checked.
    std::string bench_expect;
    bool copy_log = false;   // the plug-in's warnings and errors to standard error
    bool time_each = false;  // how long each command took
    bool help = false;
    std::string plugin_path;
    std::vector<std::string> commands;  // none: read them from standard input
    bool test = false;                  // run the case files instead of commands
    std::vector<std::string> case_files;
};

class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Throws UsageError for an unknown option, a missing or malformed value or a missing plug-in path.
Options parse_options(const std::vector<std::string>& arguments);

// One option of a case file's set-up ("--file NAME=PATH", "--script NAME",
// ...): the options that shape the host. Throws UsageError.
void apply_setup_option(Options& options, const std::string& name, const std::string& value);

// A plug-in path as the loader is to take it: a bare file name names a file
// in the current folder, not a library on the loader's search path.
std::string plugin_file_path(const std::string& path);

extern const char* const kUsage;
// The commands, one a line, for "help".
extern const char* const kCommandHelp;

}  // namespace fmhost
