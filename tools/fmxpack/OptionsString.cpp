/*
 * Checks and builds the plug-in options string: four id characters, "1", then six flags each Y or
 * n, eleven characters in all. id_problem and options_problem return an empty string when the text
 * is acceptable, and otherwise a message naming the first offending character; shown keeps
 * invisible bytes readable in that message. compose_options builds such a string from an id and
 * two flags.
 */
#include "OptionsString.h"

#include <fmt/format.h>

namespace fmxpack {

namespace {

constexpr size_t id_length = 4;
constexpr size_t flag_count = 6;
constexpr size_t options_length = id_length + 1 + flag_count;
constexpr const char* example = "MYPL1nnYnnn";

// Printable ASCII from '!' to '~', except '/' and ':'.
bool allowed_id_character(unsigned char c) { return c > 0x20 && c < 0x7f && c != '/' && c != ':'; }

// The character at byte i shown for a message: a blank, a control or a
// non-ASCII byte would be invisible or cut in a quoted text.
std::string shown(unsigned char c) {
    if (c == ' ') return "a blank";
    if (c < 0x20 || c == 0x7f) return fmt::format("the control character 0x{:02X}", c);
    if (c >= 0x80) return "a non-ASCII character";
    return fmt::format("'{}'", static_cast<char>(c));
}

std::string layout() {
    return fmt::format("the four-character id, \"1\", then six flags each Y or n, e.g. {}", example);
}

}  // namespace

std::string id_problem(const std::string& id) {
    // Characters come before the length check, so a bad character in the first four is reported
    // even when the length is also wrong.
    for (size_t i = 0; i < id.size() && i < id_length; ++i) {
        const auto c = static_cast<unsigned char>(id[i]);
        if (!allowed_id_character(c))
            return fmt::format("the id has {} at position {}; the id is four printable ASCII characters "
                               "other than blank, '/' and ':'",
                               shown(c), i + 1);
    }
    if (id.size() != id_length) return fmt::format("the id has {} characters; it needs exactly four", id.size());
    return {};
}

std::string options_problem(const std::string& options) {
    const std::string quoted = fmt::format("\"{}\"", options);
    if (options.empty()) return fmt::format("the options are empty; write {}", layout());
    const std::string id_error = id_problem(options.substr(0, id_length));
    // Id errors are reported only when four characters are present; "AB" instead gets the message
    // that it has 2 characters and needs 11.
    if (!id_error.empty() && options.size() >= id_length) return fmt::format("options {}: {}", quoted, id_error);
    if (options.size() != options_length)
        return fmt::format("options {} have {} characters; they need {}: {}", quoted, options.size(), options_length,
                           layout());
    if (options[id_length] != '1')
        return fmt::format("options {}: character 5 is {}; it must be \"1\" ({})", quoted,
                           shown(static_cast<unsigned char>(options[id_length])), layout());
    for (size_t i = id_length + 1; i < options_length; ++i) {
        // Flag number is i - id_length: i = 5 is flag 1, character 6.
        if (options[i] != 'Y' && options[i] != 'n')
            return fmt::format("options {}: flag {} (character {}) is {}; each flag is an upper-case Y or a "
                               "lower-case n",
                               quoted, i - id_length, i + 1, shown(static_cast<unsigned char>(options[i])));
    }
    return {};
}

std::string compose_options(const std::string& id, bool idle, bool session_events) {
    // Flags 3 and 4 come from idle and session_events and the rest are n; "MYPL", true, false
    // gives "MYPL1nnYnnn".
    return id + "1nn" + (idle ? "Y" : "n") + (session_events ? "Y" : "n") + "nn";
}

}  // namespace fmxpack
