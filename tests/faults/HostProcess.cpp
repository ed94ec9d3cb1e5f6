/*
 * Runs a child program with its standard input and output on pipes, so a test can write lines to
 * it, read its output line by line under a time-out, signal it and reap it. The constructor spawns
 * the child and keeps only the write end of its input and the read end of its output. read_line
 * keeps unread output in pending_ from one call to the next. wait and wait_for set reaped_, and
 * the destructor kills and reaps only a child that neither of them collected. process_gone and
 * wait_until_gone look up any pid through /proc, so they also work for processes that are not this
 * object's children.
 */
#include "HostProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fstream>
#include <stdexcept>
#include <thread>

// The child gets the test's own environment unchanged.
extern char** environ;

namespace fault_test {

using Clock = std::chrono::steady_clock;

HostProcess::HostProcess(const std::vector<std::string>& argv) {
    int in_pipe[2];
    int out_pipe[2];
    // With O_CLOEXEC the pipe ends close at exec in this child and in any later one, so no other
    // process holds the pipe open and hides end of file. The dup2 copies onto descriptors 0 and 1
    // do not carry the flag, so the child keeps those.
    if (pipe2(in_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    // If the second pipe fails, both ends of the first are closed before throwing.
    if (pipe2(out_pipe, O_CLOEXEC) != 0) {
        close(in_pipe[0]);
        close(in_pipe[1]);
        throw std::runtime_error("pipe failed");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's standard input becomes the read end of in_pipe and its standard output the write
    // end of out_pipe; standard error is left as it is.
    posix_spawn_file_actions_adddup2(&actions, in_pipe[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], STDOUT_FILENO);
    std::vector<char*> args;
    // posix_spawn takes char* const*, hence the const_cast. The pointers stay valid because argv
    // outlives the call, and the array must end with a null pointer.
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    // posix_spawn does no PATH search, so args[0] must be a path. It returns an error number
    // rather than setting errno.
    const int error = posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent closes the child's ends: otherwise reads on from_child_ would never see end of
    // file after the child exits, and the child would never see end of its input.
    close(in_pipe[0]);
    close(out_pipe[1]);
    to_child_ = in_pipe[1];
    from_child_ = out_pipe[0];
    // The constructor throws here, so the destructor never runs for this object; both kept ends
    // are closed first.
    if (error != 0) {
        close(to_child_);
        close(from_child_);
        throw std::runtime_error("cannot start " + argv[0]);
    }
}

// Input is closed first, so a child that is still reading sees end of input. A child no one waited
// for is then killed and reaped, and only after that is the output end closed.
HostProcess::~HostProcess() {
    if (to_child_ >= 0) close(to_child_);
    if (!reaped_) {
        ::kill(pid_, SIGKILL);
        wait();
    }
    if (from_child_ >= 0) close(from_child_);
}

// A single write; a short write counts as a failure.
void HostProcess::send_line(const std::string& line) {
    const std::string text = line + "\n";
    if (write(to_child_, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
        throw std::runtime_error("cannot write to the host process");
}

// Each pass first hands back a complete line from pending_, without its newline. For example,
// pending_ "a\nb" returns "a" and keeps "b". Otherwise the loop polls for the time still left and
// appends what arrives. A partial line still in pending_ at end of file is not returned.
std::optional<std::string> HostProcess::read_line(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        const auto end = pending_.find('\n');
        if (end != std::string::npos) {
            std::string line = pending_.substr(0, end);
            pending_.erase(0, end + 1);
            return line;
        }
        // The time left is recomputed on every pass, so retries after EINTR and extra chunks never
        // stretch the deadline.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return std::nullopt;
        pollfd readable{from_child_, POLLIN, 0};
        const int ready = poll(&readable, 1, static_cast<int>(left.count()));
        // An interrupted poll retries; 0 means the time ran out, and any other error also gives
        // nothing.
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return std::nullopt;
        char buffer[4096];
        const ssize_t got = read(from_child_, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        // A read of 0 bytes is end of file: the child closed its output or exited.
        if (got <= 0) return std::nullopt;
        pending_.append(buffer, static_cast<size_t>(got));
    }
}

void HostProcess::kill_with(int signal_number) { ::kill(pid_, signal_number); }

// SIGPIPE is ignored around the write, so writing to a process that no longer reads fails with
// EPIPE instead of ending the test; the previous disposition is then restored and the result is
// ignored.
void HostProcess::send_blank_line_if_alive() {
    const auto previous = std::signal(SIGPIPE, SIG_IGN);
    [[maybe_unused]] const ssize_t written = write(to_child_, "\n", 1);
    std::signal(SIGPIPE, previous);
}

// Setting -1 keeps the destructor from closing the descriptor a second time.
void HostProcess::close_input() {
    if (to_child_ >= 0) close(to_child_);
    to_child_ = -1;
}

int HostProcess::wait() {
    int status = 0;
    // Retries only while waitpid is interrupted by a signal.
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    reaped_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Polls waitpid with WNOHANG, sleeping 1, 2, 4 ms and so on up to a cap of 50 ms. A return of 0
// means the child still runs; errors other than EINTR give nothing.
std::optional<int> HostProcess::wait_for(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    auto pause = std::chrono::milliseconds(1);
    for (;;) {
        int status = 0;
        const pid_t ended = waitpid(pid_, &status, WNOHANG);
        if (ended == pid_) {
            reaped_ = true;
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        if (ended < 0 && errno != EINTR) return std::nullopt;
        if (Clock::now() >= deadline) return std::nullopt;
        // A child of ours gives no descriptor to wait on here: poll, backing off.
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::milliseconds(50));
    }
}

// A missing stat file counts as gone. The line reads "pid (name) S ...", so the state letter sits
// two characters after the last ')'. Searching from the end copes with a name that itself holds
// ')' or spaces. Z and X also count as gone, as does a line too short to hold a state.
bool process_gone(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string content;
    if (!std::getline(stat, content)) return true;
    // The state follows the parenthesised command name.
    const auto name_end = content.rfind(')');
    return name_end == std::string::npos || content.size() < name_end + 3 || content[name_end + 2] == 'Z' ||
           content[name_end + 2] == 'X';
}

bool wait_until_gone(pid_t pid, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    auto pause = std::chrono::milliseconds(1);
    // Checks before each sleep, so a process that is already gone returns true at once; the
    // deadline is tested only after a check that found it still running.
    while (!process_gone(pid)) {
        if (Clock::now() >= deadline) return false;
        // Nothing to wait on for a process that is not ours: poll, backing off.
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::milliseconds(50));
    }
    return true;
}

}  // namespace fault_test
