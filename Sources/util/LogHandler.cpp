/*
 * Writes levelled statements to one owned stream, either standard output's buffer or a file opened
 * for appending. A severity call goes through log_at, which drops statements below the threshold
 * and finds the formatter registered for the caller's id; log_msg then writes under mtx and
 * flushes. A formatter is a strftime pattern whose expansion is a {fmt} template taking the level
 * name and the message. Write failures are echoed to standard error and rethrown as
 * tobrin_exception.
 */
#include "util/LogHandler.h"

#include <fmt/format.h>

#include <cstring>
#include <ctime>
#include <iostream>
#include <vector>

#include "exception/TobrinException.h"
#include "util/stringutils.h"

namespace corvane {

Logger::Logger() : Logger(INFO) {}

// Wrapping std::cout's buffer in a new ostream lets log_file_stream own its stream in every
// constructor; destroying the wrapper leaves standard output open.
Logger::Logger(const Level& threshold)
    : log_file_stream(std::make_unique<std::ostream>(std::cout.rdbuf())), level(threshold) {}

Logger::Logger(const std::string& path) : Logger(path, INFO) {}

// Appending keeps the content of earlier runs; log_file_path stays empty for the standard-output
// constructors.
Logger::Logger(const std::string& path, const Level& threshold)
    : log_file_stream(std::make_unique<std::ofstream>(path, std::ios::out | std::ios::app | std::ios::binary)),
      log_file_path(path),
      level(threshold) {}

Logger::Logger(const Logger& other) : Logger(other.log_file_path, INFO) {}

Logger::~Logger() = default;

void Logger::log_at(const Level& statement_level, const std::string& message, const char* formatter_id) {
    if (!is_logging_allowed(statement_level)) return;
    const char* format = nullptr;
    {
        // Another name may be given a formatter of this logger meanwhile.
        std::lock_guard<std::mutex> lock(mtx);
        // A null id selects the formatter registered under the empty name; an id with no formatter
        // makes at throw std::out_of_range before anything is written.
        format = formatters.at(formatter_id ? formatter_id : "");
    }
    // The lock is released first because log_msg takes mtx again and std::mutex is not recursive.
    log_msg(message, statement_level, format);
}

void Logger::severe(std::string message, const char* id) { log_at(SEVERE, message, id); }
void Logger::warning(std::string message, const char* id) { log_at(WARNING, message, id); }
void Logger::info(std::string message, const char* id) { log_at(INFO, message, id); }
void Logger::config(std::string message, const char* id) { log_at(CONFIG, message, id); }
void Logger::fine(std::string message, const char* id) { log_at(FINE, message, id); }
void Logger::finer(std::string message, const char* id) { log_at(FINER, message, id); }
void Logger::finest(std::string message, const char* id) { log_at(FINEST, message, id); }

void Logger::log_msg(const std::string& message, const Level& statement_level, const char* format) {
    std::lock_guard<std::mutex> lock(mtx);
    // Each failure is echoed to standard error before being thrown as tobrin_exception, so the
    // flush below is skipped for that statement.
    auto report = [&](const char* what, const char* reason) {
        const std::string text = fmt::format("{}\"{}\": {}", what, message, reason);
        std::cerr << text << std::endl;
        throw tobrin_exception(text);
    };
    try {
        // A null format writes the message bytes exactly, adding no stamp, level or newline.
        if (format == nullptr)
            log_file_stream->write(message.data(), static_cast<std::streamsize>(message.size()));
        else
            *log_file_stream << format_stamped_msg(message, format, statement_level);
    } catch (const fmt::format_error& e) {
        report("A format error occurred while trying to log msg ", e.what());
    } catch (const std::exception& e) {
        report("An unexpected error occurred while trying to log msg ", e.what());
    }
    // Flushing each statement keeps the file current up to the last statement written.
    log_file_stream->flush();
}

namespace {

const char* level_name(Logger::Level level) {
    switch (level) {
        case Logger::SEVERE: return "SEVERE";
        case Logger::WARNING: return "WARNING";
        case Logger::INFO: return "INFO";
        case Logger::CONFIG: return "CONFIG";
        case Logger::FINE: return "FINE";
        case Logger::FINER: return "FINER";
        case Logger::FINEST: return "FINEST";
        // OFF, ALL and any unnamed value print as an empty name.
        default: return "";
    }
}

// The format with its time fields filled in for `now`.
std::string stamped_format(const std::string& format, std::time_t now) {
    if (format.empty()) return std::string();
    std::tm local{};
    localtime_r(&now, &local);
    // Example: a 10-character format that always expands to nothing has a limit of 65536 + 640 =
    // 66176, so the buffer doubles up to 131072 bytes, stops, and the result is an empty string.
    std::vector<char> buffer(1024);
    size_t produced = 0;
    // strftime answers 0 both for "too small" and for an expansion that is
    // legitimately empty; stop doubling at a size no format can need.
    while ((produced = std::strftime(buffer.data(), buffer.size(), format.c_str(), &local)) == 0 &&
           buffer.size() < 64 * 1024 + format.size() * 64)
        buffer.resize(buffer.size() * 2);
    return std::string(buffer.data(), produced);
}

// A stamped format filled in: its first "{}" takes the level, the second the message.
std::string fill_in(const std::string& stamped, Logger::Level level, const std::string& message) {
    // The stamped text is only known at run time, hence fmt::runtime; a third placeholder or an
    // unmatched brace makes fmt throw fmt::format_error, which log_msg reports.
    return fmt::format(fmt::runtime(stamped), level_name(level), message);
}

}  // namespace

std::string Logger::format_msg(const std::string& message, const std::string& format, const Level& statement_level) {
    // Expands the pattern on every call and touches none of the cached stamp fields.
    return fill_in(stamped_format(format, std::time(nullptr)), statement_level, message);
}

std::string Logger::format_stamped_msg(const std::string& message, const std::string& format,
                                       const Level& statement_level) {
    // Every statement of a second carries the same stamp: the time is broken
    // down and formatted once a second rather than once a statement (a call
    // logs a line as it ends).
    const std::time_t now = std::time(nullptr);
    // The cache is keyed on the format too, since formatters of different ids share it;
    // alternating two formatters within one second re-expands on each statement.
    if (now != stamp_second || format != stamp_format) {
        stamp = stamped_format(format, now);
        stamp_second = now;
        stamp_format = format;
    }
    return fill_in(stamp, statement_level, message);
}

void Logger::add_formatter(const std::string& formatter_id, const char* format) {
    std::lock_guard<std::mutex> lock(mtx);
    // An existing entry for the id is replaced; only the pointer is stored, so its text must stay
    // valid while the logger can use it.
    formatters[formatter_id] = format;
}

void Logger::merge(std::ifstream& input) {
    *log_file_stream << input.rdbuf();
    log_file_stream->flush();
}

void Logger::flush() {
    std::lock_guard<std::mutex> lock(mtx);
    log_file_stream->flush();
}

Logger::Level Logger::level_from_string(const std::string& text) {
    static const std::pair<const char*, Level> names[] = {
        {"OFF", OFF},   {"SEVERE", SEVERE}, {"WARNING", WARNING}, {"INFO", INFO}, {"CONFIG", CONFIG},
        {"FINE", FINE}, {"FINER", FINER},   {"FINEST", FINEST},   {"ALL", ALL}};
    // Matching ignores case, so "fine" gives FINE; any other text throws.
    const std::string upper = stringutils::to_upper(text);
    for (const auto& [name, value] : names)
        if (upper == name) return value;
    throw tobrin_exception("Invalid logging level");
}

std::ostream& operator<<(std::ostream& out, const Logger::Level& level) { return out << level_name(level); }

}  // namespace corvane
