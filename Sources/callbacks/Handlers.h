#pragma once

#include <unordered_map>

#include "callbacks/CallbackContext.h"
#include "channel/CodeToParent.h"

namespace corvane {

// One handler per served code, named after it (callbacks/*Callbacks.cpp).
#define CORVANE_DECLARE_HANDLER(name, value) PreparedCallback on_##name(CallbackContext& context);
#define CORVANE_NO_HANDLER(name, value)
CORVANE_CODES_TO_PARENT(CORVANE_DECLARE_HANDLER, CORVANE_NO_HANDLER)
#undef CORVANE_DECLARE_HANDLER
#undef CORVANE_NO_HANDLER

// Code to handler; codes without an entry have no handler.
const std::unordered_map<CodeToParent, CallbackHandler>& callback_handlers();

}  // namespace corvane
