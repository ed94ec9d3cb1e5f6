/*
 * Runs one plug-in in the simulated host. start() checks and attaches the databases, declares the
 * scripts, optionally starts copying the log, and loads the plug-in. execute() splits a command at
 * its first word and dispatches it to a handler. Handlers write result lines through Output and
 * diagnostics to standard error through complain(). Before each call into the plug-in a log mark
 * is taken, so a failure can be explained from the warnings and errors the plug-in logged since
 * then. After each command, scripts the host recorded as triggered are printed, and finish()
 * unloads whatever is still loaded.
 */
#include "Simulator.h"

#include "Bench.h"
#include "LogText.h"
#include "Numbers.h"
#include "ValueText.h"

#include "hostsdk/fmx.h"

#include <fmt/format.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace fmhost {
namespace {

// The order in which the "strings" command asks for and prints the strings.
constexpr FMX_UInt32 kStringIds[] = {kFMXT_NameStr, kFMXT_AppConfigStr, kFMXT_OptionsStr, kFMXT_HelpURLStr};
constexpr long long kMaxBenchCalls = 10'000'000;
// How long a failed call's exception may take to reach the log: the Java side
// writes it before it answers, but the bridge relays it on another thread.
constexpr std::chrono::milliseconds kLogCatchUp(500);

// Every handler works on this one host instance.
hostsim::Host& host() { return hostsim::Host::instance(); }

template <typename... Args>
Outcome complain(Outcome outcome, fmt::format_string<Args...> format, Args&&... args) {
    std::fflush(stdout);
    fmt::print(stderr, "fmhost: ");
    fmt::print(stderr, format, std::forward<Args>(args)...);
    std::fputc('\n', stderr);
    return outcome;
}

// Quotes inside are escaped with a backslash; for example a"b becomes "a\"b".
std::string quoted(const std::string& text) {
    std::string result = "\"";
    for (const char c : one_line(text)) {
        if (c == '"') result += '\\';
        result += c;
    }
    return result + "\"";
}

// A command as typed, with control characters in caret form ("^[[A" for the
// up arrow of a terminal that edits no lines).
std::string printable(const std::string& text) {
    std::string result;
    for (const char c : text) {
        const auto code = static_cast<unsigned char>(c);
        // XOR with 0x40 turns a control code into its caret letter: ESC (0x1B) becomes '[' and DEL
        // (0x7F) becomes '?'. Bytes above 0x7F pass unchanged.
        if (code < 0x20 || code == 0x7F) {
            result += '^';
            result += static_cast<char>(code ^ 0x40);
        } else {
            result += c;
        }
    }
    return result;
}

// Splits "word rest of line" at the first blank.
std::pair<std::string, std::string> split_first_word(const std::string& text) {
    // Only spaces separate words, not tabs. An empty or all-space text gives two empty strings,
    // and "  eval 1 + 2" gives "eval" and "1 + 2".
    const auto begin = text.find_first_not_of(' ');
    if (begin == std::string::npos) return {};
    const auto end = text.find(' ', begin);
    if (end == std::string::npos) return {text.substr(begin), {}};
    const auto rest = text.find_first_not_of(' ', end);
    return {text.substr(begin, end - begin), rest == std::string::npos ? std::string() : text.substr(rest)};
}

std::vector<std::string> words(const std::string& text) {
    std::vector<std::string> result;
    // The loop ends on the first empty word, which split_first_word gives only when no word is
    // left.
    for (auto [word, rest] = split_first_word(text); !word.empty(); std::tie(word, rest) = split_first_word(rest))
        result.push_back(word);
    return result;
}

std::optional<FMX_PtrType> id_argument(const std::string& text) {
    const auto value = parse_integer(text);
    // Negative ids are refused before the cast to the unsigned pointer type.
    if (!value || *value < 0) return std::nullopt;
    return static_cast<FMX_PtrType>(*value);
}

std::string error_with_name(FMX_ErrorCode error) {
    const char* name = hostsim::error_name(error);
    // Errors the host has no name for are shown by number only.
    return name ? fmt::format("error {} ({})", error, name) : fmt::format("error {}", error);
}

// Runs one call into the plug-in; an exception that left it counts as a failure.
template <typename F>
Outcome guarded(F&& call) {
    try {
        call();
        return Outcome::Succeeded;
    } catch (const PluginCallError& error) {
        // Only PluginCallError is turned into Failed; any other exception leaves this function.
        return complain(Outcome::Failed, "{}", error.what());
    }
}

}  // namespace

// The Output is held by reference, so it must outlive the Simulator.
Simulator::Simulator(Options options, Output& output) : options_(std::move(options)), output_(output) {}

void Simulator::say(const std::string& line) { output_.line(line); }

Outcome Simulator::start() {
    // Every given database is checked before any new one is made, so a bad --file stops the run
    // with nothing created.
    for (const auto& [name, path] : options_.files) {
        if (const auto problem = database_problem(path))
            return complain(Outcome::Fatal, "--file {}={}: {}", name, path, *problem);
    }
    try {
        // New databases join options_.files, so the loop below attaches them with the rest.
        for (const std::string& name : options_.new_files) options_.files.emplace_back(name, new_databases_.make(name));
    } catch (const std::runtime_error& error) {
        return complain(Outcome::Fatal, "{}", error.what());
    }
    for (const auto& [name, path] : options_.files) host().attach_file(name, path);
    for (const std::string& script : options_.scripts) host().declare_script(script);
    // Copying starts before the load, so the start-up log is echoed too.
    if (options_.copy_log) log_.copy_to_standard_error();
    return load();
}

Outcome Simulator::finish() { return plugin_ ? unload() : Outcome::Succeeded; }

const LoadedPlugin* Simulator::loaded_plugin() {
    // Callers return Failed when this gives null; the message is already printed.
    if (!plugin_) complain(Outcome::Failed, "no plug-in is loaded");
    return plugin_ ? &*plugin_ : nullptr;
}

Outcome Simulator::load() {
    if (plugin_) return complain(Outcome::Failed, "the plug-in is already loaded");
    // The mark is taken before the library is loaded, so a start-up explanation covers everything
    // logged during the load.
    const std::uint64_t log_mark = log_.mark();
    try {
        plugin_.emplace(options_.plugin_path);
        // The host asks for the name, the options and the description before it initialises.
        for (const FMX_UInt32 id : {kFMXT_NameStr, kFMXT_OptionsStr, kFMXT_AppConfigStr}) plugin_->get_string(id);
        const FMX_IntPtr answer = plugin_->initialise(options_.app_type, options_.api_version);
        print_triggered_scripts();
        // Any answer other than kCurrentExtnVersion counts as a refusal. The plug-in is then
        // explained and unloaded, which still calls its shutdown.
        if (answer != kCurrentExtnVersion) {
            complain(Outcome::Fatal, "the plug-in is not enabled: its init call answered {} instead of {}", answer,
                     static_cast<FMX_IntPtr>(kCurrentExtnVersion));
            explain_start_failure(log_mark);
            unload();
            return Outcome::Fatal;
        }
        return Outcome::Succeeded;
    } catch (const LoadError& error) {
        // A LoadError resets the plug-in without calling shutdown.
        plugin_.reset();
        return complain(Outcome::Fatal, "{}", error.what());
    } catch (const PluginCallError& error) {
        complain(Outcome::Fatal, "{}", error.what());
        explain_start_failure(log_mark);
        unload();
        return Outcome::Fatal;
    }
}

// The warnings and errors the plug-in logged since the load began, and the
// log to read for the rest.
void Simulator::explain_start_failure(std::uint64_t log_mark) {
    // The lines are read before the path, since reading them refreshes the list of followed files.
    const std::vector<LogLine> lines = log_.lines_since(log_mark);
    const std::string path = log_.current_path();
    if (path.empty()) {
        complain(Outcome::Fatal, "the plug-in wrote no log in this process");
        return;
    }
    if (lines.empty()) complain(Outcome::Fatal, "its log {} has no warning or error", path);
    else complain(Outcome::Fatal, "its log {} says:", path);
    // Statement lines get two spaces and continuation lines four, under the heading line.
    for (const LogLine& line : lines) complain(Outcome::Fatal, "  {}{}", line.opens_statement ? "" : "  ", line.text);
    const std::string java = log_.java_path();
    // access() sets errno when it fails, and strerror reports that reason.
    if (!java.empty() && access(java.c_str(), X_OK) != 0)
        complain(Outcome::Fatal, "the Java runtime it starts, {}, cannot be run: {}", java, std::strerror(errno));
}

// The error's name and cause, and for a plug-in's answer the first line of
// the exception its log got for the call.
void Simulator::explain_call_failure(FMX_ErrorCode error, const std::string& what, bool from_plugin,
                                     std::uint64_t log_mark) {
    complain(Outcome::Failed, "{}: {}", error_with_name(error), what);
    if (!from_plugin) return;
    // Keeps only the text of each line, for first_exception_line.
    const auto texts = [](const std::vector<LogLine>& lines) {
        std::vector<std::string> result;
        for (const LogLine& line : lines) result.push_back(line.text);
        return result;
    };
    // Done when an exception is there, or when a later statement shows the
    // first one ended without one.
    const std::vector<LogLine> lines = log_.wait_for(log_mark, kLogCatchUp, [&](const std::vector<LogLine>& seen) {
        // For example, lines from statements 4, 4 and 5 with no exception end the wait, because
        // statement 4 is over.
        return first_exception_line(texts(seen)) || (!seen.empty() && seen.back().statement != seen.front().statement);
    });
    if (lines.empty()) return;
    // Only the first statement after the mark is searched, so a later unrelated exception is not
    // reported for this call.
    std::vector<std::string> first_statement;
    for (const LogLine& line : lines)
        if (line.statement == lines.front().statement) first_statement.push_back(line.text);
    const std::optional<std::string> exception = first_exception_line(first_statement);
    // Without an exception line, the statement's first line is shown.
    complain(Outcome::Failed, "  the plug-in's log: {}", exception ? *exception : first_statement.front());
}

Outcome Simulator::unload() {
    // Shutdown is called even when it may throw; a throw becomes Failed.
    const Outcome outcome = guarded([this] { plugin_->shutdown(); });
    print_triggered_scripts();
    // Registrations are withdrawn before plugin_.reset() releases the plug-in's code.
    withdraw_leftover_registrations();
    // A plug-in whose shutdown failed may still have threads in its code.
    if (outcome != Outcome::Succeeded) plugin_->keep_loaded();
    plugin_.reset();
    return outcome;
}

// Entries still registered when the plug-in's code goes away would point
// into unmapped memory; the host forgets them rather than call them later.
void Simulator::withdraw_leftover_registrations() {
    for (const hostsim::RegisteredFunction& function : host().functions()) {
        complain(Outcome::Failed, "the plug-in left function {} registered at shutdown; withdrawn", function.name);
        host().unregister_function(function.plugin_id, function.function_id);
    }
    for (const hostsim::RegisteredScriptStep& step : host().script_steps()) {
        complain(Outcome::Failed, "the plug-in left script step {} registered at shutdown; withdrawn", step.name);
        host().unregister_script_step(step.plugin_id, step.step_id);
    }
}

// The host's record only grows, so a run recorded by a plug-in thread while
// this prints is printed next time instead of being lost to a clear.
void Simulator::print_triggered_scripts() {
    const auto triggered = host().triggered_scripts();
    // printed_scripts_ counts the entries already printed, so each run is printed once.
    for (; printed_scripts_ < triggered.size(); ++printed_scripts_) {
        const hostsim::TriggeredScript& run = triggered[printed_scripts_];
        say(fmt::format("triggered script {} in file {} control {} parameter {}", quoted(run.script), quoted(run.file),
                        static_cast<int>(run.control), run.has_parameter ? quoted(run.parameter) : std::string("none")));
    }
}

Outcome Simulator::execute(const std::string& command) {
    // With --time-each every command goes through timed(), which runs it and reports its time.
    if (options_.time_each) return timed(command);
    const auto [name, arguments] = split_first_word(command);
    return run(name, arguments);
}

Outcome Simulator::run(const std::string& name, const std::string& arguments) {
    // Fatal is only a starting value; every named branch assigns or returns.
    Outcome outcome = Outcome::Fatal;
    if (name == "eval") outcome = eval(arguments);
    else if (name == "step") outcome = step(arguments);
    else if (name == "idle") outcome = idle(arguments);
    else if (name == "session-end") outcome = session_end(arguments);
    else if (name == "file-end") outcome = file_end(arguments);
    else if (name == "functions" && arguments.empty()) outcome = functions();
    else if (name == "strings" && arguments.empty()) outcome = strings();
    else if (name == "shutdown" && arguments.empty()) outcome = plugin_ ? unload() : complain(Outcome::Failed, "no plug-in is loaded");
    else if (name == "load" && arguments.empty()) outcome = load();
    else if (name == "bench") outcome = bench(arguments);
    else if (name == "time") return arguments.empty() ? complain(Outcome::Fatal, "time needs a command") : timed(arguments);
    else if (name == "help" && arguments.empty()) return help();
    else {
        const std::string command = arguments.empty() ? name : name + " " + arguments;
        // printable() shows stray control characters, such as an unedited arrow key.
        return complain(Outcome::Fatal, "unknown command \"{}\"; \"help\" lists the commands", printable(command));
    }
    print_triggered_scripts();
    return outcome;
}

Outcome Simulator::timed(const std::string& command) {
    const auto [name, arguments] = split_first_word(command);
    const auto began = std::chrono::steady_clock::now();
    const Outcome outcome = run(name, arguments);
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - began;
    // The time goes to standard error, for example "fmhost: time 1.234 ms".
    complain(outcome, "time {:.3f} ms", took.count());
    return outcome;
}

Outcome Simulator::help() {
    std::string line;
    // The text is split at newlines. A text ending in a newline gives one final empty line, since
    // the '\0' after it sends the empty line too.
    for (const char* c = kCommandHelp;; ++c) {
        if (*c == '\n' || *c == '\0') {
            say(line);
            line.clear();
            if (*c == '\0') break;
        } else {
            line += *c;
        }
    }
    return Outcome::Succeeded;
}

Outcome Simulator::eval(const std::string& expression) {
    if (expression.empty()) return complain(Outcome::Fatal, "eval needs an expression");
    const std::uint64_t log_mark = log_.mark();
    fmx::Data result;
    hostsim::EvaluationError why;
    // The expression is evaluated in the host's current environment; `why` gets the message and
    // the plug-in function involved, if any.
    const FMX_ErrorCode error =
        hostsim::evaluate_expression(fmx::Text(expression.c_str()), host().current_environment(), result, why);
    if (error != 0) {
        // The error number goes to the result output, and the explanation goes to standard error.
        say(fmt::format("error {}", error));
        // The plug-in's log is consulted only when a plug-in function was involved in the failure.
        explain_call_failure(error, why.message, !why.plugin_function.empty(), log_mark);
        return Outcome::Failed;
    }
    say(value_line(result));
    return Outcome::Succeeded;
}

// The step is the registered one with the longest name that the arguments
// start with (names may contain blanks); whatever follows is its text argument.
Outcome Simulator::step(const std::string& arguments) {
    if (arguments.empty()) return complain(Outcome::Fatal, "step needs a script step name");
    std::optional<hostsim::RegisteredScriptStep> chosen;
    for (const hostsim::RegisteredScriptStep& step : host().script_steps()) {
        const std::size_t length = step.name.size();
        // Names are compared without regard to case and must end at the arguments' end or at a
        // blank. With "Do" and "Do it" registered, "do it now" picks "Do it" with the text "now".
        const bool matches = length <= arguments.size() && strncasecmp(step.name.c_str(), arguments.c_str(), length) == 0 &&
                             (length == arguments.size() || arguments[length] == ' ');
        if (matches && (!chosen || length > chosen->name.size())) chosen = step;
    }
    if (!chosen) {
        say(fmt::format("error {}", fmx::kErrNotFound));
        return complain(Outcome::Failed, "no script step is registered as \"{}\"", arguments);
    }
    fmx::DataVect parameters;
    if (arguments.size() > chosen->name.size()) {
        fmx::Data argument;
        // The text starts after the single blank that follows the name; any further blanks are
        // kept.
        argument.SetAsText(fmx::Text(arguments.substr(chosen->name.size() + 1).c_str()), fmx::Locale());
        parameters.PushBack(argument);
    }
    const std::uint64_t log_mark = log_.mark();
    fmx::Data result;
    FMX_ErrorCode error = 0;
    try {
        error = chosen->entry(chosen->step_id, host().current_environment(), parameters, result);
    } catch (...) {
        return complain(Outcome::Failed, "script step {} ended with an exception", chosen->name);
    }
    if (error != 0) {
        say(fmt::format("error {}", error));
        explain_call_failure(error, fmt::format("{} answered error {}", chosen->name, error), true, log_mark);
        return Outcome::Failed;
    }
    say(value_line(result));
    return Outcome::Succeeded;
}

Outcome Simulator::idle(const std::string& arguments) {
    FMX_UInt32 level = kFMXT_UserIdle;
    if (!arguments.empty()) {
        const auto value = parse_integer(arguments);
        // The level must fit FMX_UInt32, from 0 to UINT32_MAX.
        if (!value || *value < 0 || *value > UINT32_MAX) return complain(Outcome::Fatal, "idle needs a level, not \"{}\"", arguments);
        level = static_cast<FMX_UInt32>(*value);
    }
    const LoadedPlugin* plugin = loaded_plugin();
    if (!plugin) return Outcome::Failed;
    return guarded([&] { plugin->idle(level, host().session_id()); });
}

Outcome Simulator::session_end(const std::string& arguments) {
    FMX_PtrType session = host().session_id();
    if (!arguments.empty()) {
        const auto value = id_argument(arguments);
        if (!value) return complain(Outcome::Fatal, "session-end needs a session id, not \"{}\"", arguments);
        session = *value;
    }
    const LoadedPlugin* plugin = loaded_plugin();
    if (!plugin) return Outcome::Failed;
    return guarded([&] { plugin->session_shutdown(session); });
}

Outcome Simulator::file_end(const std::string& arguments) {
    FMX_PtrType session = host().session_id();
    FMX_PtrType file = host().current_file_id();
    const std::vector<std::string> ids = words(arguments);
    // No words means the current session and file. Exactly two ids are accepted; one or three are
    // refused.
    if (!ids.empty()) {
        const auto session_value = ids.size() == 2 ? id_argument(ids[0]) : std::nullopt;
        const auto file_value = ids.size() == 2 ? id_argument(ids[1]) : std::nullopt;
        if (!session_value || !file_value)
            return complain(Outcome::Fatal, "file-end needs a session id and a file id, not \"{}\"", arguments);
        session = *session_value;
        file = *file_value;
    }
    const LoadedPlugin* plugin = loaded_plugin();
    if (!plugin) return Outcome::Failed;
    return guarded([&] { plugin->file_shutdown(session, file); });
}

Outcome Simulator::functions() {
    for (const hostsim::RegisteredFunction& function : host().functions()) {
        // A negative maximum is shown as "*", for example "1..*".
        const std::string most = function.max_args < 0 ? std::string("*") : std::to_string(function.max_args);
        say(fmt::format("function {} {} {} {}..{} {}", quoted(function.plugin_id.AsString()), function.function_id,
                        quoted(function.name), function.min_args, most, quoted(function.prototype)));
    }
    for (const hostsim::RegisteredScriptStep& step : host().script_steps())
        say(fmt::format("step {} {} {} {}", quoted(step.plugin_id.AsString()), step.step_id, quoted(step.name),
                        quoted(step.definition)));
    return Outcome::Succeeded;
}

Outcome Simulator::strings() {
    const LoadedPlugin* plugin = loaded_plugin();
    if (!plugin) return Outcome::Failed;
    for (const FMX_UInt32 id : kStringIds) {
        std::string answer;
        const Outcome outcome = guarded([&] { answer = plugin->get_string(id); });
        // The first failed request ends the command, and the strings after it are not asked for.
        if (outcome != Outcome::Succeeded) return outcome;
        say(fmt::format("{} {}", id, one_line(answer)));
    }
    return Outcome::Succeeded;
}

// "bench EXPR N": the expression may contain blanks, the count is the last word.
Outcome Simulator::bench(const std::string& arguments) {
    // The count is the word after the last blank. For "bench Length ( "a b" ) 1000" the expression
    // is everything before that blank, and the count is 1000. A trailing blank leaves an empty
    // count, which is refused.
    const auto last_blank = arguments.find_last_of(' ');
    const auto count = last_blank == std::string::npos ? std::nullopt : parse_integer(arguments.substr(last_blank + 1));
    const std::string expression = last_blank == std::string::npos ? std::string() : arguments.substr(0, last_blank);
    if (!count || *count < 1 || *count > kMaxBenchCalls || expression.find_first_not_of(' ') == std::string::npos)
        return complain(Outcome::Fatal, "bench needs an expression and a call count from 1 to {}", kMaxBenchCalls);
    const BenchResult result =
        run_bench(expression, static_cast<std::uint64_t>(*count), options_.threads, options_.bench_expect);
    say(fmt::format("bench calls={} threads={} calls_per_second={:.0f} p50_us={:.2f} p99_us={:.2f}", result.calls,
                    options_.threads, result.calls_per_second, result.p50_microseconds, result.p99_microseconds));
    if (result.mismatches != 0) say(fmt::format("mismatches={} first: {}", result.mismatches, result.first_mismatch));
    if (result.first_error != 0) {
        say(fmt::format("error {}", result.first_error));
        return Outcome::Failed;
    }
    // Any mismatch or error makes the bench fail, even after every call has run.
    return result.mismatches == 0 ? Outcome::Succeeded : Outcome::Failed;
}

}  // namespace fmhost
