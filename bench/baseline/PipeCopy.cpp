/*
 * Measures a bare pipe copy that serves as a floor for the bulk figures. The constructor fills the
 * source buffer with a fixed byte pattern and sizes the destination to match. Each run makes a new
 * close-on-exec pipe, starts a writer thread that pushes the source in chunks, and reads on the
 * calling thread until the destination is full or the pipe ends. The writer's exception is kept
 * and rethrown only after the join, and the two ends are closed in an order that keeps neither
 * side blocked for ever.
 */
#include "PipeCopy.h"

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <thread>

#include "BareParent.h"

namespace bench {

// A chunk of 0 becomes 1, so the writer loop always advances.
PipeCopy::PipeCopy(size_t bytes, size_t chunk) : chunk(std::max<size_t>(1, chunk)), from(bytes), to(bytes) {
    // The same formula as pattern_byte in the driver; for example byte 65536 is (65536 * 131 + 1)
    // mod 256 = 1.
    for (size_t i = 0; i < from.size(); ++i) from[i] = static_cast<uint8_t>(i * 131 + (i >> 16));
}

std::chrono::nanoseconds PipeCopy::run() {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error(fmt::format("pipe failed: {}", std::strerror(errno)));
    Fd read_end(ends[0]);
    Fd write_end(ends[1]);
    // As wide as the bridge makes its pipes, so the floor is the same pipe.
    (void)fcntl(write_end.get(), F_SETPIPE_SZ, 1024 * 1024);
    // Cleared before the clock starts, so a stale earlier copy cannot pass for this one.
    std::fill(to.begin(), to.end(), uint8_t{0});

    // The clock starts before the writer thread is created, so the thread's start-up is part of
    // the figure.
    const auto start = std::chrono::steady_clock::now();
    std::exception_ptr write_failure;
    std::thread writer([&] {
        try {
            for (size_t done = 0; done < from.size();) {
                const size_t piece = std::min(chunk, from.size() - done);
                const ssize_t written = ::write(write_end.get(), from.data() + done, piece);
                if (written < 0 && errno == EINTR) continue;
                // A write of zero bytes also ends the loop, since retrying it would never advance
                // done.
                if (written <= 0) throw std::runtime_error(fmt::format("pipe write failed: {}", std::strerror(errno)));
                done += static_cast<size_t>(written);
            }
        } catch (...) {
            write_failure = std::current_exception();
        }
        // The reader sees the end instead of waiting for bytes that never come.
        write_end.reset();
    });
    size_t done = 0;
    while (done < to.size()) {
        const ssize_t got = ::read(read_end.get(), to.data() + done, to.size() - done);
        if (got < 0 && errno == EINTR) continue;
        // 0 means the writer closed its end early; the short count is reported only after the
        // join.
        if (got <= 0) break;
        done += static_cast<size_t>(got);
    }
    const auto elapsed = std::chrono::steady_clock::now() - start;
    read_end.reset();  // a writer still blocked gets EPIPE (or SIGPIPE) instead of hanging
    writer.join();
    // A write failure is rethrown before the short-read check, since it is the cause of the short
    // read.
    if (write_failure) std::rethrow_exception(write_failure);
    if (done != to.size())
        throw std::runtime_error(fmt::format("the pipe copy read {} of {} bytes", done, to.size()));
    return std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed);
}

}  // namespace bench
