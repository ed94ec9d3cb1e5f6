// Reading the plug-in's log as statements. Each statement starts with a
// header line (date, time and source: "Dec 11, 2026 01:02:06 PM C++ <Native>"
// for the bridge, the logging class and method for the Java side), then a
// line "LEVEL: message", then any further lines (a Java exception's stack
// trace, the JVM's own output).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fmhost {

// A statement's first line.
bool is_statement_header(std::string_view line);

// The level of a "LEVEL: message" line ("SEVERE", "WARNING", ...); nothing
// when the line has no known level.
std::optional<std::string> level_of(std::string_view line);

// Levels worth showing an author: warnings and errors.
bool is_warning_or_above(const std::string& level);

// The line as an author wants to read it: the dynamic loader's trace that
// the Java child always writes ("31414:\tfind library=...") cut off, and
// nothing for a line that is only such trace, a stack frame or blank.
std::optional<std::string> readable_line(std::string_view line);

// The first line among these that names an exception ("java.lang.IllegalStateException: no config",
// "com.corvane.ambrix.api.HostException: ...").
std::optional<std::string> first_exception_line(const std::vector<std::string>& lines);

}  // namespace fmhost
