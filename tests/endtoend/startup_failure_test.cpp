// Plug-ins that cannot start, in the host simulator: each failure prints
// its cause, taken from the plug-in's log of that start-up, and the log's path.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "EndToEnd.h"

namespace endtoend {
namespace {

using testing::HasSubstr;

struct StartupFailure {
    const char* name;
    const char* plugin;  // file in STARTUP_PLUGIN_DIR
    const char* cause;   // a line fmhost prints on standard error
    bool without_java = false;
};

// The start-up log stays in /tmp after a failed start; the test removes it.
void remove_startup_log_named_in(const std::string& err) {
    std::smatch found;
    if (std::regex_search(err, found, std::regex("its log (/tmp/[^\\n]*\\.log) ")) ) std::remove(found[1].str().c_str());
}

// fmhost in a mount namespace of its own where /usr/bin/java cannot be run;
// nothing when this system does not allow such namespaces.
std::vector<std::string> without_java(const std::vector<std::string>& command) {
    std::string line = "mount --bind /dev/null /usr/bin/java && exec";
    for (const auto& word : command) line += " '" + word + "'";
    return {"/usr/bin/unshare", "-rm", "/bin/sh", "-c", line};
}

bool mount_namespaces_work() {
    const ScratchDir home;
    return run_with_home({"/usr/bin/unshare", "-rm", "/bin/true"}, home.path()).exit_code == 0;
}

class StartupFailureTest : public testing::TestWithParam<StartupFailure> {};

TEST_P(StartupFailureTest, PrintsTheCauseFromThePluginsLog) {
    const StartupFailure& failure = GetParam();
    if (failure.without_java && !mount_namespaces_work()) GTEST_SKIP() << "no mount namespaces here";
    const ScratchDir home;
    std::vector<std::string> command = {FMHOST_PATH, std::string(STARTUP_PLUGIN_DIR) + "/" + failure.plugin, "eval 1"};
    if (failure.without_java) command = without_java(command);
    const ProgramResult result = run_with_home(command, home.path());
    remove_files(extracted_bridges_in(result.out));
    remove_startup_log_named_in(result.err);

    EXPECT_EQ(result.exit_code, 2) << result.err;
    EXPECT_THAT(result.err, HasSubstr("fmhost: the plug-in is not enabled: its init call answered -2 instead of 65\n"));
    EXPECT_THAT(result.err, testing::ContainsRegex("fmhost: its log /[^\n]*Startup.Failure[^\n]*\\.log says:\n"));
    EXPECT_THAT(result.err, HasSubstr(failure.cause)) << result.err;
}

INSTANTIATE_TEST_SUITE_P(
    Causes, StartupFailureTest,
    testing::Values(
        StartupFailure{"RegisterThrows", "startup-refusing.fmx",
                       "fmhost:     java.lang.IllegalStateException: config file /etc/startup-failure.conf missing\n"},
        StartupFailure{"DuplicateId", "startup-duplicate.fmx",
                       "fmhost:     java.lang.IllegalArgumentException: Id 1 is already used by \"STRT_One\"\n"},
        StartupFailure{"MisspelledClass", "startup-misspelled.fmx",
                       "Provider com.corvane.ambrix.startup.RefusingPlugn not found"},
        StartupFailure{"NoServicesFile", "startup-no_services.fmx",
                       "No plug-in found: the archive names none in META-INF/services/com.corvane.ambrix.api.Plugin"},
        StartupFailure{"ThinArchive", "startup-thin.fmx",
                       "fmhost:     Error: Could not find or load main class com.corvane.ambrix.PipeChild\n"},
        StartupFailure{"NoJava", "startup-refusing.fmx",
                       "fmhost: the Java runtime it starts, /usr/bin/java, cannot be run: Permission denied\n", true}),
    [](const testing::TestParamInfo<StartupFailure>& info) { return info.param.name; });

}  // namespace
}  // namespace endtoend
