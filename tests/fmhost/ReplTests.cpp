// fmhost at a terminal: driven through a pseudo-terminal as a user types.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/Scratch.h"

namespace {

using Clock = std::chrono::steady_clock;
using testsupport::count_of;
constexpr auto kPatience = std::chrono::seconds(20);

// fmhost on the far side of a pseudo-terminal, with its own home folder.
class Terminal {
public:
    explicit Terminal(const std::string& home) {
        winsize size{};
        size.ws_row = 24;
        size.ws_col = 120;
        pid_ = forkpty(&master_, nullptr, nullptr, &size);
        if (pid_ < 0) throw std::runtime_error("cannot open a pseudo-terminal");
        if (pid_ == 0) {
            const std::string home_variable = "HOME=" + home;
            char* const argv[] = {const_cast<char*>(FMHOST_PATH), const_cast<char*>(TEST_PLUGIN_PATH), nullptr};
            char* const envp[] = {const_cast<char*>("TERM=xterm"), const_cast<char*>(home_variable.c_str()), nullptr};
            execve(FMHOST_PATH, argv, envp);
            _exit(127);
        }
    }
    ~Terminal() {
        if (master_ >= 0) close(master_);
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    // Types once the line editor reads keys one by one: the prompt can show
    // while the terminal is still in line mode, which takes Ctrl-D as the
    // end of a line instead of passing it on as a key.
    void type(const std::string& keys) {
        if (!wait_for_key_mode()) throw std::runtime_error("the line editor never took the keys");
        if (write(master_, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size()))
            throw std::runtime_error("cannot type");
    }

    bool wait_for_key_mode() {
        const auto deadline = Clock::now() + kPatience;
        for (;;) {
            termios mode{};
            if (tcgetattr(master_, &mode) == 0 && (mode.c_lflag & ICANON) == 0) return true;
            if (Clock::now() >= deadline) return false;
            poll(nullptr, 0, 5);
        }
    }

    // Reads until `part` has appeared `times` times in the output from offset
    // `from` on, or gives up.
    bool wait_for(const std::string& part, std::size_t times = 1, std::size_t from = 0) {
        const auto deadline = Clock::now() + kPatience;
        const auto seen = [&] { return from <= output_.size() ? count_of(output_.substr(from), part) : 0; };
        while (seen() < times) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            pollfd ready{master_, POLLIN, 0};
            if (left.count() <= 0 || poll(&ready, 1, static_cast<int>(left.count())) <= 0) return false;
            char buffer[4096];
            const ssize_t got = read(master_, buffer, sizeof buffer);
            if (got <= 0) return seen() >= times;
            output_.append(buffer, static_cast<std::size_t>(got));
        }
        return true;
    }

    // The exit status once it has ended; -1 when it has not ended in time
    // (the destructor then kills it) or was killed.
    int exit_code() {
        wait_for("\x04never");  // reads to the end of its output
        const auto deadline = Clock::now() + kPatience;
        for (;;) {
            int status = 0;
            const pid_t done = waitpid(pid_, &status, WNOHANG);
            if (done == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            if ((done < 0 && errno != EINTR) || Clock::now() >= deadline) return -1;
            poll(nullptr, 0, 20);
        }
    }

    const std::string& output() const { return output_; }

private:
    int master_ = -1;
    pid_t pid_ = -1;
    std::string output_;
};

// A scratch home for the history file.
class Repl : public testing::Test {
protected:
    const testsupport::ScratchDir home{"fmhost-repl"};
};

TEST_F(Repl, PromptsRecallsHistoryHelpsAndTimes) {
    Terminal terminal(home.path());
    ASSERT_TRUE(terminal.wait_for("fmhost> ")) << terminal.output();
    terminal.type("eval Test_Add(20; 3)\r");
    ASSERT_TRUE(terminal.wait_for("23\r\n")) << terminal.output();
    ASSERT_TRUE(terminal.wait_for("fmhost> ", 2)) << terminal.output();

    // The up arrow brings the last command back.
    terminal.type("\x1b[A\r");
    ASSERT_TRUE(terminal.wait_for("23\r\n", 2)) << terminal.output();
    EXPECT_THAT(terminal.output(), testing::Not(testing::HasSubstr("unknown command")));

    terminal.type("help\r");
    ASSERT_TRUE(terminal.wait_for("time COMMAND")) << terminal.output();
    terminal.type("time eval 1\r");
    ASSERT_TRUE(terminal.wait_for("fmhost: time ")) << terminal.output();
    terminal.type("quit\r");
    EXPECT_EQ(terminal.exit_code(), 0) << terminal.output();

    // The history outlives the session.
    EXPECT_THAT(testsupport::read_file(home.file(".fmhost_history")), testing::HasSubstr("Test_Add(20;"));
}

TEST_F(Repl, TheEndOfInputLeavesWithTheWorstOutcome) {
    Terminal terminal(home.path());
    ASSERT_TRUE(terminal.wait_for("fmhost> ")) << terminal.output();
    terminal.type("eval 1/0\r");
    ASSERT_TRUE(terminal.wait_for("error 1200")) << terminal.output();
    // Only a prompt after the error counts: keys typed while the command
    // still ran are in the output too.
    ASSERT_TRUE(terminal.wait_for("fmhost> ", 1, terminal.output().rfind("error 1200"))) << terminal.output();
    terminal.type("\x04");  // Ctrl-D
    EXPECT_EQ(terminal.exit_code(), 1) << terminal.output();
}

}  // namespace
