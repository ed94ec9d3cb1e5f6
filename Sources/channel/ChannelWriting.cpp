/*
 * Writes one frame to the child under the output lock: the thread id, the session and file ids,
 * the code, an optional quad char as UTF-16, the caller's body and a 0xFF separator. The bytes
 * pass through a FrameWriter, which tracks whether any of them reached the pipe. A failure after
 * that point breaks the channel, while a failure before it leaves the channel usable.
 */
#include <fmt/format.h>

#include <cerrno>

#include "FMUtils.h"
#include "channel/ChildChannel.h"
#include "channel/FrameWriter.h"
#include "channel/SigpipeGuard.h"
#include "exception/TobrinException.h"
#include "util/LogManager.h"

namespace corvane {

void ChildChannel::send_frame(const FrameHeader& header, const PipeMessageSource& body) const {
    if (header.code == CodeToChild::shutdown) LogManager::debug("send_msg: shutdown");
    throw_if_broken();
    const bool quiet = header.quiet();
    if (!quiet) LogManager::debug("Writing thread ID: {:d}", header.thread_id);

    LogManager::debug("Acquiring output lock for thread: {:d}...", header.requested_thread_id);
    std::lock_guard<std::mutex> output(locks.output);
    LogManager::debug("Output lock acquired for thread: {:d}", header.requested_thread_id);
    // Checked again because another thread may have broken the channel while this one waited for
    // the lock.
    throw_if_broken();
    if (ends.out == nullptr) throw tobrin_exception("No channel to the plug-in child process is open");

    SigpipeGuard no_sigpipe;
    FrameWriter frame(ends.out);
    try {
        FILE_PTR out = frame.stream();
        StreamUtils::write_int64_bytes(header.thread_id, out);
        if (!quiet && header.has_environment_ids) {
            LogManager::debug("Writing session ID: {:d}", header.session_id);
            LogManager::debug("Writing file ID: {:d}", header.file_id);
        }
        // Both ids are written on every frame; has_environment_ids only decides whether they are
        // logged.
        StreamUtils::write_int64_bytes(header.session_id, out);
        StreamUtils::write_int64_bytes(header.file_id, out);
        if (!quiet) LogManager::debug("Writing CodeToChild: {:d}", static_cast<int32_t>(header.code));
        StreamUtils::write_int16_bytes(static_cast<int16_t>(header.code), out);
        if (!header.quad_char.empty()) {
            if (!quiet) LogManager::debug("Writing QuadChar: {}", header.quad_char);
            StreamUtils::write_unicode_bytes(utf8_to_utf16_string(header.quad_char), out);
        }
        if (!quiet) LogManager::debug("Writing custom message");
        if (body) body(out);
        if (!quiet) LogManager::debug("Writing separator");
        StreamUtils::putc(-1, out);
        StreamUtils::flush_file_ptr(out);
        // Write failures come out here: the writer records them, and finish throws after handing
        // over the last staged bytes.
        frame.finish();
    } catch (const std::exception& e) {
        if (frame.write_error() == EPIPE) no_sigpipe.note_broken_pipe();
        // A frame that failed before any of it left is simply not sent; once
        // part of it is out, the child can no longer find where the next one starts.
        if (frame.has_handed_over()) {
            // mark_broken keeps only the first reason, so a later failed frame does not replace
            // the original cause.
            mark_broken(fmt::format("a message to the child process was cut short: {}", e.what()));
            throw tobrin_exception(broken_message());
        }
        throw;
    }
    LogManager::debug("Unlocking output lock for thread: {:d}", header.requested_thread_id);
}

}  // namespace corvane
