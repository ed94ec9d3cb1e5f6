// Shutdown of the bridge object: the plug-in's functions leave the host, the
// child is asked to end and ended, dead hosts' PID records are cleaned, the
// log relay stops and the pipes close. Nothing here may throw out of the
// destructor or wait without bound.

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <exception>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "BridgeState.h"
#include "PipeParent.h"
#include "exception/TobrinException.h"
#include "util/lin/FileUtils.h"
#include "util/lin/PosixUtils.h"
#include "util/lin/ThreadUtils.h"

namespace corvane {

namespace {

int64_t milliseconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

PipeParent::~PipeParent() {
    const auto started = std::chrono::steady_clock::now();
    try {
        LogManager::quietly(Logger::INFO, "Shutting down {}", plugin_name);
        LogManager::quietly(Logger::INFO, "Unloading plug-in from environment variable");
        clear_fm_type_refs();
        unregister_all_functions();
        const bool initialised = is_init();
        if (initialised) shut_down_child();
        delete_orphaned_pid_records();
        LogManager::quietly(Logger::INFO, "Terminating logging thread...");
        terminate_logging_thread();
        delete_startup_log();
        const int64_t elapsed = milliseconds_since(started);
        LogManager::quietly(Logger::INFO, "Closing pipes");
        close_pipes();
        if (!initialised) reap_child_of_failed_init();
        delete_own_pid_record();
        LogManager::quietly(Logger::INFO, "Shutdown of {} complete in {:d} ms", plugin_name, elapsed);
    } catch (const tobrin_exception& e) {
        LogManager::quietly(Logger::SEVERE, "An error occurred during shutdown: {}", e.what());
        kill_child();
    } catch (const std::exception& e) {
        LogManager::quietly(Logger::SEVERE, "An unexpected error occurred during shutdown: {}", e.what());
        kill_child();
    } catch (...) {
        LogManager::quietly(Logger::SEVERE, "An unexpected error occurred during shutdown: {}", "an unknown error");
        kill_child();
    }
    release_remaining_resources();
}

void PipeParent::unregister_all_functions() {
    LogManager::quietly(Logger::INFO, "Started unregistering plug-in functions natively");
    const fmx::QuadChar plugin_id(quad_char.c_str());
    std::vector<PluginFunction> functions;
    {
        std::lock_guard<std::mutex> records(plugin_functions_lock);
        for (const auto& entry : plugin_functions) functions.push_back(entry.second);
    }
    for (const PluginFunction& function : functions) {
        if (function.is_script_step()) {
            LogManager::quietly(Logger::INFO, "Unregistering plug-in script step {}", function.get_name());
            fmx::ExprEnv::UnRegisterScriptStep(plugin_id, function.get_id());
        } else {
            fmx::ExprEnv::UnRegisterExternalFunction(plugin_id, function.get_id());
        }
    }
}

void PipeParent::shut_down_child() {
    LogManager::quietly(Logger::INFO, "Starting shutdown of JVM child process");
    const int64_t thread_id = ThreadUtils::get_current_thread_id_as_int();
    const FMX_Boolean unsafe_calls = init_params.unsafe_calls;
    std::future<void> exchange = std::async(std::launch::async, [this, thread_id, unsafe_calls] {
        const auto started = std::chrono::steady_clock::now();
        const fmx::ExprEnvUniquePtr environment;
        const int32_t result = send_cmd(
            CodeToChild::shutdown, quad_char,
            [unsafe_calls](FILE_PTR out) { StreamUtils::putc(static_cast<int8_t>(unsafe_calls), out); }, true,
            thread_id, 0, 0, *environment);
        LogManager::info("Finished shutdown of JVM child process in {:d} ms with result of {:d}",
                         milliseconds_since(started), result);
    });

    try {
        if (exchange.wait_for(shutdown_answer_wait) == std::future_status::ready) {
            try {
                exchange.get();
                LogManager::quietly(Logger::WARNING, "JVM shutdown succeeded");
            } catch (const std::exception& e) {
                // The exchange ended in time, but without the child's answer.
                LogManager::quietly(Logger::WARNING, "JVM shutdown failed: {}", e.what());
            }
            if (debug_mode) {
                LogManager::quietly(Logger::INFO, "Plug-in is in debug mode, so explicitly terminating child process");
                child_handle()->kill_and_reap();
            }
        } else {
            LogManager::quietly(Logger::WARNING, "JVM shutdown failed due to timeout");
            abandon_unanswered_shutdown();
        }
        // Through the process descriptor: a child that ended and was reaped
        // meanwhile is not signalled, and neither is whoever has its id now.
        child_handle()->terminate_and_reap(ProcessUtils::termination_grace_period);
        child_process_id = 0;
    } catch (...) {
        // Only the child's end releases an exchange blocked on its output.
        kill_child();
        if (exchange.valid()) exchange.wait();
        throw;
    }
    // The child is gone, so its output has ended and the exchange with it.
    if (exchange.valid()) exchange.wait();
}

void PipeParent::abandon_unanswered_shutdown() {
    // Nothing more may be sent, and any thread asleep in the response loop
    // must learn it. A thread that holds the input lock is reading, and it
    // wakes the others when its read ends with the child.
    mark_channel_broken("the child process did not answer the shutdown message in time");
    channel.wake_waiters(/*if_free=*/true);
    // The child sees the end of its input first. The read side stays open
    // until the exchange has ended: it may be blocked reading it right now.
    close_write_pipe_if_idle();
}

void PipeParent::close_write_pipe_if_idle() {
    // A frame being written holds the output lock, and a frame started later
    // finds the stream gone, so with the lock held the stream is free to
    // close. A writer blocked on a child that does not read keeps it: the
    // stream is then closed with the others once the child is gone.
    std::unique_lock<std::mutex> output(g_output_lock, std::try_to_lock);
    if (output.owns_lock()) close_write_pipe();
}

void PipeParent::reap_child_of_failed_init() {
    // The child of an initialisation that did not complete is not sent
    // SIGTERM: it ends when it sees its pipes closed, which they are now.
    // It is reaped; one that stays is killed after the grace period.
    if (child_process_id <= 0) return;
    LogManager::quietly(Logger::INFO, "Waiting for child process {:d} of an incomplete initialisation to end",
                        child_process_id);
    child_handle()->reap_within(ProcessUtils::termination_grace_period);
    child_process_id = 0;
}

std::shared_ptr<ChildProcess> PipeParent::child_handle() {
    std::lock_guard<std::mutex> lock(child_lock);
    if (!child_process || child_process->pid() != child_process_id)
        child_process = ChildProcess::adopt_if_ours(child_process_id);
    return child_process;
}

void PipeParent::set_child_process(std::shared_ptr<ChildProcess> child) {
    std::lock_guard<std::mutex> lock(child_lock);
    child_process = std::move(child);
}

void PipeParent::delete_own_pid_record() noexcept {
    if (pid_file_path.empty()) return;
    try {
        if (!child_handle()->has_ended()) return;
        if (std::remove(pid_file_path.c_str()) != 0 && errno != ENOENT)
            LogManager::quietly(Logger::WARNING, "Unable to remove the PID record {}: {}", pid_file_path,
                                PosixUtils::str_error(errno));
        // The host's folder goes with its last record; the folder of the
        // code is shared with other hosts and stays.
        const std::string folder = pid_file_path.substr(0, pid_file_path.rfind('/'));
        rmdir(folder.c_str());
        pid_file_path.clear();
    } catch (...) {
    }
}

void PipeParent::delete_orphaned_pid_records() {
    if (const std::optional<std::string> root = orphan_pid_root()) walk_orphaned_pid_records(*root);
}

std::optional<std::string> PipeParent::orphan_pid_root() const {
    const std::string folder = settings.orphan_pid_folder;
    LogManager::quietly(Logger::CONFIG, "Parent PID folder {}", folder);
    if (!FileUtils::file_exists(folder)) return std::nullopt;
    LogManager::quietly(Logger::CONFIG, "Deleting orphaned PIDs from parent folder {}", folder);
    return folder;
}

void PipeParent::walk_orphaned_pid_records(const std::string& root) {
    try {
        ProcessUtils::delete_orphaned_pids(root);
    } catch (const std::invalid_argument&) {
        LogManager::quietly(Logger::WARNING, "Unable to finish deleting orphaned PIDs from {}", root);
    }
}

void PipeParent::kill_child() noexcept {
    try {
        child_handle()->kill_and_reap();
        child_process_id = 0;
    } catch (...) {
        LogManager::quietly(Logger::SEVERE, "Unable to kill child process {:d}", child_process_id);
    }
}

void PipeParent::release_remaining_resources() noexcept {
    // After a failure part way, the relay and the pipes are still ours; the
    // child has been killed, so the relay's stream has ended.
    try {
        terminate_logging_thread();
    } catch (const std::exception& e) {
        LogManager::quietly(Logger::SEVERE, "Unable to stop the logging thread: {}", e.what());
    } catch (...) {
        LogManager::quietly(Logger::SEVERE, "Unable to stop the logging thread: {}", "an unknown error");
    }
    close_pipes();
}

}  // namespace corvane
