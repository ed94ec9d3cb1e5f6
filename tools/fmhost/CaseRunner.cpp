/*
 * Runs `fmhost test`. Every case file is read, and its set-up applied once as a check, before any
 * plug-in runs. Each file then gets a reset host and its own Simulator: start, one execute per
 * case with RecordedOutput cleared first and compared with the expected lines, then finish.
 * UnpackedObjects notes the loaded objects after start and after each command, so copies unpacked
 * during the run are removed when run_file returns. Outcomes are combined with std::max, which
 * relies on worse outcomes ranking higher.
 */
#include "CaseRunner.h"

#include "CaseFile.h"
#include "LoadedObjects.h"
#include "Output.h"

#include "hostsdk/Host.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

namespace fmhost {
namespace {

struct Tally {
    std::size_t passed = 0;
    std::size_t failed = 0;
};

std::string without_trailing_blanks(std::string text) {
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.pop_back();
    return text;
}

// The four-iterator std::equal also requires equal counts, so an extra or missing line fails.
// Trailing blanks are ignored on both sides because case-file lines lose them when trimmed.
bool same_output(const std::vector<std::string>& expected, const std::vector<std::string>& actual) {
    return std::equal(expected.begin(), expected.end(), actual.begin(), actual.end(),
                      [](const std::string& want, const std::string& got) {
                          return without_trailing_blanks(want) == without_trailing_blanks(got);
                      });
}

void print_lines(const char* label, const std::vector<std::string>& lines) {
    if (lines.empty()) fmt::print("  {} (nothing)\n", label);
    for (const std::string& line : lines) fmt::print("  {} | {}\n", label, line);
}

// The run's options: those of the command line, then the file's set-up, its
// paths taken from the case file's folder.
Options options_for(const Options& base, const CaseFile& file) {
    Options options = base;
    const std::filesystem::path folder = std::filesystem::path(file.path).parent_path();
    for (const auto& [name, value] : file.setup) apply_setup_option(options, name, value);
    // Only the paths the set-up added, from index base.files.size() on, are resolved against the
    // case file's folder. A case file in cases/ with "--file Shop=shop.sqlite" gives
    // cases/shop.sqlite; absolute paths and command-line paths stay as given.
    for (std::size_t i = base.files.size(); i < options.files.size(); ++i) {
        std::string& path = options.files[i].second;
        if (!path.empty() && path.front() != '/') path = (folder / path).string();
    }
    return options;
}

Outcome run_file(const Options& base, const CaseFile& file, Tally& total) {
    Tally tally;
    // Clears the host singleton so no state from the previous file leaks into this one.
    hostsim::Host::instance().reset();
    RecordedOutput output;
    // Declared before the Simulator so its snapshot predates the plug-in load, and destroyed after
    // it, once the plug-in is gone.
    UnpackedObjects unpacked(base.plugin_path);
    Simulator simulator(options_for(base, file), output);
    Outcome worst = simulator.start();
    unpacked.note();
    // When the start is fatal, every case in the file counts as failed.
    if (worst == Outcome::Fatal) {
        fmt::print("{}: FAILED: the plug-in did not start (see above); its {} cases did not run\n", file.path,
                   file.cases.size());
        total.failed += file.cases.size();
        return Outcome::Failed;
    }
    for (const TestCase& test : file.cases) {
        output.clear();
        const Outcome outcome = simulator.execute(test.command);
        unpacked.note();
        // A fatal command fails even when its output happens to match.
        const bool valid = outcome != Outcome::Fatal;
        if (valid && same_output(test.expected, output.lines())) {
            ++tally.passed;
            continue;
        }
        ++tally.failed;
        fmt::print("{}:{}: FAILED: {}\n", file.path, test.line, test.command);
        if (!valid) fmt::print("  the command could not run (see above)\n");
        print_lines("expected", test.expected);
        print_lines("actual  ", output.lines());
        std::fflush(stdout);
    }
    // The shutdown's output is not compared; clearing it keeps it from mixing with the last case's
    // lines.
    output.clear();
    if (simulator.finish() != Outcome::Succeeded) {
        fmt::print("{}: FAILED: the plug-in did not shut down cleanly (see above)\n", file.path);
        ++tally.failed;
        worst = Outcome::Failed;
    }
    fmt::print("{}: {} passed, {} failed\n", file.path, tally.passed, tally.failed);
    std::fflush(stdout);
    total.passed += tally.passed;
    total.failed += tally.failed;
    // A file with no failures still passes on worst, so a non-fatal but worse-than-Succeeded start
    // outcome carries through.
    return tally.failed == 0 ? worst : Outcome::Failed;
}

}  // namespace

Outcome run_case_files(const Options& options) {
    std::vector<CaseFile> files;
    try {
        for (const std::string& path : options.case_files) {
            files.push_back(read_case_file(path));
            // The result is discarded; the call only raises set-up errors, so a bad case file
            // stops the run before any plug-in loads.
            options_for(options, files.back());  // set-up errors before anything runs
        }
    } catch (const CaseFileError& error) {
        fmt::print(stderr, "fmhost: {}\n", error.what());
        return Outcome::Fatal;
    } catch (const UsageError& error) {
        // files.back() is the file whose set-up threw, because it was pushed before options_for
        // ran.
        fmt::print(stderr, "fmhost: {}: {}\n", files.back().path, error.what());
        return Outcome::Fatal;
    }
    Tally total;
    Outcome worst = Outcome::Succeeded;
    for (const CaseFile& file : files) worst = std::max(worst, run_file(options, file, total));
    fmt::print("{} passed, {} failed\n", total.passed, total.failed);
    std::fflush(stdout);
    // Any failed case lifts the result to at least Failed.
    return total.failed == 0 ? worst : std::max(worst, Outcome::Failed);
}

}  // namespace fmhost
