/*
 * Holds the channel's broken state and its registry of threads with an exchange in progress, each
 * under its own leaf lock. The response loop asks the registry whether a header it read belongs to
 * a registered exchange that is not suspended. The broken state decides whether sending and
 * waiting may go on.
 */
#include "channel/ChildChannel.h"

#include <fmt/format.h>

#include "exception/TobrinException.h"
#include "util/LogManager.h"

namespace corvane {

bool ChildChannel::is_broken() const {
    std::lock_guard<std::mutex> state(state_lock);
    return broken;
}

void ChildChannel::mark_broken(const std::string& reason) const {
    {
        std::lock_guard<std::mutex> state(state_lock);
        // The first reason is the cause; later ones are its consequences.
        if (broken) return;
        broken = true;
        broken_reason = reason;
    }
    LogManager::error("The channel to the plug-in child process is broken: {}", reason);
}

std::string ChildChannel::broken_message() const {
    std::lock_guard<std::mutex> state(state_lock);
    return fmt::format("The channel to the plug-in child process is broken: {}", broken_reason);
}

void ChildChannel::throw_if_broken() const {
    if (is_broken()) throw tobrin_exception(broken_message());
}

void ChildChannel::wake_waiters(bool if_free) const {
    // The input lock is held while notifying, so a waiter that has checked its condition but not
    // yet slept cannot miss the wake-up.
    std::unique_lock<std::mutex> input(locks.input, std::defer_lock);
    if (if_free) {
        if (!input.try_lock()) return;
    } else {
        input.lock();
    }
    locks.message_check.notify_all();
}

void ChildChannel::reset() {
    {
        // The input and state locks are taken one after the other, never together, which keeps the
        // state lock a leaf.
        std::lock_guard<std::mutex> input(locks.input);
        ends.pending_header = 0;
    }
    std::lock_guard<std::mutex> state(state_lock);
    broken = false;
    broken_reason.clear();
}

void ChildChannel::register_exchange(int64_t thread_id) {
    std::lock_guard<std::mutex> registry(registry_lock);
    // This is a count, so an id registered twice needs two unregisters: two registrations with one
    // ended leaves the entry at 1.
    ++exchanges[thread_id].in_progress;
}

void ChildChannel::unregister_exchange(int64_t thread_id) {
    {
        std::lock_guard<std::mutex> registry(registry_lock);
        auto found = exchanges.find(thread_id);
        if (found != exchanges.end() && --found->second.in_progress <= 0) exchanges.erase(found);
    }
    // Notified after the registry lock is released; wait_until_idle rechecks emptiness itself.
    exchange_ended.notify_all();
}

void ChildChannel::suspend_exchange(int64_t thread_id, bool suspended) {
    std::lock_guard<std::mutex> registry(registry_lock);
    auto found = exchanges.find(thread_id);
    // A count rather than a flag, so nested suspensions of one exchange undo in turn; an unknown
    // id is ignored.
    if (found != exchanges.end()) found->second.suspended += suspended ? 1 : -1;
}

std::string ChildChannel::refusal_of_frame_for(int64_t thread_id) const {
    std::lock_guard<std::mutex> registry(registry_lock);
    const auto found = exchanges.find(thread_id);
    if (found == exchanges.end())
        return fmt::format("received a message for thread {:d}, which has no exchange in progress", thread_id);
    if (found->second.suspended > 0)
        return fmt::format("received a message for thread {:d}, whose exchange waits for a nested call to end",
                           thread_id);
    return std::string();
}

bool ChildChannel::wait_until_idle(std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> registry(registry_lock);
    // Because of the predicate, a time-out still returns true if the last exchange ended just
    // then.
    return exchange_ended.wait_for(registry, limit, [this] { return exchanges.empty(); });
}

}  // namespace corvane
