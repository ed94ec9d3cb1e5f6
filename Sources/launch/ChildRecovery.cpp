// Recovery from faults of the child: a child that has ended, or that broke the
// channel, is replaced by a new one before the next call is relayed. The call
// that met the fault has answered -1 already; the next one is served by the
// new child. Restarts are bounded, and a new child must announce the
// functions the host already has.
#include <fmt/format.h>
#include <signal.h>

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "BridgeState.h"
#include "PipeParent.h"
#include "signals/SignalHandlers.h"
#include "exception/TobrinException.h"
#include "util/lin/ThreadUtils.h"

namespace corvane {

namespace {

// How long a child whose channel broke is given to end by itself, so that
// its exit status, not the end of its output, is named as the cause.
constexpr std::chrono::milliseconds dying_child_wait{250};

int64_t milliseconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        if (!text.empty()) text += "; ";
        text += line;
    }
    return text;
}

}  // namespace

std::optional<std::string> PipeParent::child_fault() {
    const std::shared_ptr<ChildProcess> child = child_handle();
    const bool broken = is_channel_broken();
    // How the child ended says more than the broken channel it left behind;
    // a child on its way out closes its pipes a moment before it has ended.
    if (child->holds_process() && (broken ? child->wait_for_end(dying_child_wait) : child->has_ended())) {
        const std::optional<ProcessEnding> ending = child->try_reap();
        return fmt::format("the child process {:d} {}", child->pid(),
                           ending ? ending->describe() : std::string("ended"));
    }
    if (broken) return channel.broken_message();
    if (recovery.replacement_due.load()) return "no child process is running after: " + recovery.last_fault;
    return std::nullopt;
}

bool PipeParent::ensure_child_ready() noexcept {
    try {
        if (recovery.down.load()) return false;
        // The common case costs a flag and one poll of the process descriptor.
        const std::shared_ptr<ChildProcess> child = child_handle();
        if (!recovery.replacement_due.load() && !is_channel_broken() && !(child->holds_process() && child->has_ended()))
            return true;

        std::lock_guard<std::mutex> restarting(recovery.restart_lock);
        // Another thread may have started a new child meanwhile.
        const std::optional<std::string> cause = child_fault();
        if (!cause) return true;
        if (recovery.down.load() || g_has_begun_shutdown || host_termination_requested()) return false;
        return restart_child(*cause);
    } catch (const std::exception& e) {
        LogManager::quietly(Logger::SEVERE, "Unable to restart the plug-in child process: {}", e.what());
    } catch (...) {
        LogManager::quietly(Logger::SEVERE, "Unable to restart the plug-in child process: {}", "an unknown error");
    }
    return false;
}

void PipeParent::stay_down(const std::string& statement) {
    // Said once: every later call fails at once without a word of its own here.
    if (!recovery.down.exchange(true)) LogManager::quietly(Logger::SEVERE, "{}", statement);
}

bool PipeParent::restart_child(const std::string& cause) {
    const auto now = RestartBudget::Clock::now();
    const size_t window_minutes =
        static_cast<size_t>(std::chrono::duration_cast<std::chrono::minutes>(recovery.restart_budget.get_window()).count());
    if (!recovery.restart_budget.try_take(now)) {
        stay_down(fmt::format("The plug-in child process was restarted {:d} times within {:d} minutes and failed "
                              "again; the plug-in stays down until it is loaded again. Last cause: {}",
                              recovery.restart_budget.used(now), window_minutes, cause));
        retire_child(cause);
        return false;
    }
    LogManager::quietly(Logger::WARNING, "Restarting the plug-in child process ({:d} of {:d} within {:d} minutes): {}",
                        recovery.restart_budget.used(now), recovery.restart_budget.get_limit(), window_minutes, cause);

    const auto started = std::chrono::steady_clock::now();
    if (!retire_child(cause)) return false;
    if (!start_replacement_child()) return false;
    LogManager::quietly(Logger::WARNING, "The plug-in child process was restarted as process {:d} in {:d} ms",
                        child_process_id, milliseconds_since(started));
    return true;
}

bool PipeParent::retire_child(const std::string& cause) {
    // Nothing more goes to the old child, and it goes: a reader blocked on its
    // output then sees the end, and every waiting thread wakes to fail.
    channel.mark_broken(cause);
    const std::shared_ptr<ChildProcess> old_child = child_handle();
    old_child->kill_and_reap();
    // A child that ended by itself later than the wait for it allowed: how it
    // ended is the real cause, so the log names it beside the channel's fault.
    const std::optional<ProcessEnding> ending = old_child->ending();
    if (ending && !(ending->kind() == ProcessEnding::Kind::signalled && ending->value() == SIGKILL) &&
        cause.find(ending->describe()) == std::string::npos)
        LogManager::quietly(Logger::WARNING, "The old child process {:d} {}", old_child->pid(), ending->describe());
    channel.wake_waiters();
    if (!channel.wait_until_idle(settings.retire_wait)) {
        LogManager::quietly(Logger::SEVERE,
                            "Calls of the old child process did not end within {:d} ms; the child is not restarted now",
                            settings.retire_wait.count());
        return false;
    }

    // The relay reads what the old child left on its standard error first.
    terminate_logging_thread();
    {
        std::lock_guard<std::mutex> input(g_input_lock);
        std::lock_guard<std::mutex> output(g_output_lock);
        close_pipes();
    }
    delete_own_pid_record();
    // The host objects held for the old child's tokens are of no use to a new one.
    clear_fm_type_refs();
    channel.reset();
    {
        std::lock_guard<std::mutex> lock(child_lock);
        child_process_id = 0;
    }
    recovery.last_fault = cause;
    recovery.replacement_due = true;
    return true;
}

bool PipeParent::start_replacement_child() {
    launch_child();
    recovery.replacement_due = false;
    if (!is_alive()) {
        LogManager::quietly(Logger::SEVERE, "The new plug-in child process did not start");
        retire_child("the new child process did not start");
        return false;
    }
    // The permanent log stays: the new child's statements follow the old
    // one's, and the evidence of the fault stays with them.
    if (!log_file_path.empty()) start_logging_thread();

    recovery.registrations.begin_check();
    int32_t result = -1;
    try {
        result = send_init_command(recovery.init_version_string);
    } catch (const std::exception& e) {
        recovery.registrations.finish_check();
        LogManager::quietly(Logger::SEVERE, "The new plug-in child process failed its initialisation: {}", e.what());
        retire_child(fmt::format("the new child process failed its initialisation: {}", e.what()));
        return false;
    }
    const std::vector<std::string> differences = recovery.registrations.finish_check();
    if (!differences.empty()) {
        stay_down(fmt::format("The new plug-in child process announced functions other than the host has, so the "
                              "plug-in stays down until it is loaded again: {}",
                              joined(differences)));
        retire_child("its functions differ from the host's");
        return false;
    }
    if (result < 0) {
        LogManager::quietly(Logger::SEVERE, "The new plug-in child process refused its initialisation ({:d})", result);
        retire_child(fmt::format("the new child process answered its initialisation with {:d}", result));
        return false;
    }
    return true;
}

}  // namespace corvane
