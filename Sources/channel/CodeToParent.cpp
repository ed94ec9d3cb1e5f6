/*
 * Names CodeToParent values for logs by expanding the shared code list into a switch.
 */
#include "channel/CodeToParent.h"

#include <sstream>

namespace corvane {

namespace {

const char* name_of(CodeToParent code) {
    switch (code) {
#define CORVANE_CODE_NAME(name, value) \
    case CodeToParent::name: return #name;
        // Served and unserved codes expand the same way, so every listed code has a name.
        CORVANE_CODES_TO_PARENT(CORVANE_CODE_NAME, CORVANE_CODE_NAME)
#undef CORVANE_CODE_NAME
    }
    // An int16 outside the list ends here, and the code then prints as nothing.
    return nullptr;
}

}  // namespace

std::ostream& operator<<(std::ostream& out, CodeToParent code) {
    if (const char* name = name_of(code)) out << "CodeToParent::" << name;
    return out;
}

std::string to_string(CodeToParent code) {
    std::ostringstream printed;
    printed << code;
    return printed.str();
}

}  // namespace corvane
