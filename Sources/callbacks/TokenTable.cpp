/*
 * Keeps a reference count for each token the child may name, so a host object stays usable until
 * the last scope that lists it is released. Held objects, call scopes and derived links each add
 * one reference. Releasing a scope drops one reference for each token it listed. When a count
 * reaches zero, the entry is erased and each token derived from it loses the reference its owner
 * gave it. add_derived needs the owner to be live already.
 */
#include "callbacks/TokenTable.h"

#include <utility>

namespace corvane {

const char* token_type_name(TokenType type) {
    switch (type) {
        case TokenType::data: return "fmx::Data";
        case TokenType::text: return "fmx::Text";
        case TokenType::binary_data: return "fmx::BinaryData";
        case TokenType::row_vect: return "fmx::RowVect";
        case TokenType::data_vect: return "fmx::DataVect";
        case TokenType::date_time: return "fmx::DateTime";
        case TokenType::quad_char: return "fmx::QuadChar";
        case TokenType::locale: return "fmx::Locale";
        case TokenType::fix_pt: return "fmx::FixPt";
        case TokenType::char_style: return "fmx::CharacterStyle";
        case TokenType::color: return "fmx::CharacterStyle::Color";
    }
    // A value outside the listed enumerators falls past the switch and is logged as unknown.
    return "unknown";
}

// operator[] creates a missing entry with zero scopes, so the first reference leaves it at one.
void TokenTable::add_reference(TypedToken token) { ++entries[token].scopes; }

void TokenTable::drop_reference(TypedToken token) {
    auto found = entries.find(token);
    // Dropping a token that is not listed is ignored.
    if (found == entries.end()) return;
    if (--found->second.scopes > 0) return;
    // The derived set is moved out before the erase destroys the entry. The recursion then
    // cascades: if value V derived text T, V going from 1 to 0 takes T from 1 to 0, unless T is
    // also listed in another scope.
    std::set<TypedToken> derived = std::move(found->second.derived);
    entries.erase(found);
    for (const TypedToken& child : derived) drop_reference(child);
}

void TokenTable::add_held(int64_t thread_id, TypedToken token) {
    // Holding the same token twice on one thread lists it twice and adds two references.
    // release_thread drops both.
    held_by_thread[thread_id].push_back(token);
    add_reference(token);
}

void TokenTable::add_derived(TypedToken owner, TypedToken derived) {
    // A token derived from itself would count itself, so its other scopes could never bring it to
    // zero.
    if (owner == derived) return;
    auto found = entries.find(owner);
    if (found == entries.end()) return;
    // The set refuses duplicates, so deriving the same child twice from one owner adds a single
    // reference.
    if (found->second.derived.insert(derived).second) add_reference(derived);
}

TokenTable::CallScopeId TokenTable::add_call_scope(const std::vector<TypedToken>& tokens) {
    // Scope ids start at 1 and only increase. A token listed twice in one scope gets two
    // references.
    const CallScopeId scope = next_call_scope++;
    call_scopes[scope] = tokens;
    for (const TypedToken& token : tokens) add_reference(token);
    return scope;
}

void TokenTable::release_call_scope(CallScopeId scope) {
    auto found = call_scopes.find(scope);
    // An unknown id, or one already released, is ignored. The list is moved out and the scope
    // erased before its tokens are dropped.
    if (found == call_scopes.end()) return;
    const std::vector<TypedToken> tokens = std::move(found->second);
    call_scopes.erase(found);
    for (const TypedToken& token : tokens) drop_reference(token);
}

void TokenTable::release_thread(int64_t thread_id) {
    auto found = held_by_thread.find(thread_id);
    if (found == held_by_thread.end()) return;
    const std::vector<TypedToken> tokens = std::move(found->second);
    // The thread's list is emptied, but its key stays in the map.
    found->second.clear();
    for (const TypedToken& token : tokens) drop_reference(token);
}

void TokenTable::release_all_held() {
    // The whole map is taken first, then every token of every thread is dropped.
    auto threads = std::move(held_by_thread);
    held_by_thread.clear();
    for (const auto& thread_tokens : threads)
        for (const TypedToken& token : thread_tokens.second) drop_reference(token);
}

// Liveness is per type: an address listed as fmx::Text is not live as fmx::Data.
bool TokenTable::is_live(TypedToken token) const { return entries.count(token) != 0; }

}  // namespace corvane
