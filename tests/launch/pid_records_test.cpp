#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <fmt/format.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "JarFixture.h"
#include "LaunchSupport.h"
#include "TestLogging.h"
#include "exception/TobrinException.h"
#include "util/lin/FileUtils.h"
#include "util/lin/ProcessUtils.h"

using namespace corvane;
using namespace corvane::testing;
using namespace std::chrono_literals;

namespace {

namespace fs = std::filesystem;

// The stand-in child, run with the child program's main class on its command
// line, as a recorded child is.
std::vector<std::string> child_program() {
    return {STUB_CHILD_PATH, "-cp", "sleep", "com.corvane.ambrix.PipeChild"};
}

// The stand-in child left behind by a parent that has ended, as a host's
// child is when its host dies: its parent is now the system's reaper.
class OrphanedChild {
public:
    OrphanedChild() {
        int ends[2];
        if (pipe(ends) != 0) return;
        std::vector<std::string> arguments{"/bin/sh", "-c", "\"$0\" \"$@\" >/dev/null 2>&1 </dev/null & echo $!"};
        for (const std::string& argument : child_program()) arguments.push_back(argument);
        std::vector<char*> argv;
        for (std::string& argument : arguments) argv.push_back(argument.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
        pid_t shell = -1;
        const int error = posix_spawn(&shell, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(ends[1]);
        std::string line;
        char byte = 0;
        while (error == 0 && read(ends[0], &byte, 1) == 1 && byte != '\n') line += byte;
        close(ends[0]);
        if (error == 0) waitpid(shell, nullptr, 0);
        if (!line.empty()) pid = std::stoi(line);
        watch = std::make_unique<ProcessWatch>(pid);
    }
    ~OrphanedChild() {
        if (watch) watch->kill_if_running();
    }
    OrphanedChild(const OrphanedChild&) = delete;
    OrphanedChild& operator=(const OrphanedChild&) = delete;

    pid_t pid = -1;
    std::unique_ptr<ProcessWatch> watch;
};

class PidRecordTest : public ::testing::Test {
protected:
    std::string make_folder(const std::string& relative) const {
        const std::string path = root.file(relative);
        fs::create_directories(path);
        return path;
    }
    std::string make_file(const std::string& relative) const {
        fs::create_directories(fs::path(root.file(relative)).parent_path());
        return root.write(relative, "");
    }
    bool exists(const std::string& relative) const {
        std::error_code ignored;
        return fs::exists(fs::symlink_status(root.file(relative), ignored));
    }

    ScopedTestLog log;
    ScratchDir root;
};

TEST_F(PidRecordTest, CreatesTheRecordWithItsFolders) {
    const std::string path = ProcessUtils::create_pid_file(root.path(), "Abcd", 4242);

    const std::string expected = root.path() + "/Abcd/" + std::to_string(getpid()) + "/4242.pid";
    EXPECT_EQ(path, expected);
    EXPECT_TRUE(fs::is_regular_file(expected));
    EXPECT_EQ(fs::file_size(expected), 0u);
    EXPECT_TRUE(log.contains("PID folder not writable"));
    EXPECT_TRUE(log.contains("Creating PID file at " + expected));

    // A record that exists already is reported, not replaced.
    EXPECT_EQ(ProcessUtils::create_pid_file(root.path(), "Abcd", 4242), expected);
    EXPECT_TRUE(log.contains("Unable to create file at " + expected));
}

TEST_F(PidRecordTest, FolderThatCannotBeCreatedThrows) {
    const std::string not_a_folder = root.write("plain-file", "");
    EXPECT_THROW(ProcessUtils::create_pid_file(not_a_folder, "Abcd", 4242), tobrin_exception);
}

TEST_F(PidRecordTest, RecordsOfDeadHostsGoAndTheirChildrenEnd) {
    const std::string self = std::to_string(getpid());
    SpawnedProcess child_of_live_host(child_program());
    SpawnedProcess planted(child_program());
    const OrphanedChild orphan;
    SpawnedProcess unrelated({"/bin/sleep", "60"});
    ASSERT_GT(child_of_live_host.pid, 0);
    ASSERT_GT(planted.pid, 0);
    ASSERT_GT(orphan.pid, 0);
    ASSERT_GT(unrelated.pid, 0);
    const ProcessWatch& orphan_watch = *orphan.watch;
    const std::string dead_host = dead_process_id();
    const std::string planted_host = dead_process_id();
    const std::string other_dead_host = dead_process_id();
    const std::string reused_id_host = dead_process_id();
    const std::string dead_child = dead_process_id();

    const std::string live_record = "Abcd/" + self + "/" + std::to_string(child_of_live_host.pid) + ".pid";
    make_file(live_record);
    make_file("Abcd/" + dead_host + "/" + std::to_string(orphan.pid) + ".pid");
    make_file("Wxyz/" + other_dead_host + "/" + dead_child + ".pid");
    make_file("Abcd/" + reused_id_host + "/" + std::to_string(unrelated.pid) + ".pid");
    // A record naming a dead host but a child whose real parent is a live
    // host of ours (this test, which keeps records): stale or planted.
    make_file("Abcd/" + planted_host + "/" + std::to_string(planted.pid) + ".pid");

    ProcessUtils::delete_orphaned_pids(root.path());

    // A live host keeps its record and its child.
    EXPECT_TRUE(exists(live_record));
    EXPECT_TRUE(ProcessUtils::is_process_alive(child_of_live_host.pid));
    // A dead host's running child is killed, its record and folder go.
    EXPECT_TRUE(orphan_watch.ended_within(std::chrono::milliseconds(hang_limit))) << log.contents();
    EXPECT_TRUE(log.contains("Killing process at " + std::to_string(orphan.pid)));
    EXPECT_FALSE(exists("Abcd/" + dead_host));
    // Every plug-in's records are cleaned; the plug-in's own folder stays.
    EXPECT_FALSE(exists("Wxyz/" + other_dead_host));
    EXPECT_TRUE(exists("Wxyz"));
    // An id that now belongs to another program: the record goes, the
    // program is not signalled.
    EXPECT_FALSE(exists("Abcd/" + reused_id_host));
    EXPECT_TRUE(ProcessUtils::is_process_alive(unrelated.pid));
    EXPECT_FALSE(log.contains("Killing process at " + std::to_string(unrelated.pid)));
    // The child of a live host is not ended by a record that names another host.
    EXPECT_FALSE(exists("Abcd/" + planted_host));
    EXPECT_TRUE(ProcessUtils::is_process_alive(planted.pid));
    EXPECT_TRUE(log.contains(fmt::format("Process {:d} is recorded as an orphan but its parent {:d} is a running host",
                                         planted.pid, getpid())))
        << log.contents();
}

// Everything that is not a record of the layout root/CODE/PARENT/CHILD.pid
// survives the walk, even beside records and with dead ids in its name.
TEST_F(PidRecordTest, WalkTouchesNothingOutsideTheRecordLayout) {
    const std::string dead = dead_process_id();
    const std::string dead_child = dead_process_id();
    const ScratchDir outside;
    fs::create_directories(outside.file(dead));
    outside.write(dead + "/" + dead_child + ".pid", "");
    fs::create_symlink(outside.path(), root.file("Link"));

    const std::vector<std::string> surviving_folders{
        dead,                // numeric, directly under the root
        dead + "abc",        // a name that only begins with digits
        "Abcd/notanumber",   // inside a code folder, not an id
        "Abcd/99999999999",  // an id too large for a process
    };
    const std::vector<std::string> surviving_files{
        "Abcd/" + dead + ".pid",                         // record-like, directly in a code folder
        "Abcd/" + dead + "/notes.txt",                   // foreign, beside a record
        "Abcd/" + dead + "/abc.pid",                     // a record whose child is not an id
        "Abcd/" + dead + "/sub/" + dead_child + ".pid",  // deeper than the layout
        "other/deep/" + dead + "/" + dead_child + ".pid",
    };
    for (const std::string& folder : surviving_folders) make_folder(folder);
    for (const std::string& file : surviving_files) make_file(file);
    make_file("Abcd/" + dead + "/" + dead_child + ".pid");

    ProcessUtils::delete_orphaned_pids(root.path());

    for (const std::string& folder : surviving_folders) EXPECT_TRUE(exists(folder)) << folder;
    for (const std::string& file : surviving_files) EXPECT_TRUE(exists(file)) << file;
    EXPECT_TRUE(exists("Link"));
    EXPECT_TRUE(fs::exists(outside.file(dead + "/" + dead_child + ".pid"))) << "a link was followed";
    // The record itself went; its folder stays because of the foreign entries.
    EXPECT_FALSE(exists("Abcd/" + dead + "/" + dead_child + ".pid"));
    EXPECT_TRUE(log.contains("An error occurred while trying to delete directory " + root.path() + "/Abcd/" + dead));
    EXPECT_TRUE(log.contains("Unable to convert notanumber to integer"));
    EXPECT_TRUE(log.contains("Unable to convert 99999999999 to integer"));
    EXPECT_TRUE(log.contains("Unable to convert abc or " + dead + " to integer"));
}

TEST_F(PidRecordTest, MissingRootIsNoError) {
    EXPECT_NO_THROW(ProcessUtils::delete_orphaned_pids(root.file("missing")));
}

}  // namespace
