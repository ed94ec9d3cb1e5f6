/*
 * Tracks what the host currently holds under each id, so a restarted child's announcements can be
 * compared against it. registered and withdrawn keep held up to date; begin_check copies held into
 * not_yet_announced and clears differences, check then compares each announcement, and
 * finish_check ends the check and returns every difference plus each id that was never announced
 * again. All methods take the same mutex.
 */
#include "callbacks/RegistrationLedger.h"

#include <fmt/format.h>

namespace corvane {

std::string RegistrationLedger::describe(int16_t id, const HostRegistration& registration) {
    if (registration.script_step)
        return fmt::format("script step {:d} \"{}\" (flags {:d})", id, registration.name, registration.flags);
    return fmt::format("function {:d} \"{}\" ({:d} to {:d} arguments, flags {:d})", id, registration.name,
                       registration.min_args, registration.max_args, registration.flags);
}

void RegistrationLedger::registered(int16_t id, const HostRegistration& registration) {
    std::lock_guard<std::mutex> guard(lock);
    held[id] = registration;
}

void RegistrationLedger::withdrawn(int16_t id, bool script_step) {
    std::lock_guard<std::mutex> guard(lock);
    const auto found = held.find(id);
    // The kind must match, so withdrawing function 3 leaves script step 3 held.
    if (found != held.end() && found->second.script_step == script_step) held.erase(found);
}

void RegistrationLedger::begin_check() {
    std::lock_guard<std::mutex> guard(lock);
    checking = true;
    not_yet_announced = held;
    differences.clear();
}

bool RegistrationLedger::is_checking() const {
    std::lock_guard<std::mutex> guard(lock);
    return checking;
}

// Example: with function 3 held, announcing 3 unchanged gives already_registered and removes it
// from not_yet_announced; announcing 4 gives differs as new, and needs_host_registration then
// skips it. Outside a check every id gives register_with_host.
RegistrationLedger::Verdict RegistrationLedger::check(int16_t id, const HostRegistration& announced) {
    std::lock_guard<std::mutex> guard(lock);
    if (!checking) return Verdict::register_with_host;
    const auto found = held.find(id);
    if (found == held.end()) {
        differences.push_back(fmt::format("{} is new", describe(id, announced)));
        return Verdict::differs;
    }
    not_yet_announced.erase(id);
    if (found->second != announced) {
        differences.push_back(
            fmt::format("{} was {}", describe(id, announced), describe(id, found->second)));
        return Verdict::differs;
    }
    return Verdict::already_registered;
}

std::vector<std::string> RegistrationLedger::finish_check() {
    std::lock_guard<std::mutex> guard(lock);
    checking = false;
    // The moved-from list is cleared below so it is left empty for the next check.
    std::vector<std::string> problems = std::move(differences);
    for (const auto& [id, registration] : not_yet_announced)
        problems.push_back(fmt::format("{} was not announced again", describe(id, registration)));
    not_yet_announced.clear();
    differences.clear();
    return problems;
}

}  // namespace corvane
