/*
 * Keeps the parent's broken-channel flag and its first reason under one lock, and turns them into
 * the error that is thrown once the channel is broken.
 */
#include <fmt/format.h>

#include "PipeParent.h"
#include "exception/TobrinException.h"

namespace corvane {

bool PipeParent::is_channel_broken() const {
    std::lock_guard<std::mutex> state(channel_state_lock);
    return channel_broken;
}

void PipeParent::mark_channel_broken(const std::string& reason) const {
    {
        std::lock_guard<std::mutex> state(channel_state_lock);
        // The first reason is the cause; later ones are its consequences.
        if (channel_broken) return;
        channel_broken = true;
        channel_broken_reason = reason;
    }
    // The log line is written after the lock is released, and only for the first reason, because
    // later calls return above.
    LogManager::error("The channel to the plug-in child process is broken: {}", reason);
}

// Before any mark the reason is empty.
std::string PipeParent::channel_broken_message() const {
    std::lock_guard<std::mutex> state(channel_state_lock);
    return fmt::format("The channel to the plug-in child process is broken: {}", channel_broken_reason);
}

void PipeParent::throw_if_channel_broken() const {
    if (is_channel_broken()) throw tobrin_exception(channel_broken_message());
}

}  // namespace corvane
