#include <fmt/format.h>

#include <functional>
#include <string>

#include "PipeParent.h"
#include "callbacks/Handlers.h"
#include "exception/TobrinException.h"

namespace corvane {

namespace {

// How many callbacks this thread is acting on; a depth rather than a flag so
// that an inner scope can never clear it for an outer one.
thread_local int callbacks_served_on_this_thread = 0;

// The token lock as held by the act this thread runs, innermost; a plug-in
// call nested in the act lets it go for as long as it runs.
thread_local std::unique_lock<std::mutex>* act_token_lock = nullptr;

class ServingCallback {
public:
    explicit ServingCallback(std::unique_lock<std::mutex>& tokens) : outer_token_lock(act_token_lock) {
        ++callbacks_served_on_this_thread;
        act_token_lock = &tokens;
    }
    ~ServingCallback() {
        act_token_lock = outer_token_lock;
        --callbacks_served_on_this_thread;
    }
    ServingCallback(const ServingCallback&) = delete;
    ServingCallback& operator=(const ServingCallback&) = delete;

private:
    std::unique_lock<std::mutex>* outer_token_lock;
};

}  // namespace

bool PipeParent::is_serving_callback_on_current_thread() { return callbacks_served_on_this_thread > 0; }

PipeParent::NestedCallScope::NestedCallScope() : released(act_token_lock) {
    if (released != nullptr && released->owns_lock()) {
        released->unlock();
    } else {
        released = nullptr;
    }
}

PipeParent::NestedCallScope::~NestedCallScope() {
    if (released != nullptr) released->lock();
}

void PipeParent::handle_child_response(CodeToParent response_code, const std::string& quad_char,
                                       int64_t thread_id_for_msg, const fmx::ExprEnv& environment) {
    LogManager::fine("Handling response {} for thread : {:d}", response_code, thread_id_for_msg);

    const auto& handlers = callback_handlers();
    const auto handler = handlers.find(response_code);
    if (handler == handlers.end()) {
        // The payload of a message without handler has no known length, so
        // there is no way to the next message.
        const std::string message = fmt::format("No handler exists for response code: {}", response_code);
        mark_channel_broken(message);
        throw tobrin_exception(message);
    }

    const CallbackRequest request{response_code, quad_char, thread_id_for_msg, environment};
    // The whole message is read, separator included, before anything acts
    // on it: a payload read out of step never reaches the host.
    CallbackContext context(*this, request);
    PreparedCallback act = channel.read([&] { return handler->second(context); });
    channel.read([&] { channel.consume_separator(); });

    CallbackReply reply;
    try {
        std::unique_lock<std::mutex> tokens(token_lock);
        // The host may call this bridge's plug-in functions from here; they
        // nest in this thread's exchange (NestedCallScope).
        const ServingCallback serving(tokens);
        reply = act();
    } catch (const tobrin_exception&) {
        throw;
    } catch (const std::bad_function_call&) {
        throw;
    } catch (const std::exception& e) {
        // Host failures end the exchange like the bridge's own errors do.
        throw tobrin_exception(fmt::format("Handling {} failed: {}", response_code, e.what()));
    }
    send_msg(CodeToChild::callback_result, quad_char, reply.message_source(), thread_id_for_msg, 0, 0, environment);
    {
        std::lock_guard<std::mutex> tokens(token_lock);
        hold_new_objects(thread_id_for_msg, reply.objects_to_hold());
    }
    reply.run_after_answer_steps();
}

}  // namespace corvane
