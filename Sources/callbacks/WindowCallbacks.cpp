// Callbacks for window and desktop services: raising windows, enabling and
// disabling the host's windows around plug-in dialogs, choosing files, and
// the coordinates, name and handle of the host's windows. The services
// themselves belong to WindowUtils and FileUtils::show_file_chooser.

#include <cstring>
#include <string>
#include <vector>

#include "FMUtils.h"
#include "callbacks/CallbackShapes.h"
#include "headless/WindowUtils.h"
#include "util/lin/FileUtils.h"

namespace corvane {

namespace {

// Converts UTF-8 from the desktop services into the UTF-16 code units that callback replies carry.
Units to_units(const std::string& utf8) {
    const std::u16string text = utf8_to_utf16_string(utf8);
    return Units(text.begin(), text.end());
}

// Sends the exact bit pattern rather than a rounded number. For example, 1.0 becomes
// 0x3FF0000000000000.
int64_t bits_of(double value) {
    int64_t bits = 0;
    static_assert(sizeof bits == sizeof value, "a double travels as the 64 bits of its IEEE 754 pattern");
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// Reads nothing from the stream and answers with an empty reply.
PreparedCallback answer_nothing() {
    return [] { return CallbackReply(); };
}

// Shared by on_enable_fm_window and on_register_scroll_event, so both log the same line.
void enable_fm_windows() {
    WindowUtils::enable_fm_windows();
    LogManager::info("Enabled Windows in FileMaker");
}

}  // namespace

// The host raises and parents its own windows on this platform.
PreparedCallback on_bring_app_window_to_front(CallbackContext&) { return answer_nothing(); }

// Like the other no-op window calls, this reads no arguments, so the child must send none.
PreparedCallback on_bring_process_window_to_front(CallbackContext&) { return answer_nothing(); }

PreparedCallback on_set_fm_as_parent_window(CallbackContext&) { return answer_nothing(); }

PreparedCallback on_show_file_chooser(CallbackContext& context) {
    // The wire order is the default directory, three one-byte flags (files, directories, multiple
    // selections), then the title. All of it is read before the deferred action, which owns the
    // moved strings.
    Units default_directory_path = StreamUtils::read_unicode_bytes(context.in);
    const bool files_allowed = read_flag(context.in);
    const bool directories_allowed = read_flag(context.in);
    const bool multiple_selections_allowed = read_flag(context.in);
    Units title = StreamUtils::read_unicode_bytes(context.in);
    return [default_directory_path = std::move(default_directory_path), files_allowed, directories_allowed,
            multiple_selections_allowed, title = std::move(title)] {
        CallbackReply reply;
        const std::string chosen_files =
            FileUtils::show_file_chooser(to_utf8(default_directory_path), files_allowed, directories_allowed,
                                         multiple_selections_allowed, to_utf8(title));
        // Whatever string the chooser returns is converted to UTF-16 and sent as one text value.
        reply.add_text(to_units(chosen_files));
        return reply;
    };
}

PreparedCallback on_get_fm_window_coordinates(CallbackContext&) {
    return [] {
        CallbackReply reply;
        // The coordinates start at zero, so any coordinate the call leaves unset is sent as 0.0.
        double lower_x = 0.0;
        double lower_y = 0.0;
        double upper_x = 0.0;
        double upper_y = 0.0;
        WindowUtils::get_primary_window_coordinates(lower_x, lower_y, upper_x, upper_y);
        // Four int64 values go out in the order lower x, lower y, upper x, upper y. Each holds its
        // double's bits.
        reply.add_int64(bits_of(lower_x)).add_int64(bits_of(lower_y)).add_int64(bits_of(upper_x));
        reply.add_int64(bits_of(upper_y));
        return reply;
    };
}

PreparedCallback on_show_faux_window(CallbackContext& context) {
    // The context is captured by copy, so the deferred action still reaches the parent for the
    // child's process id after this function returns.
    return [context] {
        WindowUtils::reactivate_process(context.parent().child_process_id, true);
        return CallbackReply();
    };
}

PreparedCallback on_get_active_window_name(CallbackContext&) {
    return [] {
        CallbackReply reply;
        reply.add_text(to_units(WindowUtils::get_active_window_name()));
        return reply;
    };
}

PreparedCallback on_get_fm_window_handle(CallbackContext&) {
    return [] {
        CallbackReply reply;
        const int64_t handle = WindowUtils::get_window_handle();
        // The handle is logged in hex and sent as a plain int64.
        LogManager::info("Retrieved window handle {:X}", handle);
        reply.add_int64(handle);
        return reply;
    };
}

PreparedCallback on_enable_fm_window(CallbackContext&) {
    return [] {
        enable_fm_windows();
        return CallbackReply();
    };
}

PreparedCallback on_disable_fm_window(CallbackContext&) {
    return [] {
        WindowUtils::disable_fm_windows();
        LogManager::info("Disabled Windows in FileMaker");
        return CallbackReply();
    };
}

PreparedCallback on_disable_window_management(CallbackContext& context) {
    return [context] {
        // The flag is set on the parent, so it outlasts this call.
        context.parent().window_management_enabled = false;
        LogManager::info("Disabled Window Management for Plugin Dialogs");
        return CallbackReply();
    };
}

// The same effect as enable_fm_window.
PreparedCallback on_register_scroll_event(CallbackContext&) {
    // Reads nothing and enables the host's windows through the same helper as on_enable_fm_window.
    return [] {
        enable_fm_windows();
        return CallbackReply();
    };
}

}  // namespace corvane
