/*
 * Keeps the host objects made for each thread alive in one holder per object type, keyed by thread
 * id, and enters their tokens in the token table so the child can name them. for_each_holder hands
 * each holder, its initialized flag and its token type to a callback, which is how holding,
 * per-thread release and full release all reach every type. The binary streaming context holder
 * has no token type, so its objects are kept but never entered in the table.
 * clear_fm_type_refs_for_thread, clear_fm_type_refs and the call-scope and liveness methods take
 * token_lock; hold_new_objects, release_thread_objects, check_token and add_derived_token take no
 * lock themselves.
 */
#include <mutex>
#include <optional>
#include <type_traits>

#include "PipeParent.h"

namespace corvane {

namespace {

// Moves every object into the thread's vector and clears the source list; an empty list returns at
// once, creating no map entry and leaving initialized untouched, so the flag turns true only after
// at least one object was held.
template <class Holder>
void hold_all(std::unordered_map<int64_t, std::vector<Holder>>& holder, bool& initialized, int64_t thread_id,
              std::vector<Holder>& objects, TokenTable* tokens, TokenType type) {
    if (objects.empty()) return;
    auto& held = holder[thread_id];
    for (Holder& object : objects) {
        // The token is read before the move below, while object still refers to the host object.
        if (tokens != nullptr) tokens->add_held(thread_id, TypedToken{token_of(*object), type});
        held.push_back(std::move(object));
    }
    objects.clear();
    initialized = true;
}

// Destroys the thread's objects; its entry stays.
template <class Holder>
void release_thread(std::unordered_map<int64_t, std::vector<Holder>>& holder, int64_t thread_id) {
    auto found = holder.find(thread_id);
    if (found != holder.end()) found->second.clear();
}

// The flag comes in by value, so clearing the map does not reset it.
template <class Holder>
void release_all(std::unordered_map<int64_t, std::vector<Holder>>& holder, bool initialized) {
    if (initialized) holder.clear();
}

}  // namespace

// A streaming context is never handed to the child as a token.
template <class F>
void PipeParent::for_each_holder(F&& f) {
    f(fmTextHolder, fmTextHolderInitialized, std::optional<TokenType>(TokenType::text));
    f(fmDataHolder, fmDataHolderInitialized, std::optional<TokenType>(TokenType::data));
    f(fmBinaryHolder, fmBinaryHolderInitialized, std::optional<TokenType>(TokenType::binary_data));
    f(fmBinaryContextHolder, fmBinaryContextHolderInitialized, std::optional<TokenType>());
    f(fmRowVectHolder, fmRowVectHolderInitialized, std::optional<TokenType>(TokenType::row_vect));
    f(fmDateTimeHolder, fmDateTimeHolderInitialized, std::optional<TokenType>(TokenType::date_time));
    f(fmQuadCharHolder, fmQuadCharHolderInitialized, std::optional<TokenType>(TokenType::quad_char));
    f(fmLocaleHolder, fmLocaleHolderInitialized, std::optional<TokenType>(TokenType::locale));
    f(fmNumberHolder, fmNumberHolderInitialized, std::optional<TokenType>(TokenType::fix_pt));
    f(fmStyleHolder, fmStyleHolderInitialized, std::optional<TokenType>(TokenType::char_style));
    f(fmColorHolder, fmColorHolderInitialized, std::optional<TokenType>(TokenType::color));
}

// Reads the table without locking and reports a dead token with false after logging it.
bool PipeParent::check_token(const CallbackRequest& request, TypedToken token) const {
    if (token_table.is_live(token)) return true;
    LogManager::error("Invalid token {:d} for {} in {} on thread {:d}; answering a neutral value", token.token,
                      token_type_name(token.type), to_string(request.code), request.thread_id);
    return false;
}

// Links a derived token to its owner in the table; no lock is taken here.
void PipeParent::add_derived_token(TypedToken owner, TypedToken derived) { token_table.add_derived(owner, derived); }

void PipeParent::hold_new_objects(int64_t thread_id, NewHostObjects& objects) {
    for_each_holder([&](auto& holder, bool& initialized, std::optional<TokenType> token_type) {
        using Holder = typename std::decay_t<decltype(holder)>::mapped_type::value_type;
        // The holder's element type picks the matching list from objects; a holder with no token
        // type gets a null table, so the data type passed as fallback is never used.
        hold_all(holder, initialized, thread_id, objects.of<Holder>(), token_type ? &token_table : nullptr,
                 token_type.value_or(TokenType::data));
    });
}

void PipeParent::release_thread_objects(int64_t thread_id) {
    // Tokens first: nothing may name an object once it is gone.
    token_table.release_thread(thread_id);
    for_each_holder([&](auto& holder, bool&, std::optional<TokenType>) { release_thread(holder, thread_id); });
}

void PipeParent::clear_fm_type_refs_for_thread(int64_t thread_id) {
    std::lock_guard<std::mutex> tokens(token_lock);
    release_thread_objects(thread_id);
}

// Held tokens go before the holders are emptied, both under token_lock, in the same order as the
// per-thread release.
void PipeParent::clear_fm_type_refs() {
    LogManager::info("Clearing FM type refs");
    std::lock_guard<std::mutex> tokens(token_lock);
    token_table.release_all_held();
    for_each_holder([](auto& holder, bool& initialized, std::optional<TokenType>) { release_all(holder, initialized); });
}

// The returned id is what unregister_call_tokens needs to drop exactly these tokens again.
TokenTable::CallScopeId PipeParent::register_call_tokens(const std::vector<TypedToken>& tokens) {
    std::lock_guard<std::mutex> lock(token_lock);
    return token_table.add_call_scope(tokens);
}

void PipeParent::unregister_call_tokens(TokenTable::CallScopeId scope) {
    std::lock_guard<std::mutex> lock(token_lock);
    token_table.release_call_scope(scope);
}

// The locked counterpart of the table lookup in check_token.
bool PipeParent::is_token_live(TypedToken token) const {
    std::lock_guard<std::mutex> lock(token_lock);
    return token_table.is_live(token);
}

}  // namespace corvane
