#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace corvane {

// Bytes that arrive a piece at a time, for values that may be megabytes
// long. Small values live on the heap; from `mapped_from` bytes on they move
// to an anonymous mapping of their own, which grows in place (mremap). A
// large value thus costs no copies while it grows, and no freed blocks that
// the heap of the host process would keep resident. When freed, the mapping
// is kept for the next large value, with its pages offered back to the
// system, which takes them when it needs memory.
class GrowingBytes {
public:
    static constexpr size_t mapped_from = 1024 * 1024;

    GrowingBytes() = default;
    ~GrowingBytes();
    GrowingBytes(GrowingBytes&& other) noexcept;
    GrowingBytes& operator=(GrowingBytes&& other) noexcept;
    GrowingBytes(const GrowingBytes&) = delete;
    GrowingBytes& operator=(const GrowingBytes&) = delete;

    // Longer by `count` bytes, which the caller is to fill: they may hold an
    // earlier value's bytes. Returns where they start. Throws std::bad_alloc
    // when the memory cannot be had; the bytes held stay.
    uint8_t* extend(size_t count);

    // nullptr when empty.
    const uint8_t* data() const;
    uint8_t* data() { return const_cast<uint8_t*>(static_cast<const GrowingBytes&>(*this).data()); }
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }

private:
    void release_mapping() noexcept;

    std::vector<uint8_t> small_;
    uint8_t* mapped_ = nullptr;
    size_t mapped_capacity_ = 0;
    size_t size_ = 0;
};

}  // namespace corvane
