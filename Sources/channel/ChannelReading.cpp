#include <fcntl.h>
#include <fmt/format.h>

#include <cstdio>
#include <string>

#include "channel/ChildChannel.h"
#include "exception/TobrinException.h"
#include "util/LogManager.h"

namespace corvane {

namespace {

// Lets reads of a stream return at once instead of waiting for the child, for
// as long as it lives.
class NonBlockingReads {
public:
    explicit NonBlockingReads(FILE_PTR stream) : stream(stream), fd(fileno(stream)), flags(fcntl(fd, F_GETFL)) {
        if (flags >= 0) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    }
    ~NonBlockingReads() {
        if (flags >= 0) fcntl(fd, F_SETFL, flags);
        // A read that found nothing waiting is no error of the stream.
        std::clearerr(stream);
    }
    NonBlockingReads(const NonBlockingReads&) = delete;
    NonBlockingReads& operator=(const NonBlockingReads&) = delete;

private:
    FILE_PTR stream;
    int fd;
    int flags;
};

// The exchange the calling thread is in, innermost first: the input lock it
// reads under and the exchange's id. A nested exchange started while the
// thread acts on a callback reads under the lock its outer exchange holds.
struct ThreadExchange {
    const ChildChannel* channel;
    std::unique_lock<std::mutex>* input;
    int64_t thread_id;
    const ThreadExchange* outer;
    int depth;
};
thread_local const ThreadExchange* innermost_exchange = nullptr;

class EnteredExchange {
public:
    explicit EnteredExchange(const ThreadExchange& entry) : previous(innermost_exchange) {
        innermost_exchange = &entry;
    }
    ~EnteredExchange() { innermost_exchange = previous; }
    EnteredExchange(const EnteredExchange&) = delete;
    EnteredExchange& operator=(const EnteredExchange&) = delete;

private:
    const ThreadExchange* previous;
};

}  // namespace

int ChildChannel::exchanges_on_current_thread() {
    return innermost_exchange == nullptr ? 0 : innermost_exchange->depth;
}

int64_t ChildChannel::pending_header() const {
    std::lock_guard<std::mutex> input(locks.input);
    return ends.pending_header;
}

int32_t ChildChannel::exchange(const FrameHeader& header, const PipeMessageSource& body, const ServeCallback& serve) {
    // Listed before the frame goes out: the child may answer before this
    // thread reaches the loop, and whoever reads that header must know that
    // somebody waits for it.
    class Registration {
    public:
        Registration(ChildChannel& channel, int64_t thread_id) : channel(channel), thread_id(thread_id) {
            channel.register_exchange(thread_id);
        }
        ~Registration() { channel.unregister_exchange(thread_id); }
        Registration(const Registration&) = delete;
        Registration& operator=(const Registration&) = delete;

    private:
        ChildChannel& channel;
        int64_t thread_id;
    } registration(*this, header.thread_id);

    const bool broken_before = is_broken();
    try {
        send_frame(header, body);
    } catch (...) {
        // When this frame broke the channel, threads asleep in the loop must
        // learn it under the lock they wait with.
        if (!broken_before && is_broken()) wake_waiters();
        throw;
    }
    return await_reply(header.thread_id, serve);
}

int32_t ChildChannel::await_reply(int64_t thread_id, const ServeCallback& serve) {
    LogManager::debug("Acquiring lock on thread: {:d}", thread_id);
    const ThreadExchange* outer = innermost_exchange;
    while (outer != nullptr && outer->channel != this) outer = outer->outer;
    std::unique_lock<std::mutex> own_input(locks.input, std::defer_lock);
    if (outer == nullptr) own_input.lock();
    std::unique_lock<std::mutex>& input = outer == nullptr ? own_input : *outer->input;
    const ThreadExchange entry{this, &input, thread_id, innermost_exchange,
                               innermost_exchange == nullptr ? 1 : innermost_exchange->depth + 1};
    const EnteredExchange entered(entry);

    int64_t& pending = ends.pending_header;
    // The outer exchange's callback was read whole before it was acted on:
    // the stream is at a header, and the outer exchange expects nothing
    // until this one has ended.
    class Suspension {
    public:
        Suspension(ChildChannel& channel, const ThreadExchange* outer) : channel(channel), outer(outer) {
            if (outer != nullptr) channel.suspend_exchange(outer->thread_id, true);
        }
        ~Suspension() {
            if (outer != nullptr) channel.suspend_exchange(outer->thread_id, false);
        }
        Suspension(const Suspension&) = delete;
        Suspension& operator=(const Suspension&) = delete;

    private:
        ChildChannel& channel;
        const ThreadExchange* outer;
    } suspension(*this, outer);
    if (outer != nullptr) pending = 0;

    if (ends.in == nullptr) throw tobrin_exception("No channel from the plug-in child process is open");
    int32_t result = 0;
    try {
        bool done = false;
        while (!done) {
            LogManager::debug("Waiting on condition variable for thread: {:d}, thread_id_for_last_msg: {:d}",
                              thread_id, pending);
            locks.message_check.wait(input,
                                     [&] { return pending == 0 || pending == thread_id || is_broken(); });
            LogManager::debug("Condition variable acquired for thread: {:d}, thread_id_for_last_msg: {:d}",
                              thread_id, pending);
            throw_if_broken();

            if (pending == 0) {
                const int64_t header = read([&] { return StreamUtils::read64_be(ends.in); });
                read([&] { consume_separator(); });
                // Thread ids are never 0; such a header is skipped.
                if (header == 0) continue;
                const std::string refusal = refusal_of_frame_for(header);
                if (!refusal.empty()) {
                    mark_broken(refusal);
                    throw tobrin_exception(broken_message());
                }
                pending = header;
            }

            if (pending == thread_id) {
                const auto code = static_cast<CodeToParent>(read([&] { return StreamUtils::read16_be(ends.in); }));
                if (code == CodeToParent::finished) {
                    done = true;
                    LogManager::fine("Exited child response loop for thread: {:d}", thread_id);
                } else {
                    serve(code, thread_id);
                }
                pending = 0;
            } else {
                LogManager::debug(
                    "Thread id for last message does not equal current thread id, waking up other threads. Last "
                    "thread id: {:d}. Current thread id: {:d}",
                    pending, thread_id);
                locks.message_check.notify_all();
            }
        }
        result = read([&] { return StreamUtils::read32_be(ends.in); });
        read([&] { consume_separator(); });
    } catch (...) {
        // A message consumed whole leaves the stream in step: the next header
        // is free for any waiter. Otherwise every waiter must wake to fail.
        if (!is_broken()) pending = 0;
        locks.message_check.notify_all();
        throw;
    }
    LogManager::debug("Done on thread: {:d}, notifying other threads.  Thread_id_for_last_msg: {:d}", thread_id,
                      pending);
    locks.message_check.notify_one();
    return result;
}

void ChildChannel::consume_separator() const {
    if (ends.in == nullptr) throw tobrin_exception("No channel from the plug-in child process is open");
    const int32_t first = StreamUtils::get_c_as_int(ends.in);
    if (first == -1) return;

    std::string collected = "Messages from pipe:\n";
    try {
        // Only for the log: what the child has already sent, bounded, and
        // ended by the stream's end as well.
        const NonBlockingReads no_waiting(ends.in);
        for (size_t count = 0; count < max_separator_diagnostic_bytes; ++count) {
            const int32_t next = StreamUtils::get_c_as_int(ends.in);
            if (next == 0 || next == -1) break;
            collected.push_back(static_cast<char>(next));
        }
    } catch (const tobrin_exception&) {
        // End of stream, or nothing more sent yet, ends the diagnostics; the
        // mismatch is reported below.
    }
    const std::string message = fmt::format(
        "Expected a -1 separator byte, but received {:d}. This probably indicates that the parent did not consume "
        "the entire message.",
        first);
    LogManager::info("{}", message);
    LogManager::info("{}", collected);
    throw tobrin_exception(message);
}

}  // namespace corvane
