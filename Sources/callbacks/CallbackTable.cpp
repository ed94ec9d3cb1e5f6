#include "callbacks/Handlers.h"

namespace corvane {

// Every code the vocabulary marks as served, with the handler of its name.
const std::unordered_map<CodeToParent, CallbackHandler>& callback_handlers() {
    static const std::unordered_map<CodeToParent, CallbackHandler> handlers = {
#define CORVANE_SERVED_CODE(name, value) {CodeToParent::name, &on_##name},
#define CORVANE_UNSERVED_CODE(name, value)
        CORVANE_CODES_TO_PARENT(CORVANE_SERVED_CODE, CORVANE_UNSERVED_CODE)
#undef CORVANE_SERVED_CODE
#undef CORVANE_UNSERVED_CODE
    };
    return handlers;
}

}  // namespace corvane
