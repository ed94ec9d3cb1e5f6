#pragma once

#include "hostsdk/fmx.h"

namespace corvane {

// How deep plug-in calls nest: a function whose callback (an expression the
// host evaluates, a script it runs) calls a function of the plug-in again.
constexpr int max_call_nesting_depth = 16;


// The host's entry for every plug-in function and script step the child
// registered: relays the call to the child, serves the child's callbacks on
// the call's values while it works, and returns the low 16 bits of the
// child's result, or -1 when the call could not be completed. Never throws.
// A call made while the same thread serves a callback of the plug-in is
// relayed on that thread as a nested exchange.
// C linkage and default visibility: the host and the bridge's entry find it
// by its plain name even though the bridge hides everything else.
extern "C" __attribute__((visibility("default"))) FMX_ErrorCode do_function(FMX_Int16 plugin_function_id,
                                                                           const fmx::ExprEnv& environment,
                                                                           const fmx::DataVect& dataVect,
                                                                           fmx::Data& result);

}  // namespace corvane
