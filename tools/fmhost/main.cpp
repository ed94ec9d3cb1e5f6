// fmhost: a host simulator that loads a plug-in file as the host does and
// drives it with commands, typed, given as arguments or read from standard
// input, or runs case files against it (`fmhost test`). Exit status: 0 when
// every command (case) succeeded, 1 when one failed, 2 on a usage error or
// when the plug-in could not be loaded or initialised.
#include "CaseRunner.h"
#include "Options.h"
#include "Output.h"
#include "Repl.h"
#include "Simulator.h"

#include <fmt/format.h>

#include <unistd.h>

#include <algorithm>
#include <iostream>
#include <string>
#include <vector>

namespace {

// Commands one a line, without blank lines and comments.
fmhost::Outcome run_lines(std::istream& in, fmhost::Simulator& simulator) {
    fmhost::Outcome worst = fmhost::Outcome::Succeeded;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const auto first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line[first] == '#') continue;
        worst = std::max(worst, simulator.execute(line.substr(first)));
    }
    return worst;
}

int run(const std::vector<std::string>& arguments) {
    fmhost::Options options;
    try {
        options = fmhost::parse_options(arguments);
    } catch (const fmhost::UsageError& error) {
        fmt::print(stderr, "fmhost: {}\n{}", error.what(), fmhost::kUsage);
        return 2;
    }
    if (options.help) {
        fmt::print("{}", fmhost::kUsage);
        return 0;
    }
    if (options.test) return static_cast<int>(fmhost::run_case_files(options));

    const std::vector<std::string> commands = options.commands;
    fmhost::StandardOutput output;
    fmhost::Simulator simulator(std::move(options), output);
    fmhost::Outcome worst = simulator.start();
    if (worst == fmhost::Outcome::Fatal) return 2;
    if (!commands.empty()) {
        for (const std::string& command : commands) worst = std::max(worst, simulator.execute(command));
    } else if (isatty(STDIN_FILENO)) {
        worst = std::max(worst, fmhost::run_repl(simulator));
    } else {
        worst = std::max(worst, run_lines(std::cin, simulator));
    }
    worst = std::max(worst, simulator.finish());
    return static_cast<int>(worst);
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return run(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const std::exception& error) {
        fmt::print(stderr, "fmhost: {}\n", error.what());
        return 2;
    }
}
