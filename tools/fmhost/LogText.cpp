/*
 * Classifies lines of the plug-in's log. is_statement_header and level_of recognise a statement's
 * first two lines, readable_line removes dynamic-loader trace and drops stack frames and blank
 * lines, and first_exception_line finds the line that names a Java exception. All matching is done
 * by hand on string_views and needs no state shared between calls.
 */
#include "LogText.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace fmhost {
namespace {

constexpr std::array<std::string_view, 12> kMonths{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr std::array<std::string_view, 7> kLevels{"SEVERE", "WARNING", "INFO", "CONFIG", "FINE", "FINER", "FINEST"};

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Reads `count_min` to `count_max` digits at `pos`.
bool digits(std::string_view text, std::size_t& pos, std::size_t count_min, std::size_t count_max) {
    std::size_t count = 0;
    while (pos < text.size() && count < count_max && is_digit(text[pos])) ++pos, ++count;
    return count >= count_min;
}

bool literal(std::string_view text, std::size_t& pos, std::string_view expected) {
    if (text.substr(pos, expected.size()) != expected) return false;
    pos += expected.size();
    return true;
}

// Where the loader's trace begins in a line: digits (the process id), ":"
// and a tab, after blanks or a ": " that ends the statement's own words.
std::optional<std::size_t> loader_trace_start(std::string_view line) {
    // Each ":\t" preceded by digits is a candidate. "INFO: msg: 31414:\tfind" cuts right after
    // "msg:", because a ':' and at least one blank come before the digits. Digits with only blanks
    // before them start the trace at 0.
    for (std::size_t at = line.find(":\t"); at != std::string_view::npos; at = line.find(":\t", at + 1)) {
        std::size_t begin = at;
        while (begin > 0 && is_digit(line[begin - 1])) --begin;
        if (begin == at) continue;
        std::size_t blanks = begin;
        while (blanks > 0 && line[blanks - 1] == ' ') --blanks;
        if (blanks == 0) return 0;
        if (blanks >= 1 && line[blanks - 1] == ':' && blanks < begin) return blanks;
    }
    return std::nullopt;
}

bool is_java_name_part(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$'; }

// "a.b.C" or "a.b.C: message", with at least one dot in the name and a
// name ending in Exception, Error or Throwable, or any qualified name
// followed by ": ".
bool names_an_exception(std::string_view line) {
    // Without ": " the whole line is the name.
    const std::size_t colon = line.find(": ");
    const std::string_view name = line.substr(0, colon);
    if (name.empty() || name.find('.') == std::string_view::npos) return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        if (c == '.') {
            // Rejects a leading, trailing or doubled dot, so "a..B" and ".B" fail.
            if (i == 0 || i + 1 == name.size() || name[i - 1] == '.') return false;
        } else if (!is_java_name_part(c)) {
            return false;
        }
    }
    const std::string_view last = name.substr(name.rfind('.') + 1);
    const auto ends_with = [last](std::string_view suffix) {
        return last.size() >= suffix.size() && last.substr(last.size() - suffix.size()) == suffix;
    };
    // "a.b.Foo" alone fails, "a.b.Foo: x" passes, and "x.FooError" passes. "INFO: x" already
    // failed for having no dot.
    return colon != std::string_view::npos || ends_with("Exception") || ends_with("Error") || ends_with("Throwable");
}

}  // namespace

bool is_statement_header(std::string_view line) {
    // Requires a month abbreviation, then day (1–2 digits), ", ", year (4–5 digits), hour (1–2),
    // minutes and seconds (2 each), AM or PM, and finally the end of the line or a blank.
    if (line.size() < 4 || std::find(kMonths.begin(), kMonths.end(), line.substr(0, 3)) == kMonths.end()) return false;
    std::size_t pos = 3;
    return literal(line, pos, " ") && digits(line, pos, 1, 2) && literal(line, pos, ", ") && digits(line, pos, 4, 5) &&
           literal(line, pos, " ") && digits(line, pos, 1, 2) && literal(line, pos, ":") && digits(line, pos, 2, 2) &&
           literal(line, pos, ":") && digits(line, pos, 2, 2) && literal(line, pos, " ") &&
           (literal(line, pos, "AM") || literal(line, pos, "PM")) && (pos == line.size() || line[pos] == ' ');
}

std::optional<std::string> level_of(std::string_view line) {
    const std::size_t colon = line.find(": ");
    if (colon == std::string_view::npos) return std::nullopt;
    const std::string_view level = line.substr(0, colon);
    // The whole text before the first ": " must be a level, in capitals exactly as listed.
    if (std::find(kLevels.begin(), kLevels.end(), level) == kLevels.end()) return std::nullopt;
    return std::string(level);
}

bool is_warning_or_above(const std::string& level) { return level == "SEVERE" || level == "WARNING"; }

std::optional<std::string> readable_line(std::string_view line) {
    // The trace is cut first, then trailing blanks, tabs and carriage returns go.
    if (const auto trace = loader_trace_start(line)) line = line.substr(0, *trace);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r')) line.remove_suffix(1);
    std::string_view content = line;
    while (!content.empty() && (content.front() == ' ' || content.front() == '\t')) content.remove_prefix(1);
    if (content.empty()) return std::nullopt;
    // A loader line whose text went to another line: only the process id and ":".
    if (content.back() == ':' && content.size() > 1 &&
        std::all_of(content.begin(), content.end() - 1, [](char c) { return is_digit(c); }))
        return std::nullopt;
    // "at ..." and "... N more" count as frames only when indented, so an unindented message that
    // starts with "at " is kept.
    const bool frame = content.substr(0, 3) == "at " || (content.substr(0, 4) == "... " && content.size() > 4 &&
                                                         content.substr(content.size() - 5) == " more");
    if (frame && content.size() != line.size()) return std::nullopt;
    return std::string(line);
}

std::optional<std::string> first_exception_line(const std::vector<std::string>& lines) {
    for (const std::string& line : lines)
        if (names_an_exception(line)) return line;
    return std::nullopt;
}

}  // namespace fmhost
