/*
 * Reads and writes the main section of a JAR manifest. parse_manifest_text splits the text into
 * lines, checks each "name: value" line and adds continuation lines to the attribute above through
 * Manifest::set and find. render_manifest writes Manifest-Version first, then folds every
 * attribute through append_attribute and fitting_prefix into CR LF lines of at most 70 bytes.
 * Attributes live in a vector of pairs, so the order they were first set in survives and a
 * repeated name overwrites in place.
 */
#include "ManifestText.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>

#include "PackError.h"

namespace fmxpack {

namespace {

constexpr size_t max_line_bytes = 70;
constexpr size_t max_name_bytes = 70;
constexpr const char* version_name = "Manifest-Version";

bool is_name_character(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-' || c == '_';
}

// A name starts with a letter or digit, continues with letters, digits, '-' or '_', and has at
// most 70 bytes.
bool valid_name(const std::string& name) {
    return !name.empty() && name.size() <= max_name_bytes && std::isalnum(static_cast<unsigned char>(name[0])) != 0 &&
           std::all_of(name.begin(), name.end(), is_name_character);
}

// The text cut into lines at LF, CR LF or CR; a final line end yields no
// empty line after it.
std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::string current;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            lines.push_back(current);
            current.clear();
            // CR followed by LF is one line end: "a\r\n\nb" yields "a", "", "b".
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            current += c;
        }
    }
    // Only a non-empty tail is kept, so text ending in a line end adds no empty line.
    if (!current.empty()) lines.push_back(current);
    return lines;
}

// How many bytes of value fit into room bytes without cutting a UTF-8
// character in two.
size_t fitting_prefix(const std::string& value, size_t start, size_t room) {
    // When the rest fits it is taken whole; otherwise end backs up over continuation bytes
    // (10xxxxxx) so the cut lands before a lead byte.
    size_t end = std::min(value.size(), start + room);
    if (end == value.size()) return end - start;
    while (end > start && (static_cast<unsigned char>(value[end]) & 0xC0) == 0x80) --end;
    // A "character" longer than a line (broken UTF-8): cut it anyway.
    return end > start ? end - start : room;
}

void append_attribute(std::string& out, const std::string& name, const std::string& value) {
    std::string line = name + ": ";
    size_t next = 0;
    // For "Main-Class" the prefix "Main-Class: " takes 12 bytes, leaving 58 for the value on the
    // first line.
    size_t room = max_line_bytes - line.size();
    // The loop runs at least once, so an empty value still writes "name: " and CR LF.
    for (;;) {
        const size_t take = fitting_prefix(value, next, room);
        out += line + value.substr(next, take) + "\r\n";
        next += take;
        if (next >= value.size()) break;
        line = " ";
        // Continuation lines begin with one blank, leaving 69 bytes for the value.
        room = max_line_bytes - 1;
    }
}

}  // namespace

void Manifest::set(const std::string& name, const std::string& value) {
    // Linear search with exact comparison; set keeps an attribute in the position where it was
    // first added.
    for (auto& attribute : attributes_) {
        if (attribute.first == name) {
            attribute.second = value;
            return;
        }
    }
    attributes_.emplace_back(name, value);
}

const std::string* Manifest::find(const std::string& name) const {
    for (const auto& attribute : attributes_)
        if (attribute.first == name) return &attribute.second;
    return nullptr;
}

Manifest parse_manifest_text(const std::string& text, const std::string& source) {
    Manifest manifest;
    const std::vector<std::string> lines = split_lines(text);
    std::string current_name;
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        const size_t number = i + 1;
        if (line.empty()) {
            // An empty line ends the section, and only further empty lines may follow it.
            const bool more = std::any_of(lines.begin() + static_cast<long>(i), lines.end(),
                                          [](const std::string& rest) { return !rest.empty(); });
            if (more)
                throw pack_error(fmt::format("{}: line {}: only the main section of a manifest is supported; "
                                             "remove the empty line and the sections after it",
                                             source, number));
            break;
        }
        if (line.find('\0') != std::string::npos)
            throw pack_error(fmt::format("{}: line {}: holds a NUL byte", source, number));
        if (line[0] == ' ') {
            if (current_name.empty())
                throw pack_error(fmt::format("{}: line {}: a continuation line (starting with a blank) "
                                             "with no attribute before it",
                                             source, number));
            // Only the single leading blank is dropped; the rest joins the value with nothing
            // between. current_name was set, so find does not return nullptr here.
            manifest.set(current_name, *manifest.find(current_name) + line.substr(1));
            continue;
        }
        const size_t colon = line.find(':');
        const std::string name = line.substr(0, colon);
        // The colon must be followed by a blank or end the line: "Name:x" is rejected, while
        // "Name:" gives an empty value.
        if (colon == std::string::npos || !valid_name(name) ||
            (colon + 1 < line.size() && line[colon + 1] != ' '))
            throw pack_error(fmt::format("{}: line {}: not an attribute; write \"name: value\" with a name "
                                         "of letters, digits, '-' and '_'",
                                         source, number));
        manifest.set(name, colon + 2 <= line.size() ? line.substr(colon + 2) : std::string());
        current_name = name;
    }
    return manifest;
}

std::string manifest_value_problem(const std::string& value) {
    if (value.find_first_of("\r\n") != std::string::npos) return "holds a line break; a manifest value is one line";
    if (value.find('\0') != std::string::npos) return "holds a NUL byte";
    return {};
}

std::string render_manifest(const Manifest& manifest) {
    std::string out;
    const std::string* version = manifest.find(version_name);
    // Written first and skipped in the loop below; "1.0" stands in when the manifest has no
    // version.
    append_attribute(out, version_name, version != nullptr ? *version : "1.0");
    for (const auto& [name, value] : manifest.attributes())
        if (name != version_name) append_attribute(out, name, value);
    // The empty line closes the main section.
    out += "\r\n";
    return out;
}

}  // namespace fmxpack
