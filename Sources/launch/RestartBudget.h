#pragma once

#include <chrono>
#include <cstddef>
#include <deque>

namespace corvane {

// How often the child may be started again: at most `limit` restarts within
// any `window`, as language clients bound the restarts of their servers. A
// child that keeps failing would otherwise be restarted for ever. Not
// thread-safe; the caller serialises restarts.
class RestartBudget {
public:
    using Clock = std::chrono::steady_clock;

    RestartBudget(size_t limit, Clock::duration window) : limit(limit), window(window) {}

    // Takes one restart at `now`; false when the window is used up.
    bool try_take(Clock::time_point now) {
        forget_before(now - window);
        if (restarts.size() >= limit) return false;
        restarts.push_back(now);
        return true;
    }

    // Restarts taken within the window that ends at `now`.
    size_t used(Clock::time_point now) {
        forget_before(now - window);
        return restarts.size();
    }

    size_t get_limit() const { return limit; }
    Clock::duration get_window() const { return window; }

private:
    void forget_before(Clock::time_point start) {
        while (!restarts.empty() && restarts.front() <= start) restarts.pop_front();
    }

    size_t limit;
    Clock::duration window;
    std::deque<Clock::time_point> restarts;
};

}  // namespace corvane
