#pragma once

#include <optional>
#include <string>
#include <vector>

namespace fmxpack {

struct PackOptions {
    // The plug-in: exactly one of the two.
    std::string jar;      // an archive, complete (with the runtime) or the plug-in's alone
    std::string classes;  // a folder of compiled classes and resources
    std::string output;

    // The manifest: the input's own, then the file, then the flags.
    std::string manifest_file;
    std::optional<std::string> name;
    std::optional<std::string> options;
    std::optional<std::string> id;  // with idle and session_events: the options in parts
    bool idle = false;
    bool session_events = false;
    std::optional<std::string> help_text;

    std::string runtime;  // merged into inputs that lack it
    std::string wrapper;
    std::string bridge;
    bool show_help = false;

    // Whether the flags or a file change the manifest of the input.
    bool changes_manifest() const {
        return !manifest_file.empty() || name || options || id || help_text;
    }
};

// Reads the arguments after the program name. The wrapper, the bridge and
// the runtime default to those of the installed tree this tool runs from, or
// else to those of the build that made it; throws usage_error.
PackOptions parse_options(const std::vector<std::string>& arguments);

std::string usage();

}  // namespace fmxpack
