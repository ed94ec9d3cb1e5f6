/*
 * Turns the command line into Options. Each value-taking option lives in one table that
 * parse_options and apply_setup_option both use, and in_case_files limits which of them a case
 * file may set. Arguments are read as an optional leading "test", then options, then the plug-in
 * path; everything after the path becomes commands or case files. Bad input throws UsageError.
 */
#include "Options.h"

#include "Numbers.h"

#include <fmt/format.h>

#include <algorithm>

namespace fmhost {

const char* const kUsage =
    "usage: fmhost [OPTIONS] PLUGIN.fmx [COMMAND ...]\n"
    "       fmhost test [OPTIONS] PLUGIN.fmx CASES ...\n"
    "options:\n"
    "  --app-type N          application type sent at initialisation (default 1)\n"
    "  --api-version N       plug-in API version sent at initialisation (default 62)\n"
    "  --file NAME=PATH      attach an SQLite database as host file NAME (first = current file)\n"
    "  --new-file NAME       attach a new empty database as host file NAME, removed at the end\n"
    "  --script NAME         declare a host script (repeatable)\n"
    "  --log                 copy the plug-in's log warnings and errors to standard error\n"
    "  --time                print how long each command took\n"
    "  --threads N           host threads for bench (default 1)\n"
    "  --expect TEXT         bench: every result must read TEXT ({thread}, {call} filled in)\n"
    "commands (one argument each; without any they are read from standard input,\n"
    "with a prompt, line editing and history when it is a terminal):\n"
    "  eval EXPR | step NAME [ARG] | idle [LEVEL] | session-end [ID] | file-end [SESSION FILE]\n"
    "  functions | strings | shutdown | load | bench EXPR N | time COMMAND | help\n"
    "test: runs each case file against a fresh load of the plug-in and reports\n"
    "every case whose output differs, then \"N passed, N failed\".\n";

const char* const kCommandHelp =
    "eval EXPR            evaluate a calculation; prints its value or \"error N\"\n"
    "step NAME [ARG]      run a registered script step with an optional text parameter\n"
    "functions            list the registered functions and script steps\n"
    "strings              ask the plug-in for its strings 128, 129, 131 and 132\n"
    "idle [LEVEL]         send an idle call (level 0 unless given)\n"
    "session-end [ID]     send a session shutdown call\n"
    "file-end [SESSION FILE]  send a file shutdown call\n"
    "shutdown             send the shutdown call and unload the plug-in\n"
    "load                 load and initialise the plug-in again\n"
    "bench EXPR N         time N evaluations on each of the --threads threads\n"
    "time COMMAND         run a command and print how long it took\n"
    "help                 this list\n"
    "quit                 leave (at the prompt; so does Ctrl-D)\n"
    "Calculations: numbers, \"texts\", + - * / & = <> < <= > >=, ( ), Name(a; b);\n"
    "built-ins Date, Time, Timestamp, Container, Length, Upper, Lower.";

namespace {

template <typename T>
T ranged_option(const std::string& option, const std::string& text, long long low, long long high) {
    const auto value = parse_integer(text);
    if (!value || *value < low || *value > high)
        throw UsageError(fmt::format("{} needs a whole number from {} to {}, not \"{}\"", option, low, high, text));
    return static_cast<T>(*value);
}

std::string non_empty(const std::string& option, const std::string& value, const char* what) {
    // Catches "--script=" and similar empty values.
    if (value.empty()) throw UsageError(fmt::format("{} needs {}", option, what));
    return value;
}

struct ValueOption {
    const char* name;
    bool in_case_files;  // shapes the host, so a case file may set it
    void (*apply)(Options& options, const std::string& name, const std::string& value);
};

// Entries marked false are usable only on the command line; apply_setup_option turns them away in
// case files.
const ValueOption kValueOptions[] = {
    {"--app-type", true,
     [](Options& o, const std::string& n, const std::string& v) { o.app_type = ranged_option<FMX_Application>(n, v, 0, 255); }},
    {"--api-version", true,
     [](Options& o, const std::string& n, const std::string& v) {
         o.api_version = ranged_option<FMX_Int16>(n, v, INT16_MIN, INT16_MAX);
     }},
    {"--file", true,
     [](Options& o, const std::string& n, const std::string& v) {
         const auto separator = v.find('=');
         // Splits at the first '=', so the path may itself contain '='. "A", "=x" and "A=" are
         // rejected.
         if (separator == std::string::npos || separator == 0 || separator + 1 == v.size())
             throw UsageError(fmt::format("{} needs NAME=PATH, not \"{}\"", n, v));
         o.files.emplace_back(v.substr(0, separator), v.substr(separator + 1));
     }},
    {"--new-file", true,
     [](Options& o, const std::string& n, const std::string& v) { o.new_files.push_back(non_empty(n, v, "a name")); }},
    {"--script", true,
     [](Options& o, const std::string& n, const std::string& v) { o.scripts.push_back(non_empty(n, v, "a name")); }},
    {"--threads", false,
     [](Options& o, const std::string& n, const std::string& v) { o.threads = ranged_option<unsigned>(n, v, 1, 256); }},
    {"--expect", false,
     [](Options& o, const std::string& n, const std::string& v) { o.bench_expect = non_empty(n, v, "a text"); }},
};

// A linear search on the exact name; "--file=..." must be split before the lookup.
const ValueOption* find_value_option(const std::string& name) {
    for (const ValueOption& option : kValueOptions)
        if (name == option.name) return &option;
    return nullptr;
}

}  // namespace

std::string plugin_file_path(const std::string& path) {
    // A bare name gets "./" so it reads as a path in the working folder.
    return path.find('/') == std::string::npos ? "./" + path : path;
}

void apply_setup_option(Options& options, const std::string& name, const std::string& value) {
    const ValueOption* option = find_value_option(name);
    // Unknown options and command-line-only options get the same message.
    if (!option || !option->in_case_files) throw UsageError(fmt::format("{} cannot be set in a case file", name));
    option->apply(options, name, value);
}

Options parse_options(const std::vector<std::string>& arguments) {
    Options options;
    std::size_t pos = 0;
    // "test" is recognised only as the first argument.
    if (!arguments.empty() && arguments[0] == "test") {
        options.test = true;
        ++pos;
    }
    while (pos < arguments.size()) {
        const std::string& argument = arguments[pos++];
        // Help returns at once, even before a plug-in is given.
        if (argument == "-h" || argument == "--help") {
            options.help = true;
            return options;
        }
        // The first argument not starting with "--" is the plug-in, and everything after it, even
        // "--x", becomes commands or case files.
        if (argument.rfind("--", 0) != 0) {
            options.plugin_path = plugin_file_path(argument);
            std::vector<std::string> rest(arguments.begin() + static_cast<std::ptrdiff_t>(pos), arguments.end());
            if (!options.test) {
                options.commands = std::move(rest);
            } else if (rest.empty()) {
                throw UsageError("test needs at least one case file after the plug-in");
            } else {
                options.case_files = std::move(rest);
            }
            return options;
        }
        if (argument == "--log") {
            options.copy_log = true;
            continue;
        }
        if (argument == "--time") {
            options.time_each = true;
            continue;
        }
        // Accepts both "--name=value" and "--name value". "--log=1" becomes "--log", which is
        // missing from the table and is therefore reported as unknown.
        const auto equals = argument.find('=');
        const std::string name = argument.substr(0, equals);
        const ValueOption* option = find_value_option(name);
        if (!option) throw UsageError(fmt::format("unknown option {}", argument));
        std::string value;
        if (equals != std::string::npos) value = argument.substr(equals + 1);
        else if (pos < arguments.size()) value = arguments[pos++];
        else throw UsageError(fmt::format("{} needs a value", name));
        option->apply(options, name, value);
    }
    // Reached when the arguments run out before any plug-in path.
    throw UsageError("no plug-in file given");
}

}  // namespace fmhost
