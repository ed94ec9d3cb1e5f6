/*
 * Reads commands at a terminal with libedit until "quit", "exit" or end of input, and passes each
 * to Simulator::execute. Lines are trimmed and put in the history, which History saves when it
 * goes out of scope on any way out of the loop. Blank lines and lines beginning with '#' are not
 * run, and the worst outcome seen is returned.
 */
#include "Repl.h"

#include <editline/readline.h>
#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace fmhost {
namespace {

constexpr const char* kPrompt = "fmhost> ";
constexpr int kHistoryLines = 1000;

struct FreeLine {
    // readline hands back a line allocated with malloc, so it is released with free.
    void operator()(char* line) const { std::free(line); }
};

// The history file, or nothing without a home folder.
std::string history_path() {
    const char* home = std::getenv("HOME");
    return home && *home ? std::string(home) + "/.fmhost_history" : std::string();
}

// Loads the history on creation and writes it back when it goes.
class History {
public:
    History() : path_(history_path()) {
        using_history();
        stifle_history(kHistoryLines);
        // The result of read_history is not checked; a missing history file leaves the history
        // empty.
        if (!path_.empty()) read_history(path_.c_str());
    }
    ~History() {
        if (!path_.empty()) write_history(path_.c_str());
    }
    History(const History&) = delete;
    History& operator=(const History&) = delete;

    void add(const std::string& line) {
        // A command repeated at once is kept once.
        const HIST_ENTRY* last = history_length > 0 ? history_get(history_base + history_length - 1) : nullptr;
        if (!last || line != last->line) add_history(line.c_str());
    }

private:
    std::string path_;
};

}  // namespace

Outcome run_repl(Simulator& simulator) {
    fmt::print("Type \"help\" for the commands, \"quit\" or Ctrl-D to leave.\n");
    std::fflush(stdout);
    History history;
    Outcome worst = Outcome::Succeeded;
    for (;;) {
        const std::unique_ptr<char, FreeLine> read(readline(kPrompt));
        // Null means end of input (Ctrl-D); the newline ends the prompt's line.
        if (!read) {
            std::fputc('\n', stdout);
            break;
        }
        std::string line = read.get();
        const auto first = line.find_first_not_of(" \t");
        if (first == std::string::npos) continue;
        line.erase(0, first);
        // A non-blank character exists here, so find_last_not_of never returns npos.
        line.erase(line.find_last_not_of(" \t\r") + 1);
        history.add(line);
        // Comments still go into the history but are not run.
        if (line[0] == '#') continue;
        if (line == "quit" || line == "exit") break;
        // std::max keeps the worst outcome, which relies on the Outcome values being ordered from
        // better to worse.
        worst = std::max(worst, simulator.execute(line));
    }
    return worst;
}

}  // namespace fmhost
