/*
 * Checks that build_jvm_command_line turns marker files in a user folder and a shared folder, plus
 * the host's application type, into an exact ordered argument list, a debug flag and log
 * statements. Each table case writes its markers into two fresh scratch folders, builds the
 * command line, puts the real folder paths into the expected strings, and then compares the
 * arguments position by position. It also looks for each expected log line as a substring. A
 * separate loop over application types checks where the headless property appears.
 */
#include "launch/JvmCommandLine.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "JarFixture.h"
#include "TestLogging.h"

using namespace corvane;
using namespace corvane::testing;
using ::testing::ElementsAreArray;

namespace {

// Shared pieces of the expected argument lists; the plug-in path contains a space and must still
// arrive as a single element.
const std::string java = "/usr/bin/java";
const std::string jar = "/plugins/Example Plugin.fmx";
const std::string ipv4 = "-Djava.net.preferIPv4Stack=true";
const std::string encoding = "-Dfile.encoding=UTF-8";
const std::string noverify = "-noverify";
const std::string main_class = "com.corvane.ambrix.PipeChild";
// The agents differ only in suspend=y and suspend=n: rows with a suspend_debug marker expect the
// first, a debug marker alone the second.
const std::string suspended_agent = "-agentlib:jdwp=transport=dt_socket,server=y,suspend=y,address=4414";
const std::string running_agent = "-agentlib:jdwp=transport=dt_socket,server=y,suspend=n,address=4414";
const std::string headless = "-Djava.awt.headless=true";

using Markers = std::map<std::string, std::string>;  // file name to content

// One table row. Order matters in expected, since ElementsAreArray compares element by element and
// also checks the count.
struct CommandLineCase {
    const char* name;
    Markers user_markers;
    // In LoggingProperties a user file wins over a shared file of the same name; SharedMemorySize
    // shows a shared value is used when the user folder has none.
    Markers shared_markers;
    FMX_Application application_type;
    // "{user}" and "{shared}" stand for the two marker folders.
    std::vector<std::string> expected;
    // True in every row with a debug or suspend_debug marker, whatever the application type.
    bool debug_mode;
    // Substrings that must each appear somewhere in the log; their order is not checked, and an
    // empty list checks nothing.
    std::vector<std::string> expected_log;
};

// Test names carry the case; the parameter itself is not printed.
void PrintTo(const CommandLineCase& c, std::ostream* out) { *out << c.name; }

// Argument order: java, -Xdiag, -cp, jar, heap-dump pair, IPv4, encoding, -noverify, agent,
// logging config, -Xmx, headless, main class; optional parts drop out. With every part present the
// main class is argument 14. Surrounding blanks in memorysize are ignored ("  512\n" gives
// -Xmx512m). Text that is not a number, or "99999999999", falls back to 256.
const CommandLineCase command_line_cases[] = {
    {"NoMarkersDesktop", {}, {}, kFMXT_Pro,
     {java, "-Xdiag", "-cp", jar, ipv4, encoding, noverify, "-Xmx256m", main_class}, false,
     {"Setting memory size to default value of 256", "JVM arg 1: /usr/bin/java", "JVM arg 4: " + jar,
      "JVM arg 9: com.corvane.ambrix.PipeChild"}},
    {"HeapDumps", {{"heap_dump", ""}}, {}, kFMXT_Pro,
     {java, "-Xdiag", "-cp", jar, "-XX:+HeapDumpOnOutOfMemoryError", "-XX:HeapDumpPath=/tmp", ipv4, encoding,
      noverify, "-Xmx256m", main_class},
     false, {"Heap dumps enabled"}},
    {"BothDebugMarkersSuspend", {{"suspend_debug", ""}, {"debug", ""}}, {}, kFMXT_Developer,
     {java, "-Xdiag", "-cp", jar, ipv4, encoding, noverify, suspended_agent, "-Xmx256m", main_class}, true, {}},
    {"DebugMarkerRunsAtOnce", {{"debug", ""}}, {}, kFMXT_Runtime,
     {java, "-Xdiag", "-cp", jar, ipv4, encoding, noverify, running_agent, "-Xmx256m", main_class}, true, {}},
    {"MemorySize", {{"memorysize", "1024"}}, {}, kFMXT_Pro,
     {java, "-Xdiag", "-cp", jar, ipv4, encoding, noverify, "-Xmx1024m", main_class}, false,
     {"Setting memory size to user value of 1024"}},
    {"MemorySizeWithBlanks", {{"memorysize", "  512\n"}}, {}, kFMXT_Pro,
     {java, "-Xdiag", "-cp", jar, ipv4, encoding, noverify, "-Xmx512m", main_class}, false,
     {"Setting memory size to user value of 512"}},
    {"MemorySizeWithoutInteger", {{"memorysize", "lots\n"}}, {}, kFMXT_Pro,
     {java, "-Xdiag", "-cp", jar, ipv4, encoding, noverify, "-Xmx256m", main_class}, false,
     {"does not begin with a whole number of megabytes", "Setting memory size to default value of 256"}},
    {"MemorySizeTooLarge", {{"memorysize", "99999999999"}}, {}, kFMXT_Pro,
     {java, "-Xdiag", "-cp", jar, ipv4, encoding, noverify, "-Xmx256m", main_class}, false,
     {"Setting memory size to default value of 256"}},
    {"SharedMemorySize", {}, {{"memorysize", "768"}}, kFMXT_Pro,
     {java, "-Xdiag", "-cp", jar, ipv4, encoding, noverify, "-Xmx768m", main_class}, false,
     {"Setting memory size to system value of 768"}},
    {"LoggingProperties", {{"logging.properties", "a=b\n"}}, {{"logging.properties", ""}}, kFMXT_Pro,
     {java, "-Xdiag", "-cp", jar, ipv4, encoding, noverify,
      "-Djava.util.logging.config.file={user}/logging.properties", "-Xmx256m", main_class},
     false, {"Reading local logging properties from {user}/logging.properties"}},
    {"SharedLoggingProperties", {}, {{"logging.properties", ""}}, kFMXT_Pro,
     {java, "-Xdiag", "-cp", jar, ipv4, encoding, noverify,
      "-Djava.util.logging.config.file={shared}/logging.properties", "-Xmx256m", main_class},
     false, {"Reading shared logging properties from {shared}/logging.properties"}},
    {"ServerHostIsHeadless", {}, {}, kFMXT_Server,
     {java, "-Xdiag", "-cp", jar, ipv4, encoding, noverify, "-Xmx256m", headless, main_class}, false, {}},
    {"EveryMarkerOnServer",
     {{"heap_dump", ""}, {"suspend_debug", ""}, {"debug", ""}, {"memorysize", "2048"}, {"logging.properties", ""}},
     {},
     kFMXT_SASE,
     {java, "-Xdiag", "-cp", jar, "-XX:+HeapDumpOnOutOfMemoryError", "-XX:HeapDumpPath=/tmp", ipv4, encoding,
      noverify, suspended_agent, "-Djava.util.logging.config.file={user}/logging.properties", "-Xmx2048m", headless,
      main_class},
     true, {"JVM arg 14: com.corvane.ambrix.PipeChild"}},
};

// The next search starts after the inserted value, so a value containing the placeholder is not
// rescanned and the loop ends; "a{user}b{user}" with "/u" gives "a/ub/u".
void replace_all(std::string& text, const std::string& placeholder, const std::string& value) {
    for (size_t at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, at + value.size()))
        text.replace(at, placeholder.size(), value);
}

// The folder paths are known only at run time, so the table names them by placeholder.
std::string with_folders(std::string text, const std::string& user, const std::string& shared) {
    replace_all(text, "{user}", user);
    replace_all(text, "{shared}", shared);
    return text;
}

class CommandLineTest : public ::testing::TestWithParam<CommandLineCase> {};

TEST_P(CommandLineTest, ArgumentsFollowTheMarkers) {
    const CommandLineCase& c = GetParam();
    // The capture starts before the build, so every statement the build logs is recorded.
    const ScopedTestLog log;
    // Two separate folders let a case tell a user marker from a shared one.
    const ScratchDir user;
    const ScratchDir shared;
    // The markers must exist before the build, because the resulting arguments depend on them.
    for (const auto& [name, content] : c.user_markers) user.write(name, content);
    for (const auto& [name, content] : c.shared_markers) shared.write(name, content);

    const JvmCommandLine command_line =
        build_jvm_command_line(java, jar, c.application_type, MarkerFolders{user.path(), shared.path()});

    std::vector<std::string> expected;
    for (const std::string& argument : c.expected) expected.push_back(with_folders(argument, user.path(), shared.path()));
    EXPECT_THAT(command_line.arguments, ElementsAreArray(expected));
    EXPECT_EQ(command_line.debug_mode, c.debug_mode);
    // On failure the whole log is printed beside the missing line.
    for (const std::string& line : c.expected_log)
        EXPECT_TRUE(log.contains(with_folders(line, user.path(), shared.path()))) << line << "\n" << log.contents();
}

// Each case's name becomes the test name, so names must stay unique and valid as test identifiers.
INSTANTIATE_TEST_SUITE_P(Markers, CommandLineTest, ::testing::ValuesIn(command_line_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// With empty marker folders, the headless property, when present, sits just before the main class,
// so the second-to-last argument decides.
TEST(CommandLine, OnlyServerTypeHostsRunHeadless) {
    const ScopedTestLog log;
    const ScratchDir markers;
    // Only kFMXT_Server, kFMXT_Web, kFMXT_SASE and kFMXT_IWP count as server types; any other type
    // in the loop must not get the property.
    for (FMX_Application type = 0; type <= 10; ++type) {
        const bool server_type = type == kFMXT_Server || type == kFMXT_Web || type == kFMXT_SASE || type == kFMXT_IWP;
        const JvmCommandLine command_line =
            build_jvm_command_line(java, jar, type, MarkerFolders{markers.path(), markers.path()});
        const auto& arguments = command_line.arguments;
        // Guards the index below, where size() - 2 would wrap around for a shorter list.
        ASSERT_GE(arguments.size(), 2u);
        EXPECT_EQ(arguments[arguments.size() - 2] == headless, server_type) << "application type " << int(type);
    }
}

}  // namespace
