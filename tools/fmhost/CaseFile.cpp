/*
 * Parses a test-case file into a CaseFile, one line at a time. After trimming, blank lines and '#'
 * lines are skipped, '--' lines collect set-up options, '|' lines add expected output to the last
 * case, and any other line starts a new case whose expected output may follow ' =>'. Set-up must
 * come before the first case, and every error names the path and line.
 */
#include "CaseFile.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <optional>

namespace fmhost {
namespace {

constexpr std::string_view kArrow = " =>";

// Strips blanks and tabs at both ends; an all-blank text gives an empty view, so "  ab \t" gives
// "ab".
std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Where " =>" separates the command from its output: outside the command's
// quoted texts (in which \" is a quotation mark), followed by a blank or the
// end of the line.
std::optional<std::size_t> arrow_in(std::string_view line) {
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        // Inside quotes a backslash skips the next character, so \" does not end the quoted text.
        if (quoted && c == '\\' && i + 1 < line.size()) {
            ++i;
        } else if (c == '"') {
            quoted = !quoted;
        } else if (!quoted && line.substr(i, kArrow.size()) == kArrow &&
                   (i + kArrow.size() == line.size() || line[i + kArrow.size()] == ' ')) {
            return i;
        }
    }
    return std::nullopt;
}

}  // namespace

CaseFile read_case_file(const std::string& path) {
    std::ifstream in(path);
    if (!in) throw CaseFileError(fmt::format("{}: cannot read: {}", path, std::strerror(errno)));
    CaseFile file;
    file.path = path;
    const auto fail = [&path](std::size_t line, const std::string& what) {
        return CaseFileError(fmt::format("{}:{}: {}", path, line, what));
    };
    std::size_t number = 0;
    for (std::string raw; std::getline(in, raw);) {
        ++number;
        if (!raw.empty() && raw.back() == '\r') raw.pop_back();
        const std::string_view line = trimmed(raw);
        if (line.empty() || line.front() == '#') continue;
        if (line.front() == '|') {
            if (file.cases.empty()) throw fail(number, "an output line (\"|\") before any command");
            std::string_view output = line.substr(1);
            // Only one blank after '|' is dropped, so "|  x" expects " x"; trailing blanks were
            // already trimmed.
            if (!output.empty() && output.front() == ' ') output.remove_prefix(1);
            file.cases.back().expected.emplace_back(output);
            continue;
        }
        if (line.substr(0, 2) == "--") {
            if (!file.cases.empty()) throw fail(number, "set-up options come before the first command");
            // The name ends at the first blank or '=' and the value is trimmed:
            // "--file=Shop=a.sqlite" gives ("--file", "Shop=a.sqlite").
            const auto blank = line.find_first_of(" =");
            if (blank == std::string_view::npos) throw fail(number, fmt::format("{} needs a value", line));
            file.setup.emplace_back(std::string(line.substr(0, blank)), std::string(trimmed(line.substr(blank + 1))));
            continue;
        }
        // With no arrow, expected starts empty, so the command must print nothing unless '|' lines
        // follow.
        TestCase test{number, std::string(line), {}};
        if (const auto arrow = arrow_in(line)) {
            test.command = std::string(trimmed(line.substr(0, *arrow)));
            std::string_view output = line.substr(*arrow + kArrow.size());
            // Removes only the blank that arrow_in requires; with nothing after "=>" the case
            // expects one empty line.
            if (!output.empty()) output.remove_prefix(1);  // the blank after "=>"
            test.expected.emplace_back(output);
            if (test.command.empty()) throw fail(number, "\"=>\" without a command before it");
        }
        file.cases.push_back(std::move(test));
    }
    // bad() marks a failed read, as opposed to the end of file that ends the loop.
    if (in.bad()) throw fail(number, "read error");
    if (file.cases.empty()) throw CaseFileError(fmt::format("{}: no cases", path));
    return file;
}

}  // namespace fmhost
