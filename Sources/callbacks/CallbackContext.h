#pragma once

#include <functional>

#include "PipeParent.h"

namespace corvane {

// What a callback handler works with: the request being served, the child's
// output to read the payload from, and the bridge's tokens, held objects and
// records. Small and copied into the act a handler returns.
class CallbackContext {
public:
    CallbackContext(PipeParent& parent, const CallbackRequest& request)
        : request(request), in(parent.parent_read_fp), parent_(&parent) {}

    CallbackRequest request;
    FILE_PTR in;

    PipeParent& parent() const { return *parent_; }

    // The object a token names when it is live with the expected type;
    // nothing otherwise (logged). The act runs under the token lock.
    template <class T>
    T* resolve(Token token, TokenType type) const {
        return parent_->resolve_token<T>(request, token, type);
    }
    void add_derived_token(TypedToken owner, TypedToken derived) const { parent_->add_derived_token(owner, derived); }
    void release_thread_objects() const { parent_->release_thread_objects(request.thread_id); }
    // The thread's newest streaming context; throws when it has none.
    FMX_UInt32 latest_binary_context() const { return parent_->latest_binary_context(request); }
    RegistrationLedger& registrations() const { return parent_->recovery.registrations; }
    bool needs_host_registration(int16_t id, const HostRegistration& registration) const {
        return parent_->needs_host_registration(id, registration);
    }

private:
    PipeParent* parent_;
};

// A handler reads the payload of one callback and returns the work that acts
// on it, so that a payload is always read whole before anything happens and a
// failing act leaves the stream in step.
using PreparedCallback = std::function<CallbackReply()>;
using CallbackHandler = PreparedCallback (*)(CallbackContext&);

}  // namespace corvane
