// Callbacks by which the child announces and withdraws its plug-in functions
// and script steps. Every one of them names do_function as the host's entry;
// the host passes the id back on each call.

#include <fmt/format.h>

#include <string>
#include <utility>
#include <vector>

#include "BridgeState.h"
#include "FMUtils.h"
#include "callbacks/CallbackShapes.h"
#include "calls/FunctionCall.h"

namespace corvane {

namespace {

// The host's newer registration call carries a type-ahead description.
constexpr FMX_Int16 first_api_version_with_descriptions = 56;

// Only a byte of exactly 1 counts as true; 0, 2 or any other value gives false.
bool read_gui_flag(FILE_PTR in) { return StreamUtils::get_c(in) == 1; }

// Fields in the order they come off the stream; description is filled only when has_description is
// set.
struct FunctionAnnouncement {
    int16_t id = 0;
    Units name;
    Units prototype;
    int32_t min_args = 0;
    int32_t max_args = 0;
    int32_t flags = 0;
    int32_t timeout = 0;
    bool gui = false;
    bool has_description = false;
    Units description;
};

// Unlike a function, a script step always carries a description, and its definition takes the
// place of a prototype.
struct ScriptStepAnnouncement {
    int16_t id = 0;
    Units name;
    Units definition;
    int32_t flags = 0;
    int32_t timeout = 0;
    bool gui = false;
    Units description;
};

}  // namespace

// emplace never overwrites, so a second record for an id that is already present is dropped and
// false comes back; the first record stays.
bool PipeParent::record_plugin_function(const PluginFunction& function) {
    std::lock_guard<std::mutex> functions(plugin_functions_lock);
    return plugin_functions.emplace(function.get_id(), function).second;
}

// Returns a copy made under the lock, so the caller holds nothing that points into the map.
std::optional<PluginFunction> PipeParent::find_plugin_function(int16_t id) const {
    std::lock_guard<std::mutex> functions(plugin_functions_lock);
    const auto found = plugin_functions.find(id);
    if (found == plugin_functions.end()) return std::nullopt;
    return found->second;
}

// Only register_with_host gives true; an already-registered or differing announcement leaves the
// host's existing registration as it is, the latter logged as an error.
bool PipeParent::needs_host_registration(int16_t id, const HostRegistration& registration) {
    switch (recovery.registrations.check(id, registration)) {
        case RegistrationLedger::Verdict::register_with_host: return true;
        case RegistrationLedger::Verdict::already_registered:
            LogManager::debug("The host already has {} with ID {:d}", registration.name, id);
            return false;
        case RegistrationLedger::Verdict::differs:
            LogManager::error("The restarted child announced {} with ID {:d} unlike the host has it", registration.name,
                              id);
            return false;
    }
    // Reached only for a verdict outside the three listed values.
    return false;
}

// All fields are read from the stream here, before the act runs; the act records the function,
// asks the ledger whether the host still needs it, and registers it with do_function as the entry.
PreparedCallback on_register_function(CallbackContext& context) {
    LogManager::debug("Registering a plug-in function");
    FILE_PTR in = context.in;
    FunctionAnnouncement announced;
    announced.id = StreamUtils::read16_be(in);
    LogManager::debug("Read function ID: {:d}", announced.id);
    announced.name = StreamUtils::read_unicode_bytes(in);
    const std::string name = to_utf8(announced.name);
    LogManager::debug("Read function name: {}", name);
    LogManager::debug("Registering function {} with ID {:d}", name, announced.id);
    announced.prototype = StreamUtils::read_unicode_bytes(in);
    LogManager::debug("Read function protype: {}", Utf8Of{announced.prototype});
    announced.min_args = StreamUtils::read32_be(in);
    LogManager::debug("Read min args: {:d}", announced.min_args);
    announced.max_args = StreamUtils::read32_be(in);
    LogManager::debug("Read max args: {:d}", announced.max_args);
    announced.flags = StreamUtils::read32_be(in);
    LogManager::debug("Read compatibility flags: {:d}", announced.flags);
    announced.timeout = StreamUtils::read32_be(in);
    LogManager::debug("Read timeout: {:d}", announced.timeout);
    announced.gui = read_gui_flag(in);
    LogManager::debug("Read GUI: {}", announced.gui);
    // Whether a description is read depends on the host's API version: 56 or higher reads one, 55
    // does not, and the child's stream has to match or every later field is misread.
    announced.has_description = context.parent().init_params.api_version >= first_api_version_with_descriptions;
    if (announced.has_description) {
        announced.description = StreamUtils::read_unicode_bytes(in);
        LogManager::debug("Read type-ahead description {}", Utf8Of{announced.description});
    }

    // Built here from the request's quad char and captured by value, so the act does not read the
    // request for it.
    const fmx::QuadChar plugin_id(context.request.quad_char.c_str());
    return [context, announced = std::move(announced), name, plugin_id] {
        // Recorded before the ledger is asked, so the function is known locally even when the host
        // already has it.
        context.parent().record_plugin_function(
            PluginFunction(announced.id, name, announced.timeout, announced.gui, false));
        const HostRegistration registration{false, name, announced.min_args, announced.max_args, announced.flags, ""};
        // A function the ledger says needs no host call leaves the ledger unchanged.
        if (!context.needs_host_registration(announced.id, registration)) return CallbackReply();
        // Entered in the ledger without any host call, so a later check compares against it as if
        // registered.
        if (dummy_script_engine) {
            context.registrations().registered(announced.id, registration);
            return CallbackReply();
        }

        const fmx::TextUniquePtr host_name = make_text(announced.name);
        const fmx::TextUniquePtr prototype = make_text(announced.prototype);
        // Flags pass to the host as unsigned; argument counts go through low_bits to the host's
        // 16-bit type.
        const FMX_UInt32 flags = static_cast<FMX_UInt32>(announced.flags);
        FMX_ErrorCode error = 0;
        if (announced.has_description) {
            const fmx::TextUniquePtr description = make_text(announced.description);
            error = fmx::ExprEnv::RegisterExternalFunctionEx(
                plugin_id, announced.id, *host_name, *prototype, *description, low_bits<FMX_Int16>(announced.min_args),
                low_bits<FMX_Int16>(announced.max_args), flags, &do_function);
        } else {
            error = fmx::ExprEnv::RegisterExternalFunction(
                plugin_id, announced.id, *host_name, *prototype, low_bits<FMX_Int16>(announced.min_args),
                low_bits<FMX_Int16>(announced.max_args), flags, &do_function);
        }
        if (error > 0) LogManager::error("An error occurred while registering {} ({:d})", name, error);
        // The ledger records the registration whatever error came back from the host.
        context.registrations().registered(announced.id, registration);
        return CallbackReply();
    };
}

PreparedCallback on_register_script_step(CallbackContext& context) {
    LogManager::debug("Registering a plug-in script step");
    FILE_PTR in = context.in;
    ScriptStepAnnouncement announced;
    announced.id = StreamUtils::read16_be(in);
    LogManager::debug("Read script step ID: {:d}", announced.id);
    announced.name = StreamUtils::read_unicode_bytes(in);
    const std::string name = to_utf8(announced.name);
    LogManager::debug("Read script step name: {}", name);
    LogManager::debug("Registering script step {} with ID {:d}", name, announced.id);
    announced.definition = StreamUtils::read_unicode_bytes(in);
    LogManager::debug("Read script step xml: {}", Utf8Of{announced.definition});
    announced.flags = StreamUtils::read32_be(in);
    LogManager::debug("Read flags: {:d}", announced.flags);
    announced.timeout = StreamUtils::read32_be(in);
    LogManager::debug("Read timeout: {:d}", announced.timeout);
    announced.gui = read_gui_flag(in);
    LogManager::debug("Read GUI: {}", announced.gui);
    announced.description = StreamUtils::read_unicode_bytes(in);
    LogManager::debug("Read type-ahead description {}", Utf8Of{announced.description});

    const fmx::QuadChar plugin_id(context.request.quad_char.c_str());
    return [context, announced = std::move(announced), name, plugin_id] {
        context.parent().record_plugin_function(
            PluginFunction(announced.id, name, announced.timeout, announced.gui, true));
        // A script step has zero argument counts and keeps its definition as UTF-8, so a changed
        // definition alone makes the ledger report a difference.
        const HostRegistration registration{true, name, 0, 0, announced.flags, to_utf8(announced.definition)};
        if (!context.needs_host_registration(announced.id, registration)) return CallbackReply();
        // Script steps reach the host even in a dummy script engine.
        const fmx::TextUniquePtr host_name = make_text(announced.name);
        const fmx::TextUniquePtr definition = make_text(announced.definition);
        const fmx::TextUniquePtr description = make_text(announced.description);
        const FMX_ErrorCode error =
            fmx::ExprEnv::RegisterScriptStep(plugin_id, announced.id, *host_name, *definition, *description,
                                             static_cast<FMX_UInt32>(announced.flags), &do_function);
        if (error > 0) LogManager::error("An error occurred while registering {} as a script step ({:d})", name, error);
        context.registrations().registered(announced.id, registration);
        return CallbackReply();
    };
}

// Withdraws the function from the host and from the ledger; the record in plugin_functions stays.
PreparedCallback on_unregister_function(CallbackContext& context) {
    const int16_t id = StreamUtils::read16_be(context.in);
    const fmx::QuadChar plugin_id(context.request.quad_char.c_str());
    return [context, id, plugin_id] {
        fmx::ExprEnv::UnRegisterExternalFunction(plugin_id, id);
        // False tells the ledger this is a function, so a script step with the same id is left in
        // place.
        context.registrations().withdrawn(id, false);
        return CallbackReply();
    };
}

PreparedCallback on_unregister_script_step(CallbackContext& context) {
    const int16_t id = StreamUtils::read16_be(context.in);
    const fmx::QuadChar plugin_id(context.request.quad_char.c_str());
    return [context, id, plugin_id] {
        fmx::ExprEnv::UnRegisterScriptStep(plugin_id, id);
        // True limits the withdrawal to a script step with this id.
        context.registrations().withdrawn(id, true);
        return CallbackReply();
    };
}

}  // namespace corvane
