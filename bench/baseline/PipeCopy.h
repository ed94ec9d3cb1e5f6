#pragma once

// The floor of the bulk figures: a fixed number of bytes moved through one
// pipe (as wide as the bridge makes its pipes), a writer thread writing them in chunks and the reading thread reading
// them into a buffer of their size, without framing or anything else of ours.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace bench {

class PipeCopy {
public:
    static constexpr size_t default_chunk = 1024 * 1024;

    // Both buffers are made and touched here, so that each copy moves bytes only.
    explicit PipeCopy(size_t bytes, size_t chunk = default_chunk);

    // One copy through a new pipe, timed from the writer's start until the
    // last byte is read; throws std::runtime_error when the pipe fails.
    std::chrono::nanoseconds run();

    const std::vector<uint8_t>& source() const { return from; }
    const std::vector<uint8_t>& destination() const { return to; }

private:
    size_t chunk;
    std::vector<uint8_t> from;
    std::vector<uint8_t> to;
};

}  // namespace bench
