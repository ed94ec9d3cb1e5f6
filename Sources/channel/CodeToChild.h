#pragma once

#include <cstdint>

namespace corvane {

// Commands from the bridge to its child process; an int16 on the wire. Codes
// the bridge never sends still belong to the vocabulary shared with the child,
// whose numbering a test compares with this list.
#define CORVANE_CODES_TO_CHILD(X) \
    X(init, 0) \
    X(do_function, 1) \
    X(configure, 2) \
    X(do_idle, 3) \
    X(callback_result, 4) \
    X(session_began, 5) \
    X(session_ended, 6) \
    X(shutdown, 7) \
    X(file_shutdown, 8) \
    X(thread_ended, 9) \
    X(gui_to_back, 10) \
    X(show_error_dialog, 11)

enum class CodeToChild : int32_t {
#define CORVANE_CODE_ENUMERATOR(name, value) name = value,
    CORVANE_CODES_TO_CHILD(CORVANE_CODE_ENUMERATOR)
#undef CORVANE_CODE_ENUMERATOR
};

}  // namespace corvane
