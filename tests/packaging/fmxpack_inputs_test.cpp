// fmxpack as a plug-in author meets it: a folder of compiled classes, a JAR
// without the runtime, the manifest from a file or from flags, and every
// input it must refuse before it writes anything.
#include <gtest/gtest.h>
#include <minizip/unzip.h>
#include <stdlib.h>

#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "util/lin/PluginUtils.h"

namespace packagingtest {
namespace {

using wrappertest::ProgramResult;
using wrappertest::read_file;
using wrappertest::run_program;
using wrappertest::ScratchDir;
using wrappertest::write_file;

namespace fs = std::filesystem;

// The services entry the packer requires, the runtime class whose presence shows that the runtime
// was merged in, and the text placed at the output path before each run.
constexpr const char* services_entry = "META-INF/services/com.corvane.ambrix.api.Plugin";
constexpr const char* main_class_entry = "com/corvane/ambrix/PipeChild.class";
constexpr const char* older_plugin = "an older plug-in";

// The members of the archive at the end of a plug-in file, each with its bytes.
std::map<std::string, std::string> archive_members(const std::string& path) {
    std::map<std::string, std::string> members;
    // minizip finds the archive's directory from the end of the file, so the members can be read
    // even when other bytes come before the archive.
    unzFile archive = unzOpen64(path.c_str());
    // A file that cannot be opened as an archive yields an empty map, so count checks on it report
    // 0.
    if (archive == nullptr) return members;
    // unzGoToNextFile returns a status other than UNZ_OK after the last member, which ends the
    // loop.
    for (int status = unzGoToFirstFile(archive); status == UNZ_OK; status = unzGoToNextFile(archive)) {
        char name[1024];
        unz_file_info64 info{};
        unzGetCurrentFileInfo64(archive, &info, name, sizeof name, nullptr, 0, nullptr, 0);
        // The buffer is sized from the uncompressed size in the member's directory entry, so one
        // read fills it.
        std::string bytes(info.uncompressed_size, '\0');
        unzOpenCurrentFile(archive);
        // An empty member skips the read; its map value is the empty string.
        if (!bytes.empty()) unzReadCurrentFile(archive, bytes.data(), static_cast<unsigned>(bytes.size()));
        unzCloseCurrentFile(archive);
        // emplace fails on a name already in the map, so a duplicated member is reported and its
        // first copy kept.
        EXPECT_TRUE(members.emplace(name, bytes).second) << "twice in the archive: " << name;
    }
    unzClose(archive);
    return members;
}

std::vector<std::string> files_in(const std::string& folder) {
    // Unsorted, since the only caller checks whether the folder is empty.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    return names;
}

// A long help text with characters of two and three bytes, so that it needs
// continuation lines and the line ends fall near them.
std::string long_help() {
    std::string text;
    // Each "Größe € " is 12 bytes (ö and ß take 2, € takes 3), so 12 repetitions plus "end" come
    // to 147 bytes. That is more than one 70-byte manifest line holds.
    for (int i = 0; i < 12; ++i) text += "Größe € ";
    return text + "end";
}

struct Input {
    // Shown as the test name, through PrintTo and the name generator of the table.
    const char* name;
    // Class files under the fixture classes ("runtime:" for one of the runtime's).
    std::vector<std::string> classes;
    std::optional<std::string> services;  // the services file, none when empty
    std::string manifest_file;            // the text of a --manifest file, none when empty
    std::vector<std::string> flags;
    // The status the packer must exit with. The table uses 0 for accepted input, 1 for refused
    // classes or manifests, and 2 for refused command-line options.
    int exit_code;
    std::string message;                          // part of the refusal
    std::map<std::string, std::string> expected;  // attributes the bridge reads from the result
};

// Makes gtest print the case name instead of the struct's raw bytes.
void PrintTo(const Input& input, std::ostream* os) { *os << input.name; }

// The smallest flags that give a complete manifest, together with the two attributes the packed
// file is then expected to carry.
const std::vector<std::string> identity{"--name", "Pack Test", "--options", "PKTS1nnYnnn"};
const std::map<std::string, std::string> identity_read{{"plugin-name", "Pack Test"},
                                                       {"plugin-options", "PKTS1nnYnnn"}};
const std::string good = "com/corvane/packtest/GoodPlugin.class";
const std::string good_service = "com.corvane.packtest.GoodPlugin\n";

// extra is taken by value and appended after the identity flags.
std::vector<std::string> identity_and(std::vector<std::string> extra) {
    std::vector<std::string> flags = identity;
    flags.insert(flags.end(), extra.begin(), extra.end());
    return flags;
}

// Builds a case that changes only the options string on the command line and expects exit 2 with
// the given text.
Input bad_options(const char* name, const std::string& options, const std::string& message) {
    return Input{name, {good}, good_service, "", {"--name", "Pack Test", "--options", options}, 2, message, {}};
}

class FmxpackInput : public ::testing::TestWithParam<Input> {
protected:
    void SetUp() override {
        // Scratch files go here, so that the test sees them all removed.
        fs::create_directory(scratch());
        setenv("TMPDIR", scratch().c_str(), 1);
    }
    // Unset so that later tests do not inherit a folder that no longer exists.
    void TearDown() override { unsetenv("TMPDIR"); }

    std::string scratch() const { return dir.file("scratch"); }
    ScratchDir dir;
};

TEST_P(FmxpackInput, PacksOrRefusesBeforeWritingAnything) {
    const Input& input = GetParam();
    const fs::path classes = dir.file("classes");
    fs::create_directories(classes);
    for (const std::string& file : input.classes) {
        // The 8-character "runtime:" prefix is stripped, and such a file is copied from
        // CHILD_CLASSES instead of FIXTURE_CLASSES, at the same relative path.
        const bool from_runtime = file.rfind("runtime:", 0) == 0;
        const std::string relative = from_runtime ? file.substr(8) : file;
        fs::create_directories((classes / relative).parent_path());
        fs::copy_file(fs::path(from_runtime ? CHILD_CLASSES : FIXTURE_CLASSES) / relative, classes / relative);
    }
    // Only std::nullopt leaves the services file out; an empty string still writes an empty file.
    if (input.services) {
        fs::create_directories((classes / services_entry).parent_path());
        write_file((classes / services_entry).string(), *input.services);
    }
    std::vector<std::string> command{FMXPACK_PATH, "--classes", classes.string(), "-o", dir.file("Plugin.fmx")};
    // An empty manifest_file means that no --manifest argument is passed.
    if (!input.manifest_file.empty()) {
        write_file(dir.file("manifest.txt"), input.manifest_file);
        command.insert(command.end(), {"--manifest", dir.file("manifest.txt")});
    }
    command.insert(command.end(), input.flags.begin(), input.flags.end());
    // The output path already holds older_plugin, so a refusal can be shown to leave it untouched.
    write_file(dir.file("Plugin.fmx"), older_plugin);

    const ProgramResult result = run_program(command);

    EXPECT_EQ(result.exit_code, input.exit_code) << result.output();
    // This holds whether the input was accepted or refused.
    EXPECT_TRUE(files_in(scratch()).empty()) << "a scratch file was left";
    // A refusal must name the problem and leave the earlier file byte for byte.
    if (input.exit_code != 0) {
        EXPECT_NE(result.output().find(input.message), std::string::npos) << result.output();
        EXPECT_EQ(read_file(dir.file("Plugin.fmx")), older_plugin);
        return;
    }
    auto attributes = corvane::PluginUtils::get_manifest_attributes(dir.file("Plugin.fmx"));
    EXPECT_EQ(attributes["Manifest-Version"], "1.0");
    EXPECT_EQ(attributes["Main-Class"], "com.corvane.ambrix.PipeChild");
    // The two fixed attributes are removed so the rest must equal expected exactly; any extra
    // attribute fails the comparison.
    attributes.erase("Manifest-Version");
    attributes.erase("Main-Class");
    EXPECT_EQ(attributes, input.expected);
    const auto members = archive_members(dir.file("Plugin.fmx"));
    EXPECT_EQ(members.count(main_class_entry), 1u) << "the runtime was not merged in";
    // Every manifest line fits the bridge's line buffer: 70 bytes, then CR LF.
    const std::string manifest = members.at("META-INF/MANIFEST.MF");
    // end - start is a line's length without its CR LF; the loop stops when no CR LF remains after
    // start.
    for (size_t start = 0, end; (end = manifest.find("\r\n", start)) != std::string::npos; start = end + 2)
        EXPECT_LE(end - start, 70u) << manifest.substr(start, end - start);
}

// In FlagsInsteadOfAManifest, --idle and --session-events turn characters 8 and 9 of the options
// into 'Y', giving "PKTS1nnYYnn". With --id alone, the id is followed by "1nnnnnn". A continuation
// line loses one leading blank, so "Long\n  help" becomes "Long help". In the options, flag k is
// character 5 + k, so "mypl1nnynnn" fails at flag 3, character 8.
INSTANTIATE_TEST_SUITE_P(
    Table, FmxpackInput,
    ::testing::Values(
        // Accepted.
        Input{"FlagsInsteadOfAManifest", {good}, good_service, "",
              {"--name", "Pack Test", "--id", "PKTS", "--idle", "--session-events", "--help-text", long_help()}, 0, "",
              {{"plugin-name", "Pack Test"}, {"plugin-options", "PKTS1nnYYnn"}, {"plugin-help", long_help()}}},
        Input{"IdWithoutFlags", {good}, good_service, "", {"--name", "Pack Test", "--id", "P-1."}, 0, "",
              {{"plugin-name", "Pack Test"}, {"plugin-options", "P-1.1nnnnnn"}}},
        Input{"ManifestFileWithBareLineFeedsAndAContinuation", {good}, good_service,
              "plugin-name: From File\nplugin-options: PKTF1nnnnnn\nplugin-help: Long\n  help", {}, 0, "",
              {{"plugin-name", "From File"}, {"plugin-options", "PKTF1nnnnnn"}, {"plugin-help", "Long help"}}},
        Input{"FlagsOverrideTheManifestFile", {good}, good_service,
              "plugin-name: From File\r\nplugin-options: PKTF1nnnnnn\r\n\r\n", {"--name", "From Flag"}, 0, "",
              {{"plugin-name", "From Flag"}, {"plugin-options", "PKTF1nnnnnn"}}},
        Input{"PluginThroughItsSuperclass",
              {"com/corvane/packtest/IndirectPlugin.class", "com/corvane/packtest/AbstractBase.class"},
              "com.corvane.packtest.IndirectPlugin\n", "", identity, 0, "", identity_read},
        Input{"ServicesFileWithCommentsAndBlankLines", {good}, "# the plug-in\n\n  com.corvane.packtest.GoodPlugin  # it\n",
              "", identity, 0, "", identity_read},
        // The services file and the classes it names.
        Input{"NoServicesFile", {good}, std::nullopt, "", identity, 1,
              "there is no META-INF/services/com.corvane.ambrix.api.Plugin", {}},
        Input{"ServicesFileNamesNoClass", {good}, "# nothing yet\n", "", identity, 1,
              "META-INF/services/com.corvane.ambrix.api.Plugin names no class", {}},
        Input{"ServicesFileNamesAMissingClass", {good}, "com.corvane.packtest.Missing\n", "", identity, 1,
              "names com.corvane.packtest.Missing, but there is no com/corvane/packtest/Missing.class", {}},
        Input{"NotAClassName", {good}, "com.corvane.packtest.Good Plugin\n", "", identity, 1,
              "line 1: \"com.corvane.packtest.Good Plugin\" is not a class name", {}},
        Input{"ClassDoesNotImplementPlugin", {"com/corvane/packtest/NotAPlugin.class"},
              "com.corvane.packtest.NotAPlugin\n", "", identity, 1,
              "names com.corvane.packtest.NotAPlugin, which does not implement com.corvane.ambrix.api.Plugin", {}},
        Input{"SuperclassMissingFromTheArchive", {"com/corvane/packtest/IndirectPlugin.class"},
              "com.corvane.packtest.IndirectPlugin\n", "", identity, 1,
              "does not implement com.corvane.ambrix.api.Plugin (its supertypes com.corvane.packtest.AbstractBase "
              "are not in the archive)",
              {}},
        Input{"AbstractClass", {"com/corvane/packtest/AbstractBase.class"}, "com.corvane.packtest.AbstractBase\n", "",
              identity, 1, "names com.corvane.packtest.AbstractBase, which is abstract", {}},
        Input{"NoPublicConstructorWithoutArguments", {"com/corvane/packtest/NeedsArgument.class"},
              "com.corvane.packtest.NeedsArgument\n", "", identity, 1,
              "com.corvane.packtest.NeedsArgument has no public constructor without arguments", {}},
        Input{"ClassNotPublic", {"com/corvane/packtest/Hidden$PackagePrivatePlugin.class"},
              "com.corvane.packtest.Hidden$PackagePrivatePlugin\n", "", identity, 1,
              "com.corvane.packtest.Hidden$PackagePrivatePlugin is not public", {}},
        Input{"RuntimeClassInThePlugin", {good, "runtime:com/corvane/ambrix/api/Plugin.class"}, good_service, "",
              identity, 1, "com/corvane/ambrix/api/Plugin.class is also in the runtime", {}},
        // The manifest.
        Input{"NoOptions", {good}, good_service, "", {"--name", "Pack Test"}, 1,
              "the manifest has no \"plugin-options\" attribute", {}},
        Input{"NoName", {good}, good_service, "", {"--options", "PKTS1nnYnnn"}, 1,
              "the manifest has no \"plugin-name\" attribute", {}},
        Input{"BadOptionsInTheManifestFile", {good}, good_service, "plugin-name: X\nplugin-options: MYPL\n", {}, 1,
              "\"plugin-options\": options \"MYPL\" have 4 characters; they need 11", {}},
        Input{"ManifestFileLineWithoutAttribute", {good}, good_service, "plugin-name: X\nno attribute here\n", {}, 1,
              "manifest.txt: line 2: not an attribute", {}},
        Input{"ManifestFileWithASecondSection", {good}, good_service, "plugin-name: X\n\nName: a/b\nKey: v\n", {}, 1,
              "manifest.txt: line 2: only the main section of a manifest is supported", {}},
        // Options strings and flags refused on the command line.
        bad_options("OptionsWithoutFlags", "MYPL", "options \"MYPL\" have 4 characters; they need 11"),
        bad_options("LowerCaseFlag", "mypl1nnynnn", "flag 3 (character 8) is 'y'"),
        bad_options("BlankInTheId", "MY PL1nnYnnn", "the id has a blank at position 3"),
        bad_options("ShortIdShiftsTheFlags", "MY1nnYnnn", "options \"MY1nnYnnn\" have 9 characters"),
        bad_options("MultibyteId", "M\xC3\x9CPL1nnYnnn", "the id has a non-ASCII character at position 2"),
        bad_options("SlashInTheId", "MY/L1nnYnnn", "the id has '/' at position 3"),
        bad_options("ColonInTheId", "MY:L1nnYnnn", "the id has ':' at position 3"),
        bad_options("FifthCharacterNotOne", "MYPL2nnYnnn", "character 5 is '2'"),
        Input{"IdOfThreeCharacters", {good}, good_service, "", {"--name", "X", "--id", "MYP"}, 2,
              "--id \"MYP\": the id has 3 characters", {}},
        Input{"OptionsWholeAndInParts", {good}, good_service, "", identity_and({"--id", "MYPL"}), 2,
              "either whole (--options) or in parts", {}},
        Input{"HelpTextOverTwoLines", {good}, good_service, "", identity_and({"--help-text", "one\ntwo"}), 2,
              "--help-text: the text holds a line break", {}}),
    [](const ::testing::TestParamInfo<Input>& info) { return info.param.name; });

class FmxpackTest : public ::testing::Test {
protected:
    // The packed file is written inside the scratch folder, which holds nothing else.
    std::string output() const { return dir.file("Plugin.fmx"); }
    ScratchDir dir;
};

TEST_F(FmxpackTest, JarWithoutTheRuntimeGetsItAndRunsInTheHost) {
    // THIN_JAR lacks the runtime classes; the check below shows that the packer added them.
    const ProgramResult packed = run_program({FMXPACK_PATH, "--jar", THIN_JAR, "-o", output()});
    ASSERT_EQ(packed.exit_code, 0) << packed.output();

    const auto members = archive_members(output());
    EXPECT_EQ(members.count(main_class_entry), 1u);
    EXPECT_EQ(members.count("com/corvane/packtest/GoodPlugin.class"), 1u);
    EXPECT_EQ(corvane::PluginUtils::get_manifest_attributes(output()).at("plugin-name"), "Pack Test");

    // The packed file is then loaded by the test host, and PKTS_Hello is evaluated in it.
    const ProgramResult host = run_program({FMHOST_PATH, output(), "eval PKTS_Hello"});
    EXPECT_EQ(host.exit_code, 0) << host.output();
    EXPECT_NE(host.output().find("hello from the packed plug-in"), std::string::npos) << host.output();
}

TEST_F(FmxpackTest, CompleteJarWithANewNameKeepsItsMembersOnce) {
    // EXAMPLE_JAR already holds the runtime; only --name is given, so plugin-options keeps the
    // JAR's own value.
    const ProgramResult packed = run_program({FMXPACK_PATH, "--jar", EXAMPLE_JAR, "-o", output(), "--name", "Renamed"});
    ASSERT_EQ(packed.exit_code, 0) << packed.output();

    const auto attributes = corvane::PluginUtils::get_manifest_attributes(output());
    EXPECT_EQ(attributes.at("plugin-name"), "Renamed");
    EXPECT_EQ(attributes.at("plugin-options"), "XMPL1nnYnnn");
    auto original = archive_members(EXAMPLE_JAR);
    auto repacked = archive_members(output());
    EXPECT_NE(original.at("META-INF/MANIFEST.MF"), repacked.at("META-INF/MANIFEST.MF"));
    original.erase("META-INF/MANIFEST.MF");
    repacked.erase("META-INF/MANIFEST.MF");
    // Apart from the rewritten manifest, the repacked members equal the original ones. Since
    // archive_members reports duplicates, none appears twice.
    EXPECT_EQ(repacked, original);
}

TEST(FmxpackBuildStep, PackagesAFolderOfClassesWithTheManifestFromItsArguments) {
    // This file is made by the build step, not by this test; only the result is checked.
    auto attributes = corvane::PluginUtils::get_manifest_attributes(BUILD_PACKAGED_CLASSES);
    EXPECT_EQ(attributes["plugin-name"], "Pack Classes");
    EXPECT_EQ(attributes["plugin-options"], "PKTC1nnnYnn");
    EXPECT_EQ(attributes["plugin-help"], "Packed by the build from a folder");
    const auto members = archive_members(BUILD_PACKAGED_CLASSES);
    EXPECT_EQ(members.count(main_class_entry), 1u);
    EXPECT_EQ(members.count("com/corvane/packtest/GoodPlugin.class"), 1u);
}

TEST_F(FmxpackTest, DefaultBridgeIsTheCopyWithoutDebuggingSections) {
    const ProgramResult packed = run_program({FMXPACK_PATH, "--jar", EXAMPLE_JAR, "-o", output()});
    ASSERT_EQ(packed.exit_code, 0) << packed.output();

    // PACKED_BRIDGE_PATH is non-empty only when the build makes a stripped bridge; otherwise the
    // full bridge is the default.
    const bool build_strips = std::string(PACKED_BRIDGE_PATH).empty() == false;
    const std::string bridge = read_file(build_strips ? PACKED_BRIDGE_PATH : BRIDGE_PATH);
    // The plug-in file is the wrapper, the marker, the bridge and the JAR, joined with nothing
    // between them.
    EXPECT_EQ(read_file(output()), read_file(WRAPPER_PATH) + wrappertest::marker() + bridge + read_file(EXAMPLE_JAR));
    if (build_strips) {
        // The stripped bridge must be under a fifth of the full one; for example, a 5,000,000-byte
        // bridge must strip to under 1,000,000 bytes.
        EXPECT_LT(bridge.size() * 5, fs::file_size(BRIDGE_PATH)) << "the default bridge is not the small one";
        std::cout << "plug-in file " << fs::file_size(output()) << " bytes, bridge " << bridge.size() << " of "
                  << fs::file_size(BRIDGE_PATH) << " bytes\n";
    }
}

TEST_F(FmxpackTest, InstalledCopyPacksThePiecesOfItsOwnTree) {
    // An installed tree whose bridge differs from the build's default.
    const fs::path prefix = dir.file("prefix");
    for (const char* folder : {"bin", "lib/ambrix", "share/ambrix"}) fs::create_directories(prefix / folder);
    // The packer is copied into prefix/bin and finds the wrapper, bridge and runtime relative to
    // that folder.
    fs::copy_file(FMXPACK_PATH, prefix / "bin/fmxpack");
    fs::copy_file(WRAPPER_PATH, prefix / "lib/ambrix/WrapperPlugin.fmx");
    fs::copy_file(BRIDGE_PATH, prefix / "lib/ambrix/Tobrin3.fmx");
    fs::copy_file(RUNTIME_JAR, prefix / "share/ambrix/ambrix-child.jar");

    const ProgramResult packed =
        run_program({(prefix / "bin/fmxpack").string(), "--jar", EXAMPLE_JAR, "-o", output()});
    ASSERT_EQ(packed.exit_code, 0) << packed.output();
    // The full bridge appears here, which shows that the installed tree's bridge was used and not
    // the build's.
    EXPECT_EQ(read_file(output()),
              read_file(WRAPPER_PATH) + wrappertest::marker() + read_file(BRIDGE_PATH) + read_file(EXAMPLE_JAR));
    const ProgramResult help = run_program({(prefix / "bin/fmxpack").string(), "--help"});
    // The help text names the runtime JAR inside the installed tree.
    EXPECT_NE(help.output().find((prefix / "share/ambrix/ambrix-child.jar").string()), std::string::npos) << help.output();
}

}  // namespace
}  // namespace packagingtest
