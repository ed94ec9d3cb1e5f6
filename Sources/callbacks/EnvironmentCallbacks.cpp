// Callbacks on the host's environment: running scripts, evaluating
// calculations, SQL with a row-vector result, the errors and paths the child
// reports, and the manifest of a plug-in archive. Each handler reads its
// whole payload, then returns the act that runs it.

#include <fmt/format.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "FMUtils.h"
#include "callbacks/SqlRequest.h"
#include "exception/TobrinException.h"
#include "util/lin/PluginUtils.h"

namespace corvane {

namespace {

// What the child hears when the host offers no way to start a script.
constexpr FMX_ErrorCode no_start_script_entry_error = fmx::kErrGeneric;
// What the child hears when its script parameter names no live value.
constexpr FMX_ErrorCode invalid_parameter_error = fmx::kErrInvalidArgument;

Units to_units(const std::string& utf8) {
    const std::u16string text = utf8_to_utf16_string(utf8);
    return Units(text.begin(), text.end());
}

}  // namespace

PreparedCallback on_trigger_script(CallbackContext& context) {
    Units file_name = StreamUtils::read_unicode_bytes(context.in);
    Units script_name = StreamUtils::read_unicode_bytes(context.in);
    const int32_t current_script_settings = StreamUtils::read32_be(context.in);
    const Token parameter_token = StreamUtils::read64_be(context.in);
    return [context, file_name = std::move(file_name), script_name = std::move(script_name), current_script_settings,
            parameter_token] {
        CallbackReply reply;
        // The settings carry more than the host's control value in their
        // upper bits.
        const auto control = static_cast<FMX_ScriptControl>(current_script_settings & 0xFF);
        const fmx::Data* parameter = nullptr;
        if (parameter_token != 0) {
            parameter = context.resolve<fmx::Data>(parameter_token, TokenType::data);
            // Running the script without the parameter it was meant to get
            // would be worse than not running it.
            if (parameter == nullptr) {
                reply.add_int16(invalid_parameter_error);
                return reply;
            }
        }
        const FMX_StartScriptCall start_script = context.parent().init_params.c_start_script;
        if (start_script == nullptr) {
            LogManager::error("The host gave no entry to start scripts; script {} in file {} was not triggered",
                              to_utf8(script_name), to_utf8(file_name));
            reply.add_int16(no_start_script_entry_error);
            return reply;
        }
        const fmx::TextUniquePtr file = make_text(file_name);
        const fmx::TextUniquePtr script = make_text(script_name);
        reply.add_int16(start_script(file.get(), script.get(), control, parameter));
        return reply;
    };
}

PreparedCallback on_evaluate_expression(CallbackContext& context) {
    LogManager::debug("About to evaluate expression");
    Units expression = StreamUtils::read_unicode_bytes(context.in);
    LogManager::debug("Expression: {}", Utf8Of{expression});
    return [context, expression = std::move(expression)] {
        CallbackReply reply;
        fmx::DataUniquePtr result;
        reply.add_int16(context.request.environment.Evaluate(*make_text(expression), *result));
        reply.add_int64(token_of(*result));
        reply.hold_after_answer(std::move(result));
        return reply;
    };
}

PreparedCallback on_execute_sql_11(CallbackContext& context) {
    SqlRequest sql = SqlRequest::read_head(context.in);
    sql.read_parameters(context.in);
    return [context, sql = std::move(sql)] {
        CallbackReply reply;
        fmx::RowVectUniquePtr rows;
        const FMX_ErrorCode error = context.request.environment.ExecuteFileSQL(
            *make_text(sql.sql), *make_text(sql.file_name), *sql.bound_parameters(), *rows);
        if (error > 0) LogManager::debug("An error occurred during ExecuteFileSQL: {:d}", error);
        reply.add_int16(error);
        reply.add_int64(token_of(*rows));
        reply.hold_after_answer(std::move(rows));
        return reply;
    };
}

PreparedCallback on_on_error(CallbackContext& context) {
    Units message = StreamUtils::read_unicode_bytes(context.in);
    const int32_t error_level = StreamUtils::read32_be(context.in);
    const bool expired = read_flag(context.in);
    return [context, message = std::move(message), error_level, expired] {
        context.parent().last_plugin_exceptions[context.request.thread_id] = std::make_unique<plugin_exception>(
            to_utf8(message), static_cast<plugin_exception::ErrorLevel>(error_level), expired);
        return CallbackReply();
    };
}

PreparedCallback on_store_dll_path(CallbackContext& context) {
    Units path = StreamUtils::read_unicode_bytes(context.in);
    return [context, path = std::move(path)] {
        context.parent().dll_path = to_utf8(path);
        return CallbackReply();
    };
}

PreparedCallback on_get_manifest_attributes(CallbackContext& context) {
    Units archive_path = StreamUtils::read_unicode_bytes(context.in);
    return [archive_path = std::move(archive_path)] {
        CallbackReply reply;
        // An ordered map: names go out in ascending order.
        const std::map<std::string, std::string> attributes =
            PluginUtils::get_manifest_attributes(to_utf8(archive_path));
        reply.add_int32(static_cast<int32_t>(attributes.size()));
        for (const auto& [name, value] : attributes) {
            reply.add_text(to_units(name));
            reply.add_text(to_units(value));
        }
        return reply;
    };
}

}  // namespace corvane
