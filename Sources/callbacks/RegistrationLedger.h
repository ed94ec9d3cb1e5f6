#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace corvane {

// What the host was told about one plug-in function or script step: the
// parts that decide how the host calls it. The prototype, the description and
// the time-out are left out: they change what the host shows, not the call.
struct HostRegistration {
    bool script_step = false;
    std::string name;
    int32_t min_args = 0;
    int32_t max_args = 0;
    int32_t flags = 0;
    // The step's definition (its parameters); empty for functions.
    std::string definition;

    bool operator==(const HostRegistration& other) const {
        return script_step == other.script_step && name == other.name && min_args == other.min_args &&
               max_args == other.max_args && flags == other.flags && definition == other.definition;
    }
    bool operator!=(const HostRegistration& other) const { return !(*this == other); }
};

// The registrations the host holds for the bridge, and, while a restarted
// child announces its functions again, the check of each announcement
// against them: a child that announces what the host already has needs no
// new registration; one that announces something else cannot serve the
// host's calls. Any thread may use it.
class RegistrationLedger {
public:
    enum class Verdict { register_with_host, already_registered, differs };

    // The host holds this registration now.
    void registered(int16_t id, const HostRegistration& registration);
    // The host no longer holds it.
    void withdrawn(int16_t id, bool script_step);

    // From now on announcements are checked against what the host holds.
    void begin_check();
    bool is_checking() const;
    // register_with_host unless a check is running; during one,
    // already_registered for an announcement that matches, differs (noted
    // for finish_check) for any other.
    Verdict check(int16_t id, const HostRegistration& announced);
    // Ends the check: one line per function that differs, was announced
    // anew, or was not announced again; empty when everything matched.
    std::vector<std::string> finish_check();

private:
    static std::string describe(int16_t id, const HostRegistration& registration);

    mutable std::mutex lock;
    std::map<int16_t, HostRegistration> held;
    bool checking = false;
    std::map<int16_t, HostRegistration> not_yet_announced;
    std::vector<std::string> differences;
};

}  // namespace corvane
