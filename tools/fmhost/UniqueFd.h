// Owns one file descriptor.
#pragma once

#include <unistd.h>

#include <utility>

namespace fmhost {

class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) noexcept : fd_(fd) {}
    ~UniqueFd() { reset(); }
    // Moving leaves the source at -1, so its destructor closes nothing and each descriptor has one
    // owner.
    UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) {
            // Closes the descriptor held so far before taking the other's; the self-check keeps a
            // self-move from closing the one it would keep.
            reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int get() const noexcept { return fd_; }
    explicit operator bool() const noexcept { return fd_ >= 0; }
    void reset() noexcept {
        // Setting fd_ to -1 before close means a second reset or the destructor never closes the
        // same number twice.
        if (fd_ >= 0) ::close(std::exchange(fd_, -1));
    }

private:
    int fd_ = -1;
};

}  // namespace fmhost
