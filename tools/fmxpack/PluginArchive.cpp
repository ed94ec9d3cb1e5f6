/*
 * Produces the plug-in archive that goes last in the plug-in file. make_plugin_archive reads the
 * input as a zip or as a folder. A complete archive with no manifest changes is checked and
 * returned unchanged. Any other input is rebuilt: the manifest is layered from the input, the
 * manifest file and the flags, the runtime's members are merged in when they are missing, and the
 * result is checked, written as a zip to a scratch file, read back through the bridge's own reader
 * and returned as bytes.
 */
#include "PluginArchive.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <set>
#include <vector>

#include "ManifestText.h"
#include "OptionsString.h"
#include "PackError.h"
#include "PieceChecks.h"
#include "PluginChecks.h"
#include "ZipArchive.h"
#include "util/lin/PluginUtils.h"

namespace fmxpack {

namespace {

constexpr const char* manifest_folder = "META-INF/";
constexpr const char* manifest_entry = "META-INF/MANIFEST.MF";
constexpr const char* runtime_main_class = "com.corvane.ambrix.PipeChild";
// The attributes the bridge reads, compared after the archive is written.
constexpr const char* bridge_attributes[] = {"plugin-name", "plugin-options", "plugin-help"};

// A file in the temporary folder, removed again when the pack is over.
class ScratchFile {
public:
    // mkstemps fills in the six X's and keeps the four-character ".jar" suffix. The file is
    // created empty and only its name is kept; write_zip opens it again by path.
    ScratchFile() {
        const char* folder = std::getenv("TMPDIR");
        // An unset or empty TMPDIR falls back to /tmp.
        path_ = std::string(folder != nullptr && *folder != '\0' ? folder : "/tmp") + "/fmxpack-XXXXXX.jar";
        const int fd = mkstemps(path_.data(), 4);
        if (fd < 0) throw pack_error(fmt::format("{}: cannot create a scratch file: {}", path_, std::strerror(errno)));
        close(fd);
    }
    // Runs both on return and when an exception is thrown, so the scratch file does not outlive
    // make_plugin_archive.
    ~ScratchFile() { std::remove(path_.c_str()); }
    // A copy would remove the same file a second time.
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

bool has_entry(const std::vector<ArchiveEntry>& entries, const std::string& name) {
    return std::any_of(entries.begin(), entries.end(), [&](const ArchiveEntry& entry) { return entry.name == name; });
}

// Linear search. With duplicate names, the first match is returned.
const ArchiveEntry* find_entry(const std::vector<ArchiveEntry>& entries, const std::string& name) {
    const auto found =
        std::find_if(entries.begin(), entries.end(), [&](const ArchiveEntry& entry) { return entry.name == name; });
    return found == entries.end() ? nullptr : &*found;
}

// Every file and folder under dir, in name order, named relative to it.
std::vector<ArchiveEntry> read_folder(const std::string& dir) {
    namespace fs = std::filesystem;
    // The error_code overloads are used so that filesystem failures become pack_error rather than
    // filesystem_error.
    std::error_code error;
    if (!fs::is_directory(dir, error)) throw pack_error(fmt::format("{}: not a folder", dir));
    std::vector<fs::path> paths;
    // The root folder itself is not listed. Symlinked folders are descended into.
    for (fs::recursive_directory_iterator it(dir, fs::directory_options::follow_directory_symlink, error), end;
         !error && it != end; it.increment(error))
        paths.push_back(it->path());
    if (error) throw pack_error(fmt::format("{}: cannot be listed: {}", dir, error.message()));
    // Sorting gives a fixed order that does not depend on how the system lists the folder, so the
    // same folder always packs the same way.
    std::sort(paths.begin(), paths.end());

    std::vector<ArchiveEntry> entries;
    for (const fs::path& path : paths) {
        // stat follows symlinks, so a link to a file is packed with the target's contents.
        struct stat status {};
        if (stat(path.c_str(), &status) != 0)
            throw pack_error(fmt::format("{}: cannot be read: {}", path.string(), std::strerror(errno)));
        ArchiveEntry entry;
        // For dir "target/classes" and the path "target/classes/com/x/P.class", the name is
        // "com/x/P.class".
        entry.name = path.lexically_relative(dir).generic_string();
        entry.dos_time = dos_time_of(status.st_mtime);
        if (S_ISDIR(status.st_mode)) {
            // Zip folder entries are named with a trailing '/'.
            entry.name += '/';
        } else if (S_ISREG(status.st_mode)) {
            entry.bytes = read_piece(path.string());
        } else {
            continue;  // sockets, pipes and the like are no part of a build's output
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

// Later sources override earlier ones. If plugin-name is "A" in the input's manifest, "B" in
// --manifest and "C" from --name, the result is "C".
Manifest manifest_for(const PackOptions& options, const std::vector<ArchiveEntry>& input, const std::string& source) {
    Manifest manifest;
    if (const ArchiveEntry* own = find_entry(input, manifest_entry))
        manifest = parse_manifest_text(own->bytes, fmt::format("{} ({})", source, manifest_entry));
    if (!options.manifest_file.empty()) {
        const Manifest from_file = parse_manifest_text(read_piece(options.manifest_file), options.manifest_file);
        for (const auto& [name, value] : from_file.attributes()) manifest.set(name, value);
    }
    if (options.name) manifest.set("plugin-name", *options.name);
    if (options.options) manifest.set("plugin-options", *options.options);
    // parse_options refuses --options together with --id, so at most one of these two lines sets
    // plugin-options.
    if (options.id) manifest.set("plugin-options", compose_options(*options.id, options.idle, options.session_events));
    if (options.help_text) manifest.set("plugin-help", *options.help_text);
    // Main-Class is only a default; a value from the input or the manifest file is kept.
    if (manifest.find("Main-Class") == nullptr) manifest.set("Main-Class", runtime_main_class);
    // Every value is checked, including those from the input's own manifest and the manifest file,
    // which did not pass through the flag checks.
    for (const auto& [name, value] : manifest.attributes()) {
        const std::string problem = manifest_value_problem(value);
        if (!problem.empty()) throw pack_error(fmt::format("{}: the manifest's \"{}\" {}", source, name, problem));
    }
    return manifest;
}

std::vector<ArchiveEntry> runtime_entries(const std::string& runtime) {
    // Thrown as usage_error because the remedy is a flag.
    if (runtime.empty())
        throw usage_error("--runtime is required: the plug-in lacks the runtime and this build has none of its own");
    std::vector<ArchiveEntry> entries = read_zip(runtime);
    // A JAR without the runtime's main class is not taken as the runtime.
    if (!has_entry(entries, runtime_main_class_file))
        throw pack_error(fmt::format("{}: not the plug-in runtime (there is no {})", runtime, runtime_main_class_file));
    return entries;
}

// The manifest, then the input's members, then the runtime's: folders once,
// a file that both bring is refused.
std::vector<ArchiveEntry> merge(const std::string& manifest_text, const std::vector<ArchiveEntry>& input,
                                const std::string& source, const std::vector<ArchiveEntry>* runtime,
                                const std::string& runtime_path) {
    // Only the two manifest entries get the current time; every other entry keeps its own.
    const uint32_t now = dos_time_of(std::time(nullptr));
    std::vector<ArchiveEntry> merged{{manifest_folder, {}, now}, {manifest_entry, manifest_text, now}};
    std::set<std::string> names{manifest_folder, manifest_entry};
    // The input's own META-INF/ and MANIFEST.MF are dropped here, because their names are already
    // taken by the rendered manifest. When the input repeats a name, the first entry wins.
    for (const ArchiveEntry& entry : input)
        if (names.insert(entry.name).second) merged.push_back(entry);
    if (runtime != nullptr) {
        for (const ArchiveEntry& entry : *runtime) {
            if (names.insert(entry.name).second) {
                merged.push_back(entry);
            } else if (!entry.is_folder() && entry.name != manifest_entry) {
                throw pack_error(fmt::format("{}: {} is also in the runtime {}; leave the runtime's classes out of "
                                             "the plug-in, fmxpack merges them in",
                                             source, entry.name, runtime_path));
            }
        }
    }
    return merged;
}

// The written archive read back the way the bridge reads it.
void verify_bridge_reads(const std::string& source, const std::string& archive, const Manifest& manifest) {
    // Reads the finished scratch file with the same PluginUtils function the bridge uses.
    const auto attributes = corvane::PluginUtils::get_manifest_attributes(archive);
    for (const char* name : bridge_attributes) {
        const std::string* wanted = manifest.find(name);
        const auto read = attributes.find(name);
        // An attribute missing from the manifest must also be missing when read back; one that is
        // present must come back exactly equal.
        const bool same = wanted == nullptr ? read == attributes.end()
                                            : read != attributes.end() && read->second == *wanted;
        if (!same)
            throw pack_error(fmt::format("{}: the bridge would not read \"{}\" back as written; please report this",
                                         source, name));
    }
}

}  // namespace

std::string make_plugin_archive(const PackOptions& options) {
    const bool from_jar = !options.jar.empty();
    const std::string& source = from_jar ? options.jar : options.classes;
    const std::vector<ArchiveEntry> input = from_jar ? read_zip(options.jar) : read_folder(options.classes);
    // An input is complete when it carries the runtime's main class.
    const bool complete = has_entry(input, runtime_main_class_file);

    // The jar is returned byte for byte. Its attributes are therefore read from the file on disk,
    // the way the bridge reads them, not from the parsed entries.
    if (from_jar && complete && !options.changes_manifest()) {
        if (!has_entry(input, manifest_entry))
            throw pack_error(fmt::format("{}: the archive has no manifest ({})", source, manifest_entry));
        check_plugin_attributes(source, corvane::PluginUtils::get_manifest_attributes(options.jar));
        check_plugin_classes(source, input);
        return read_piece(options.jar);
    }

    const Manifest manifest = manifest_for(options, input, source);
    std::map<std::string, std::string> attributes(manifest.attributes().begin(), manifest.attributes().end());
    check_plugin_attributes(source, attributes);

    std::vector<ArchiveEntry> runtime;
    // The runtime is read only when the input lacks it, so --runtime may stay empty for a complete
    // input.
    if (!complete) runtime = runtime_entries(options.runtime);
    const std::vector<ArchiveEntry> entries =
        merge(render_manifest(manifest), input, source, complete ? nullptr : &runtime, options.runtime);
    // The check runs on the merged entries, so supertypes that only the runtime supplies are found
    // as well.
    check_plugin_classes(source, entries);

    // The scratch file is removed when this object goes out of scope, which is after read_piece
    // has copied the archive's bytes.
    const ScratchFile scratch;
    write_zip(scratch.path(), entries);
    verify_bridge_reads(source, scratch.path(), manifest);
    return read_piece(scratch.path());
}

}  // namespace fmxpack
