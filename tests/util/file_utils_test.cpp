/*
 * Tests the Linux FileUtils helpers against a real file system: path joining, temporary files,
 * access checks, creating and removing folders and files, finding the home directory and appending
 * one file to another. The fixture gives each test a fresh scratch folder and a ScopedTestLog.
 * Tests can then check both the files left behind and the lines written for failures that a helper
 * logs instead of throwing. Expected modes of created files take the process umask into account.
 */
#include "util/lin/FileUtils.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "TestLogging.h"
#include "exception/TobrinException.h"
#include "support/Scratch.h"
#include "util/lin/UserDatabase.h"

using namespace corvane;
using ::testing::MatchesRegex;

namespace fs = std::filesystem;

namespace {

using testsupport::read_file;
using testsupport::write_file;

// Keeps the permission, setuid, setgid and sticky bits and drops the file type bits.
mode_t permissions_of(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

// The umask can only be read by setting it, so it is set to 0 and put straight back.
mode_t current_umask() {
    const mode_t mask = umask(0);
    umask(mask);
    return mask;
}

// A fresh folder under /tmp for each test, removed with everything in it.
class FileUtilsTest : public ::testing::Test {
protected:
    // Members initialise in declaration order, so scratch exists before dir reads its path.
    const testsupport::ScratchDir scratch{"file_utils_test"};
    const std::string dir = scratch.path();
    corvane::testing::ScopedTestLog log;
};

// --- joining and temporary files --------------------------------------------

TEST(FileUtilsPaths, CreatePathJoinsWithOneSeparatorAndDropsTrailingOnes) {
    const char folder_array[] = "/tmp";
    const std::string name = "name";
    struct Case { std::string joined; std::string expected; };
    // create_path puts one separator between parts and trims trailing ones from the joined end,
    // but leaves a separator a part already carries, and an empty last part adds nothing.
    const Case cases[] = {
        {FileUtils::create_path("/tmp", name), "/tmp/name"},
        {FileUtils::create_path(folder_array, "name"), "/tmp/name"},
        {FileUtils::create_path(std::string("/tmp/"), "name"), "/tmp//name"},  // no other normalisation
        {FileUtils::create_path("/tmp/file", ""), "/tmp/file"},
        {FileUtils::create_path("", "name"), "/name"},
        {FileUtils::create_path("/a", std::string("b"), folder_array, "c///"), "/a/b//tmp/c"},
        {FileUtils::create_path("/tmp", "dir//", ""), "/tmp/dir"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.joined, c.expected);
    EXPECT_EQ(FileUtils::get_separator(), "/");
}

TEST_F(FileUtilsTest, TemporaryFileIsNewEmptyPrivateAndUniquelyNamed) {
    const std::string first = FileUtils::get_temporary_file_path("actualPlugin", ".fmx", "/tmp");
    const std::string second = FileUtils::get_temporary_file_path("actualPlugin", ".fmx", "/tmp");
    for (const std::string& path : {first, second}) {
        // The six random characters replace a template between prefix and suffix; the file is
        // created at once, so two calls cannot return the same name.
        EXPECT_THAT(path, MatchesRegex("/tmp/actualPlugin[A-Za-z0-9]{6}\\.fmx"));
        EXPECT_TRUE(fs::is_regular_file(path)) << path;
        EXPECT_EQ(fs::file_size(path), 0u) << path;
        EXPECT_EQ(permissions_of(path), 0600) << path;
    }
    EXPECT_NE(first, second);
    fs::remove(first);
    fs::remove(second);
}

TEST_F(FileUtilsTest, TemporaryFileFailuresThrowAndLeaveNothingBehind) {
    struct Case { std::string prefix; std::string folder; std::string error; };
    const Case cases[] = {
        {std::string(1024 - 6, 'p'), dir, "File name too long"},  // template plus terminator exceed 1024 bytes
        {"log", dir + "/missing", "No such file or directory"},
    };
    for (const auto& c : cases) {
        try {
            FileUtils::get_temporary_file_path(c.prefix, "", c.folder.c_str());
            ADD_FAILURE() << "no exception in " << c.folder;
        } catch (const tobrin_exception& e) {
            // The message is a fixed prefix plus the system's text for the error number.
            EXPECT_EQ(std::string(e.what()), "Unable to create temp file: " + c.error);
        }
    }
    // Neither failing call may leave a partly created file in the folder.
    EXPECT_TRUE(fs::is_empty(dir));
}

// --- access tests, directories and files ------------------------------------

TEST_F(FileUtilsTest, FileExistsTestsEachRequestedAccess) {
    const std::string file = dir + "/plain";
    write_file(file, "x");
    // chmod sets the mode exactly, unaffected by the umask, so the access cases below do not
    // depend on the environment.
    chmod(file.c_str(), 0644);
    const std::string script = dir + "/script";
    write_file(script, "x");
    chmod(script.c_str(), 0755);

    struct Case { std::string path; bool readable, writable, executable, expected; };
    const Case cases[] = {
        {file, false, false, false, true},
        {dir, false, false, false, true},  // existence alone holds for folders too
        {dir + "/missing", false, false, false, false},
        {file, true, true, false, true},
        {file, false, false, true, false},  // no execute bit: false even for root
        {script, true, false, true, true},
        {dir, true, true, true, true},
    };
    // Only the kinds of access requested are tested; with none requested the path merely has to
    // exist.
    for (const auto& c : cases)
        EXPECT_EQ(FileUtils::file_exists(c.path, c.readable, c.writable, c.executable), c.expected)
            << c.path << " r=" << c.readable << " w=" << c.writable << " x=" << c.executable;
}

TEST_F(FileUtilsTest, CreateDirectoryMakesEveryMissingParent) {
    // The doubled and trailing separators in the request must still yield the folder dir/a/b/c.
    const std::string deep = dir + "/a//b/c/";
    FileUtils::create_directory(deep, false);  // the flag is not consulted
    EXPECT_TRUE(fs::is_directory(dir + "/a/b/c"));
    // Every created level gets 0775 less the umask; with the common umask 022 that is 0755.
    EXPECT_EQ(permissions_of(dir + "/a/b"), 0775 & ~current_umask());

    EXPECT_NO_THROW(FileUtils::create_directory(deep));  // existing: nothing happens
    // mkdirs on a tree that already exists throws nothing.
    EXPECT_NO_THROW(FileUtils::mkdirs(dir + "/a", "/"));
}

TEST_F(FileUtilsTest, MkdirsThrowsTheSystemErrorAndTheWholePath) {
    write_file(dir + "/file", "x");
    // "file" is a regular file, so making "sub" inside it fails with ENOTDIR, and the message
    // carries the whole requested path, not only the part that failed.
    const std::string path = dir + "/file/sub/deeper";
    try {
        FileUtils::mkdirs(path, "/");
        FAIL() << "no exception";
    } catch (const tobrin_exception& e) {
        EXPECT_EQ(std::string(e.what()), "Not a directory: " + path);
        EXPECT_EQ(e.code(), ENOTDIR);
    }
}

TEST_F(FileUtilsTest, MkdirsIsSafeOnSeveralThreadsCreatingTheSameTree) {
    constexpr int rounds = 20;
    constexpr int thread_count = 4;
    for (int round = 0; round < rounds; ++round) {
        const std::string path = dir + "/round" + std::to_string(round) + "/x/y/z";
        std::vector<std::string> failures(thread_count);
        std::vector<std::thread> threads;
        // Four threads race to create the same deep path each round. A thread that finds a level
        // just made by another must not report an error, so every slot stays empty. Each thread
        // writes only its own slot, so the vector needs no lock.
        for (int i = 0; i < thread_count; ++i)
            threads.emplace_back([&, i] {
                try {
                    FileUtils::mkdirs(path, "/");
                } catch (const tobrin_exception& e) {
                    failures[i] = e.what();
                }
            });
        for (auto& thread : threads) thread.join();
        for (const auto& failure : failures) EXPECT_EQ(failure, "") << path;
        EXPECT_TRUE(fs::is_directory(path));
    }
}

TEST_F(FileUtilsTest, CreateFileMakesAnEmptyFileExactlyOnce) {
    FileUtils::create_file(dir, "new.pid");
    const std::string file = dir + "/new.pid";
    EXPECT_TRUE(fs::is_regular_file(file));
    EXPECT_EQ(fs::file_size(file), 0u);
    // A new file gets 0644 less the umask.
    EXPECT_EQ(permissions_of(file), 0644 & ~current_umask());

    FileUtils::create_file(dir + "/whole_path", "");  // an empty name: the folder path is the file
    EXPECT_TRUE(fs::is_regular_file(dir + "/whole_path"));

    write_file(file, "kept");
    // An existing file is neither truncated nor replaced: the call logs a SEVERE line with the
    // system error and returns without throwing.
    FileUtils::create_file(dir, "new.pid");
    EXPECT_EQ(read_file(file), "kept");
    EXPECT_TRUE(log.contains("SEVERE: Unable to create file at " + file + ": File exists"));

    // A missing parent folder is likewise only logged.
    FileUtils::create_file(dir + "/missing", "x");
    EXPECT_TRUE(log.contains("Unable to create file at " + dir + "/missing/x: No such file or directory"));
}

TEST_F(FileUtilsTest, DeleteFileRemovesFilesAndEmptyFoldersOnly) {
    write_file(dir + "/file", "x");
    fs::create_directory(dir + "/empty");
    fs::create_directories(dir + "/full/inner");

    EXPECT_TRUE(FileUtils::delete_file(dir, "file"));
    // With an empty name the folder path itself is removed, which works because the folder is
    // empty.
    EXPECT_TRUE(FileUtils::delete_file(dir + "/empty", ""));
    EXPECT_FALSE(fs::exists(dir + "/file"));
    EXPECT_FALSE(fs::exists(dir + "/empty"));

    // A missing file and a folder that still has content both return false, and the log checks
    // below show neither failure is logged at SEVERE or WARNING.
    EXPECT_FALSE(FileUtils::delete_file(dir, "file"));
    EXPECT_TRUE(log.contains("CONFIG: An error occurred deleting file at path " + dir +
                             "/file: No such file or directory"));
    EXPECT_FALSE(FileUtils::delete_file(dir, "full"));
    EXPECT_TRUE(fs::exists(dir + "/full/inner"));
    EXPECT_FALSE(log.contains("SEVERE"));
    EXPECT_FALSE(log.contains("WARNING"));
}

// --- home directory -----------------------------------------------------------

TEST_F(FileUtilsTest, HomeDirectoryComesFromThePasswordRecord) {
    // The expected value is read from the password database directly, and the empty log shows a
    // successful lookup logs nothing.
    const UserLookup own = find_user_record(getuid());
    ASSERT_TRUE(own.record.has_value());
    EXPECT_EQ(FileUtils::get_user_home_directory(), own.record->home_directory);
    EXPECT_EQ(log.contents(), "");
}

TEST_F(FileUtilsTest, HomeDirectoryWithoutARecordFallsBackToHome) {
    const uid_t unknown = 3999999;
    // The assertion guards against a machine that does have a record for this id.
    ASSERT_FALSE(find_user_record(unknown).record.has_value());
    // HOME is saved and restored at the end, since environment changes outlast the test.
    const char* saved = std::getenv("HOME");
    const std::string saved_home = saved ? saved : "";

    setenv("HOME", "/home/from-session", 1);
    // With no record the session's HOME is used, and an unset HOME gives "" plus a WARNING naming
    // the user id.
    EXPECT_EQ(home_directory_of(unknown), "/home/from-session");
    unsetenv("HOME");
    EXPECT_EQ(home_directory_of(unknown), "");
    EXPECT_TRUE(log.contains(
        "WARNING: An error occurred while getting user home directory: no password record for user id 3999999"));

    if (saved) setenv("HOME", saved_home.c_str(), 1);
}

// --- appending --------------------------------------------------------------

TEST_F(FileUtilsTest, AppendFileCopiesTheWholeTail) {
    const std::string head = dir + "/head", tail = dir + "/tail", empty = dir + "/empty";
    // The length is given so the embedded NUL and the 0xff byte are kept; counted byte by byte,
    // "bytes", NUL, "with", 0xff, newline, "nul" make 15.
    const std::string binary("bytes\0with\xff\nnul", 15);
    std::string big(200000, 'z');  // more than one copy chunk
    write_file(head, "start:");
    write_file(tail, binary + big);
    write_file(empty, "");

    FileUtils::append_file(head, tail);
    EXPECT_EQ(read_file(head), "start:" + binary + big);
    // Appending an empty tail leaves the head unchanged.
    FileUtils::append_file(head, empty);
    EXPECT_EQ(read_file(head), "start:" + binary + big);

    FileUtils::append_file(dir + "/created", tail);  // a missing head is created
    EXPECT_EQ(read_file(dir + "/created"), binary + big);
}

TEST_F(FileUtilsTest, AppendFileFailuresThrow) {
    const std::string tail = dir + "/tail";
    write_file(tail, "content");
    struct Case { std::string head; std::string tail; std::string message; };
    std::vector<Case> cases = {
        {dir + "/missing/head", tail, "Unable to open head file at " + dir + "/missing/head"},
        {dir + "/head", dir + "/missing", "Unable to open tail file at " + dir + "/missing"},
        {dir + "/head", dir, "Unable to read tail file at " + dir},  // a folder opens but cannot be read
    };
    // /dev/full opens for writing but fails every write, which is the only way here to reach the
    // write error; systems without it skip the case.
    if (fs::exists("/dev/full")) cases.push_back({"/dev/full", tail, "Unable to write head file at /dev/full"});
    for (const auto& c : cases) {
        try {
            FileUtils::append_file(c.head, c.tail);
            ADD_FAILURE() << "no exception for " << c.head << " + " << c.tail;
        } catch (const tobrin_exception& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
}

}  // namespace
