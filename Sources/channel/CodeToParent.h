#pragma once

#include <fmt/format.h>

#include <cstdint>
#include <ostream>
#include <string>

namespace corvane {

// Messages from the child process to the bridge: the final answer of an
// exchange (finished) and the callbacks the child makes while it works; an
// int16 on the wire. The one list of the vocabulary: SERVED codes have a
// handler on_NAME in the callback table (callbacks/CallbackTable.cpp),
// UNSERVED ones have none on this platform. The Java side keeps the same
// numbering; a test compares the two.
#define CORVANE_CODES_TO_PARENT(SERVED, UNSERVED) \
    UNSERVED(finished, 0) \
    SERVED(clear_memory, 1) \
    SERVED(unregister_function, 2) \
    SERVED(register_function, 3) \
    SERVED(unregister_script_step, 4) \
    SERVED(register_script_step, 5) \
    UNSERVED(get_clipboard_formats, 6) \
    UNSERVED(get_clipboard_data, 7) \
    UNSERVED(set_clipboard_data, 8) \
    SERVED(trigger_script, 9) \
    SERVED(evaluate_expression, 10) \
    SERVED(execute_sql_11, 11) \
    SERVED(get_fm_data_as_fm_text, 12) \
    SERVED(create_fm_text, 13) \
    SERVED(set_string_data, 14) \
    SERVED(get_fm_data_as_string, 15) \
    SERVED(write_fm_text_to_fm_data, 16) \
    SERVED(create_empty_fm_data, 17) \
    SERVED(is_empty, 18) \
    SERVED(get_text_length, 19) \
    SERVED(get_long_data, 20) \
    SERVED(get_double_data, 21) \
    SERVED(get_fm_data_as_fm_binary, 22) \
    SERVED(get_native_type, 23) \
    SERVED(get_stream_count, 24) \
    SERVED(get_stream_type, 25) \
    SERVED(get_stream_data, 26) \
    SERVED(add_stream_data, 27) \
    SERVED(remove_stream, 28) \
    SERVED(get_stream_size, 29) \
    SERVED(get_stream_total_size, 30) \
    SERVED(create_fm_binary, 31) \
    SERVED(add_stream_fnam, 32) \
    SERVED(add_stream_size, 33) \
    SERVED(write_fm_binary_to_fm_data, 34) \
    SERVED(get_date_time_data_as_seconds, 35) \
    SERVED(set_date_time_data, 36) \
    SERVED(create_char_style, 37) \
    SERVED(set_face, 38) \
    SERVED(set_font_id, 39) \
    SERVED(set_font_size, 40) \
    SERVED(set_color, 41) \
    SERVED(get_face, 42) \
    SERVED(get_font_id, 43) \
    SERVED(get_font_size, 44) \
    SERVED(create_empty_fm_text, 45) \
    SERVED(append_bytes_to_fm_text, 46) \
    SERVED(append_text, 47) \
    SERVED(set_char_style, 48) \
    SERVED(get_char_style, 49) \
    SERVED(get_default_char_style, 50) \
    SERVED(get_row_vect_size, 51) \
    SERVED(get_row_vect_data, 52) \
    SERVED(is_row_vect_empty, 53) \
    SERVED(get_data_vect_size, 54) \
    SERVED(get_data_vect_data, 55) \
    SERVED(execute_sql_13, 56) \
    SERVED(read_bytes_from_fm_text, 57) \
    SERVED(get_stream_fnam, 58) \
    SERVED(create_fm_binary_from_file, 59) \
    SERVED(create_fm_binary_from_bytes, 60) \
    SERVED(create_fm_binary_with_context, 61) \
    SERVED(append_fm_binary_with_context, 62) \
    SERVED(close_fm_binary_with_context, 63) \
    SERVED(bring_app_window_to_front, 64) \
    SERVED(bring_process_window_to_front, 65) \
    SERVED(set_fm_as_parent_window, 66) \
    SERVED(show_file_chooser, 67) \
    SERVED(get_fm_window_coordinates, 68) \
    SERVED(on_error, 69) \
    SERVED(show_faux_window, 70) \
    SERVED(get_active_window_name, 71) \
    SERVED(store_dll_path, 72) \
    SERVED(get_manifest_attributes, 73) \
    SERVED(get_fm_window_handle, 74) \
    SERVED(enable_fm_window, 75) \
    SERVED(disable_fm_window, 76) \
    SERVED(disable_window_management, 77) \
    SERVED(register_scroll_event, 78) \
    UNSERVED(unused, 79)

enum class CodeToParent : int32_t {
#define CORVANE_CODE_ENUMERATOR(name, value) name = value,
    CORVANE_CODES_TO_PARENT(CORVANE_CODE_ENUMERATOR, CORVANE_CODE_ENUMERATOR)
#undef CORVANE_CODE_ENUMERATOR
};

// "CodeToParent::" and the enumerator's name; nothing for a value outside the
// vocabulary (the child may send any int16).
std::ostream& operator<<(std::ostream& out, CodeToParent code);

// The printed form as a string, for log statements and error messages.
std::string to_string(CodeToParent code);

}  // namespace corvane

// The printed form as a log argument: made only when the statement is written,
// so a callback does not pay for the text of a level that is off.
template <>
struct fmt::formatter<corvane::CodeToParent> : fmt::formatter<fmt::string_view> {
    template <typename Context>
    auto format(corvane::CodeToParent code, Context& context) const {
        const std::string printed = corvane::to_string(code);
        return fmt::formatter<fmt::string_view>::format(fmt::string_view(printed), context);
    }
};
