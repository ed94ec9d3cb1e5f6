#include "util/lin/GrowingBytes.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>
#include <utility>

namespace corvane {

namespace {

size_t whole_pages(size_t bytes) {
    static const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    return (bytes + page - 1) / page * page;
}

// A large value read into fresh pages pays a page fault for every 4 KiB,
// which costs more than the pipe's own copy. So the mapping of the last
// large value is kept for the next one. Its first `kept_resident` bytes stay
// as they are; the pages beyond are offered back to the kernel (MADV_FREE):
// they stay in place, and are re-used without a fault, unless the system
// needs the memory first. Writing into offered pages costs more than into
// kept ones, and so does the offer, so a value of a few tens of megabytes
// (a long text) is read at the pipe's pace, while a plug-in never pins more
// than that inside its host. One mapping is kept, the largest, and none
// beyond `kept_at_most`.
class SpareMapping {
public:
    static constexpr size_t kept_at_most = 256 * 1024 * 1024;
    static constexpr size_t kept_resident = 32 * 1024 * 1024;

    ~SpareMapping() {
        if (start_ != nullptr) munmap(start_, capacity_);
    }

    // The kept mapping, or {nullptr, 0}. It holds an earlier value's bytes.
    std::pair<uint8_t*, size_t> take() {
        const std::lock_guard<std::mutex> lock(mutex_);
        return {std::exchange(start_, nullptr), std::exchange(capacity_, 0)};
    }

    // Keeps the mapping, or unmaps whichever of it and the kept one is not kept.
    void give(uint8_t* start, size_t capacity) noexcept {
        // Offered back before it is published: a taker may write at once.
        const size_t resident = std::min(capacity, kept_resident);
        if (capacity <= kept_at_most &&
            (capacity == resident || madvise(start + resident, capacity - resident, MADV_FREE) == 0)) {
            const std::lock_guard<std::mutex> lock(mutex_);
            if (capacity >= capacity_) {
                std::swap(start, start_);
                std::swap(capacity, capacity_);
            }
        }
        if (start != nullptr) munmap(start, capacity);
    }

private:
    std::mutex mutex_;
    uint8_t* start_ = nullptr;
    size_t capacity_ = 0;
};

SpareMapping spare_mapping;

}  // namespace

GrowingBytes::~GrowingBytes() { release_mapping(); }

GrowingBytes::GrowingBytes(GrowingBytes&& other) noexcept
    : small_(std::move(other.small_)),
      mapped_(std::exchange(other.mapped_, nullptr)),
      mapped_capacity_(std::exchange(other.mapped_capacity_, 0)),
      size_(std::exchange(other.size_, 0)) {}

GrowingBytes& GrowingBytes::operator=(GrowingBytes&& other) noexcept {
    if (this != &other) {
        release_mapping();
        small_ = std::move(other.small_);
        mapped_ = std::exchange(other.mapped_, nullptr);
        mapped_capacity_ = std::exchange(other.mapped_capacity_, 0);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

void GrowingBytes::release_mapping() noexcept {
    if (mapped_ != nullptr) spare_mapping.give(mapped_, mapped_capacity_);
    mapped_ = nullptr;
    mapped_capacity_ = 0;
}

uint8_t* GrowingBytes::extend(size_t count) {
    const size_t old_size = size_;
    if (count > SIZE_MAX - old_size) throw std::bad_alloc();
    const size_t new_size = old_size + count;
    if (mapped_ == nullptr && new_size < mapped_from) {
        small_.resize(new_size);
        size_ = new_size;
        return small_.data() + old_size;
    }
    const size_t capacity = whole_pages(new_size);
    if (mapped_ == nullptr) {
        const auto [spare, spare_capacity] = spare_mapping.take();
        if (spare != nullptr) {
            mapped_ = spare;
            mapped_capacity_ = spare_capacity;
        } else {
            void* mapping = mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (mapping == MAP_FAILED) throw std::bad_alloc();
            mapped_ = static_cast<uint8_t*>(mapping);
            mapped_capacity_ = capacity;
        }
        if (old_size > 0) std::memcpy(mapped_, small_.data(), old_size);
        std::vector<uint8_t>().swap(small_);
    }
    if (capacity > mapped_capacity_) {
        void* moved = mremap(mapped_, mapped_capacity_, capacity, MREMAP_MAYMOVE);
        if (moved == MAP_FAILED) throw std::bad_alloc();
        mapped_ = static_cast<uint8_t*>(moved);
        mapped_capacity_ = capacity;
    }
    size_ = new_size;
    return mapped_ + old_size;
}

const uint8_t* GrowingBytes::data() const {
    if (size_ == 0) return nullptr;
    return mapped_ != nullptr ? mapped_ : small_.data();
}

}  // namespace corvane
