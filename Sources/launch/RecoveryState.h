#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>

#include "callbacks/RegistrationLedger.h"
#include "launch/RestartBudget.h"

namespace corvane {

// What the bridge keeps to replace a child that ended or broke the channel
// (launch/ChildRecovery.cpp): a new child is started as initialisation starts
// it, at most max_restarts times within restart_window; past that, or when a
// new child announces other functions than the host has, the plug-in stays
// down until it is loaded again.
struct RecoveryState {
    static constexpr size_t max_restarts = 5;
    static constexpr std::chrono::minutes restart_window{3};

    // Serialises restarts; guards last_fault.
    std::mutex restart_lock;
    // Set once the old child is gone and until a new one runs; last_fault says why.
    std::atomic<bool> replacement_due{false};
    std::string last_fault;
    RestartBudget restart_budget{max_restarts, restart_window};
    std::atomic<bool> down{false};
    // What the host holds of the child's functions and script steps.
    RegistrationLedger registrations;
    // The version text sent with init, sent again to a new child.
    std::string init_version_string;
};

}  // namespace corvane
