#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>

#include "channel/CodeToChild.h"
#include "channel/CodeToParent.h"
#include "channel/PipeMessageSource.h"
#include "util/StreamUtils.h"

namespace corvane {

// The streams a channel works on, owned by whoever opened them: the child's
// output (read), its input (written), and the thread id of a header read
// whose body is not yet (guarded by the input lock).
struct ChannelEnds {
    FILE_PTR& in;
    FILE_PTR& out;
    int64_t& pending_header;
};

// The locks that serialise the ends: `output` keeps frames whole, `input`
// serialises reads and the pending header and is always taken before
// `output`; waiters for their part of the input sleep on `message_check`.
struct ChannelLocks {
    std::mutex& output;
    std::mutex& input;
    std::condition_variable& message_check;
};

// What starts every frame to the child.
struct FrameHeader {
    CodeToChild code;
    // Written after the code unless empty.
    const std::string& quad_char;
    int64_t thread_id;
    // The thread id the caller asked for (0: the calling thread), for the log.
    int64_t requested_thread_id;
    int64_t session_id;
    int64_t file_id;
    // The host passes session and file ids; they are logged only then.
    bool has_environment_ids;

    // Idle traffic is periodic; only its lock statements reach the log.
    bool quiet() const { return code == CodeToChild::do_idle; }
};

// The protocol with the child over one pair of streams: frames out, the
// separator, the response loop that lets each waiting thread read its own
// part of the child's output, and the broken-channel state. Callbacks are
// served by whoever waits (`ServeCallback`), so the channel knows nothing of
// host objects.
//
// Leaf locks of its own guard the broken state and the set of threads with
// an exchange in progress; neither is held while another lock is taken.
class ChildChannel {
public:
    // Serves one callback whose code has been read, for the waiting thread.
    using ServeCallback = std::function<void(CodeToParent code, int64_t thread_id)>;

    // Bytes of a stray message collected for the log after a bad separator.
    static constexpr size_t max_separator_diagnostic_bytes = 4096;

    ChildChannel(ChannelEnds ends, ChannelLocks locks) : ends(ends), locks(locks) {}
    ChildChannel(const ChildChannel&) = delete;
    ChildChannel& operator=(const ChildChannel&) = delete;

    // --- Writing (ChannelWriting.cpp) ---------------------------------------
    // Writes one whole frame: the header, the body the source writes, the
    // separator. Throws, without writing, once the channel is broken, and
    // breaks it when a frame cannot be written whole.
    void send_frame(const FrameHeader& header, const PipeMessageSource& body) const;

    // --- Reading (ChannelReading.cpp) ---------------------------------------
    // Sends the frame for a thread that expects an answer and serves the
    // child's callbacks for that thread until its final answer, returned.
    // A thread serving a callback may start another exchange (a nested one,
    // under an id of its own): it reads under the input lock it already
    // holds, and frames for the exchange it interrupted are a fault until the
    // nested one has ended.
    int32_t exchange(const FrameHeader& header, const PipeMessageSource& body, const ServeCallback& serve);
    // Reads the separator that ends a part of the child's message; throws
    // when it is not 0xFF.
    void consume_separator() const;
    // Runs one read of the child's output; a read that fails leaves the
    // reader inside a message it cannot finish, so it breaks the channel.
    template <class Read>
    auto read(Read read_once) const -> decltype(read_once()) {
        try {
            return read_once();
        } catch (const std::exception& e) {
            mark_broken(e.what());
            throw;
        }
    }
    // The thread id of a header read but not yet consumed; 0 when none.
    int64_t pending_header() const;
    // How many exchanges of any channel the calling thread is in: 0 outside
    // one, 1 in an exchange, more while nested ones run.
    static int exchanges_on_current_thread();
    // The id of an exchange nested `level` deep (1 to 31) on a thread: the
    // thread's id with the level in bits 56 to 60. Thread ids leave those
    // bits clear, so it differs from every thread's own id and from the other
    // levels'; ordinary exchanges keep the thread's id.
    static int64_t nested_exchange_id(int64_t thread_id, int level) {
        return thread_id | (static_cast<int64_t>(level & 0x1F) << 56);
    }
    static bool is_nested_exchange_id(int64_t id) { return ((id >> 56) & 0x1F) != 0; }

    // --- State (ChildChannel.cpp) ---------------------------------------------
    // Broken once the child's output has ended, a message cannot be placed,
    // or the stream is out of step; every exchange then ends with an error
    // and nothing more is sent. The first reason is kept.
    bool is_broken() const;
    void mark_broken(const std::string& reason) const;
    std::string broken_message() const;
    void throw_if_broken() const;
    // Wakes every thread asleep in the response loop, e.g. to learn that the
    // channel broke; `if_free` skips it when the input lock is taken (its
    // holder is reading and wakes the others when that read ends).
    void wake_waiters(bool if_free = false) const;
    // Waits until no thread has an exchange in progress; false on time-out.
    bool wait_until_idle(std::chrono::milliseconds limit);
    // For streams of a new child: in step and not broken.
    void reset();

private:
    // A thread is listed before its frame is sent, so a header for it is
    // recognised even when the child answers before the sender waits.
    void register_exchange(int64_t thread_id);
    void unregister_exchange(int64_t thread_id);
    // An exchange interrupted by a nested one expects no frame until it resumes.
    void suspend_exchange(int64_t thread_id, bool suspended);
    // Empty when a frame for the thread may come; otherwise why it may not.
    std::string refusal_of_frame_for(int64_t thread_id) const;
    int32_t await_reply(int64_t thread_id, const ServeCallback& serve);

    struct ExchangeEntry {
        int in_progress = 0;
        int suspended = 0;
    };

    ChannelEnds ends;
    ChannelLocks locks;

    mutable std::mutex state_lock;
    mutable bool broken = false;
    mutable std::string broken_reason;

    mutable std::mutex registry_lock;
    std::unordered_map<int64_t, ExchangeEntry> exchanges;
    std::condition_variable exchange_ended;
};

}  // namespace corvane
