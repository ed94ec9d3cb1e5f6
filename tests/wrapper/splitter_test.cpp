// The splitter: finding the marker, copying the bridge out, replacing the
// output file.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <minizip/unzip.h>
#include <sys/stat.h>
#include <unistd.h>

#include <exception>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <typeinfo>

#include "ExclusiveOutput.h"
#include "TestSupport.h"
#include "WrapperPlugin.h"

namespace wrappertest {
namespace {

using corvane::WrapperPlugin;

// umask has no query form, so the mask is read by setting 0 and restoring the old value.
mode_t current_umask() {
    const mode_t mask = umask(0);
    umask(mask);
    return mask;
}

// 07777 keeps the permission, set-id and sticky bits and drops the file type.
mode_t mode_of(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

class SplitterTest : public ::testing::Test {
protected:
    std::string container_path() const { return dir.file("container.fmx"); }
    std::string output_path() const { return dir.file("actualPlugin.fmx"); }

    // Each split starts from a freshly written container in the fixture folder and a new
    // WrapperPlugin.
    void split(const std::string& container) const {
        write_file(container_path(), container);
        WrapperPlugin().splitFilesApart(container_path(), output_path());
    }

    ScratchDir dir;
};

struct SplitCase {
    const char* name;
    std::string container;
    std::optional<std::string> payload;  // none: the marker is not found
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const SplitCase& c, std::ostream* os) { *os << c.name; }

class SplitCases : public SplitterTest, public ::testing::WithParamInterface<SplitCase> {};

// A marker not found shows as a logic_error with exactly this text.
TEST_P(SplitCases, CopiesWhatFollowsTheFirstMarkerPastTheFirst100Bytes) {
    const SplitCase& c = GetParam();
    if (c.payload) {
        split(c.container);
        EXPECT_EQ(read_file(output_path()), *c.payload);
    } else {
        try {
            split(c.container);
            FAIL() << "the marker was found";
        } catch (const std::logic_error& error) {
            EXPECT_STREQ(error.what(), "exceeded our size limit");
        }
    }
}

// The length 14 is given because the bytes include a NUL that would otherwise end the literal.
const std::string binary_tail("\x7f" "ELF\0\xff\x01\n\r" "PK\x05\x06", 14);

// The case names make the marker 22 bytes: 78 + 22 ends it at byte 100, inside the skipped first
// 100 bytes, and 79 + 22 ends it at byte 101. The early marker ends at byte 32. The 21-byte
// partial lacks only the last marker byte. The 12-byte prefix running into a full marker checks
// that the search keeps a match starting inside a partial one.
INSTANTIATE_TEST_SUITE_P(
    Containers, SplitCases,
    ::testing::Values(
        SplitCase{"MarkerEndingAtByte100IsIgnored", filler(78) + marker() + "payload", std::nullopt},
        SplitCase{"MarkerEndingAtByte101IsFound", filler(79) + marker() + "payload", std::string("payload")},
        SplitCase{"NoMarker", filler(4096), std::nullopt},
        SplitCase{"EarlyMarkerIsSkippedForALaterOne", filler(10) + marker() + filler(200) + marker() + "tail",
                  std::string("tail")},
        SplitCase{"PartialMarkerThenOtherBytes",
                  filler(200) + marker().substr(0, 21) + "x" + filler(5) + marker() + "tail",
                  std::string("tail")},
        SplitCase{"PartialMarkerRunningIntoTheFullOne", filler(200) + marker().substr(0, 12) + marker() + "tail",
                  std::string("tail")},
        SplitCase{"MarkersInThePayloadAreKept", filler(200) + marker() + "a" + marker() + "b",
                  "a" + marker() + "b"},
        SplitCase{"BinaryPayloadIsCopiedByteForByte", filler(200) + marker() + binary_tail, binary_tail}),
    [](const ::testing::TestParamInfo<SplitCase>& info) { return info.param.name; });

TEST_F(SplitterTest, BuiltWrapperHasNoMarker) {
    // The built wrapper must not contain the marker, or a container's split would stop inside the
    // wrapper's own bytes.
    EXPECT_EQ(read_file(TEST_WRAPPER_PATH).find(marker()), std::string::npos);
    try {
        WrapperPlugin().splitFilesApart(TEST_WRAPPER_PATH, output_path());
        FAIL() << "a marker was found in the wrapper";
    } catch (const std::logic_error& error) {
        EXPECT_STREQ(error.what(), "exceeded our size limit");
    }
}

// The output exists before the payload is copied: an empty payload throws a plain std::exception
// yet leaves an empty file.
TEST_F(SplitterTest, EmptyPayloadFailsAndLeavesAnEmptyOutput) {
    try {
        split(filler(200) + marker());
        FAIL() << "an empty payload was accepted";
    } catch (const std::exception& error) {
        EXPECT_EQ(typeid(error), typeid(std::exception));
    }
    EXPECT_TRUE(file_exists(output_path()));
    EXPECT_EQ(read_file(output_path()), "");
}

TEST_F(SplitterTest, ExistingOutputIsReplacedWithDefaultPermissions) {
    // The old output is longer and has mode 0600, so leftover bytes or kept permissions would both
    // show.
    write_file(output_path(), filler(1000));
    ASSERT_EQ(chmod(output_path().c_str(), 0600), 0);

    split(filler(200) + marker() + "short");

    EXPECT_EQ(read_file(output_path()), "short");
    // The mode of a newly created file comes from 0666 and the umask, e.g. 0644 under umask 022,
    // not from the old 0600.
    EXPECT_EQ(mode_of(output_path()), 0666 & ~current_umask());
}

// A missing container must throw before the output is changed.
TEST_F(SplitterTest, MissingContainerFailsWithoutTouchingTheOutput) {
    write_file(output_path(), "untouched");
    EXPECT_THROW(WrapperPlugin().splitFilesApart(dir.file("missing.fmx"), output_path()), std::exception);
    EXPECT_EQ(read_file(output_path()), "untouched");
}

TEST_F(SplitterTest, ExtractedBridgeLoadsAsSharedObjectAndReadsAsZip) {
    const std::string tail = read_file(TEST_BRIDGE_PATH) + read_file(TEST_PLUGIN_JAR);
    // Filler of 300 puts the marker well past the first 100 bytes.
    split(filler(300) + marker() + tail);
    ASSERT_EQ(read_file(output_path()), tail);

    void* library = dlopen(output_path().c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    EXPECT_NE(dlsym(library, "WrapperFMExternCallProc"), nullptr);
    dlclose(library);

    unzFile archive = unzOpen64(output_path().c_str());
    ASSERT_NE(archive, nullptr);
    // The 1 asks for a case-sensitive match; minizip finds the jar's entries even with the
    // bridge's bytes in front of them.
    EXPECT_EQ(unzLocateFile(archive, "META-INF/MANIFEST.MF", 1), UNZ_OK);
    unzClose(archive);
}

TEST_F(SplitterTest, FindsTheFileOfTheEntryPoint) {
    void* library = dlopen(TEST_BRIDGE_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    FMX_ExternCallStruct block{};
    // The path is looked up from the address of the block's entry point, here a function inside
    // the bridge library.
    block.entryPoint = reinterpret_cast<FMX_ExternCallProc>(dlsym(library, "WrapperFMExternCallProc"));
    FMX_ExternCallPtr pb = &block;

    EXPECT_EQ(WrapperPlugin().getFilePathForCurrentLibrary(pb), TEST_BRIDGE_PATH);
    dlclose(library);

    // With no entry point there is no library to look up, so the call prints a message and throws.
    block.entryPoint = nullptr;
    ::testing::internal::CaptureStderr();
    EXPECT_THROW(WrapperPlugin().getFilePathForCurrentLibrary(pb), std::exception);
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("An error occurred retrieving a path to the plug-in"),
              std::string::npos);
}

// The output is made in the world-writable /tmp: whatever appears at its name
// after the old file was removed must not be written through.
TEST(ExclusiveOutputTest, RefusesAnythingAlreadyAtThePath) {
    ScratchDir dir;
    const std::string target = dir.file("target");
    write_file(target, "victim");
    const std::string link = dir.file("link");
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    const std::string dangling = dir.file("dangling");
    ASSERT_EQ(symlink(dir.file("nowhere").c_str(), dangling.c_str()), 0);

    // A plain file, a symlink to it and a dangling symlink are all refused with EEXIST, so no link
    // is followed.
    for (const std::string& path : {target, link, dangling}) {
        // errno is cleared so a stale value cannot pass the check.
        errno = 0;
        EXPECT_FALSE(corvane::create_exclusive_output(path)) << path;
        EXPECT_EQ(errno, EEXIST) << path;
    }
    EXPECT_EQ(read_file(target), "victim");
    // The dangling link's target must not have been created through it.
    EXPECT_FALSE(file_exists(dir.file("nowhere")));
}

// When the old output cannot be removed, the split goes on into it, but only
// into a plain file of its own: nothing planted at the name is written through.
TEST(ExclusiveOutputTest, SplitOutputRewritesOnlyAPlainFileOfItsOwn) {
    ScratchDir dir;
    const std::string old_output = dir.file("old");
    write_file(old_output, "an older bridge");
    // With a plain file of its own at the name, open_split_output opens it for rewriting.
    corvane::OutputFile rewritten = corvane::open_split_output(old_output);
    ASSERT_TRUE(rewritten);
    ASSERT_NE(std::fputs("new", rewritten.get()), EOF);
    ASSERT_TRUE(corvane::close_output(std::move(rewritten)));
    // The rewrite truncates: the longer old content is gone.
    EXPECT_EQ(read_file(old_output), "new");

    const std::string victim = dir.file("victim");
    write_file(victim, "victim");
    ASSERT_EQ(symlink(victim.c_str(), dir.file("link").c_str()), 0);
    // The hard link leaves a regular file that has two names.
    ASSERT_EQ(link(victim.c_str(), dir.file("hardlink").c_str()), 0);
    ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
    ASSERT_EQ(mkdir(dir.file("folder").c_str(), 0700), 0);
    // A symlink, a second name of another file, a FIFO and a directory are each refused.
    for (const char* planted : {"link", "hardlink", "fifo", "folder"}) {
        EXPECT_FALSE(corvane::open_split_output(dir.file(planted))) << planted;
    }
    EXPECT_EQ(read_file(victim), "victim");
}

TEST(ExclusiveOutputTest, CloseReportsBytesThatCouldNotBeWritten) {
    // Writes to /dev/full fail for lack of space, so the buffered byte is lost when close flushes
    // it.
    corvane::OutputFile full(std::fopen("/dev/full", "wb"));
    ASSERT_TRUE(full);
    ASSERT_NE(std::fputc('x', full.get()), EOF);  // buffered: the failure shows at close
    EXPECT_FALSE(corvane::close_output(std::move(full)));

    ScratchDir dir;
    // A newly created exclusive file takes a write and closes successfully.
    corvane::OutputFile file = corvane::create_exclusive_output(dir.file("new"));
    ASSERT_TRUE(file);
    ASSERT_NE(std::fputc('x', file.get()), EOF);
    EXPECT_TRUE(corvane::close_output(std::move(file)));
    EXPECT_EQ(read_file(dir.file("new")), "x");
}

}  // namespace
}  // namespace wrappertest
