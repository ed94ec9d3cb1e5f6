// PipeParent's protocol operations: thin forwarders to its ChildChannel that
// add what only the bridge knows (the calling thread, the host's session and
// file, the callback handlers).

#include <functional>

#include "BridgeState.h"
#include "PipeParent.h"
#include "exception/TobrinException.h"
#include "util/lin/ThreadUtils.h"

namespace corvane {

namespace {

// A positive id names the thread the message is for; zero or a negative id falls back to the
// calling thread, so 0 on thread 4711 gives 4711.
int64_t resolve_thread_id(int64_t thread_id_for_msg) {
    return thread_id_for_msg > 0 ? thread_id_for_msg : ThreadUtils::get_current_thread_id_as_int();
}

}  // namespace

// Resolves the thread id and keeps the caller's raw value beside it in the header. When
// api_version is above 55, a session or file id of 0 is taken from the environment; otherwise both
// ids go out as given.
FrameHeader PipeParent::frame_header(CodeToChild code_to_child, const std::string& quad_char, int64_t thread_id_for_msg,
                                     uint64_t file_id, uint64_t session_id,
                                     const fmx::ExprEnv& environment) const {
    const bool has_environment_ids = init_params.api_version > 55;
    if (has_environment_ids) {
        if (session_id == 0) session_id = environment.SessionID();
        if (file_id == 0) file_id = environment.FileID();
    }
    return FrameHeader{code_to_child,
                       quad_char,
                       resolve_thread_id(thread_id_for_msg),
                       thread_id_for_msg,
                       static_cast<int64_t>(session_id),
                       static_cast<int64_t>(file_id),
                       has_environment_ids};
}

void PipeParent::send_msg(CodeToChild code_to_child, const std::string& quad_char,
                          const PipeMessageSource& pipe_message_source, int64_t thread_id_for_msg, uint64_t file_id,
                          uint64_t session_id, const fmx::ExprEnv& environment) const {
    // The check uses the resolved id, so a thread that is serving a callback may still send when
    // that id counts as a nested exchange.
    throw_if_serving_callback(resolve_thread_id(thread_id_for_msg));
    channel.send_frame(frame_header(code_to_child, quad_char, thread_id_for_msg, file_id, session_id, environment),
                       pipe_message_source);
}

int32_t PipeParent::send_cmd(CodeToChild code_to_child, const std::string& quad_char,
                             const PipeMessageSource& pipe_message_source, bool expect_result,
                             int64_t thread_id_for_msg, uint64_t file_id, uint64_t session_id,
                             const fmx::ExprEnv& environment) {
    // The id is resolved here once and handed on. This means frame_header gets a positive id, and
    // both thread fields of the header hold the resolved value rather than the caller's raw one.
    const int64_t calling_thread_id = ThreadUtils::get_current_thread_id_as_int();
    const int64_t current_thread_id = thread_id_for_msg > 0 ? thread_id_for_msg : calling_thread_id;
    throw_if_serving_callback(current_thread_id);
    LogManager::fine("Current thread ID: {:d}. Thread ID for message: {:d}. Thread ID as int: {:d}",
                     current_thread_id, thread_id_for_msg, calling_thread_id);
    const FrameHeader header =
        frame_header(code_to_child, quad_char, current_thread_id, file_id, session_id, environment);
    // A command without a result is only written; nothing is read back, and 0 is returned.
    if (!expect_result) {
        channel.send_frame(header, pipe_message_source);
        return 0;
    }
    // The channel calls this lambda for each callback code the child sends for the thread. A
    // bad_function_call from a handler is logged and dropped so the exchange goes on, while any
    // other exception leaves exchange.
    return channel.exchange(header, pipe_message_source, [&](CodeToParent code, int64_t thread_id) {
        try {
            handle_child_response(code, quad_char, thread_id, environment);
        } catch (const std::bad_function_call& e) {
            LogManager::error("Bad function call: {}", e.what());
        }
    });
}

void PipeParent::consume_separator() const { channel.consume_separator(); }
bool PipeParent::is_channel_broken() const { return channel.is_broken(); }
void PipeParent::mark_channel_broken(const std::string& reason) const { channel.mark_broken(reason); }
// Forwards to the header the channel holds as pending.
int64_t PipeParent::get_thread_id_for_last_msg() const { return channel.pending_header(); }

void PipeParent::throw_if_serving_callback(int64_t thread_id) {
    // A call is refused only when this thread serves a callback and the id is not a nested
    // exchange id.
    if (is_serving_callback_on_current_thread() && !ChildChannel::is_nested_exchange_id(thread_id))
        throw tobrin_exception(
            "A plug-in function cannot be called while the same thread serves a callback of the plug-in");
}

}  // namespace corvane
