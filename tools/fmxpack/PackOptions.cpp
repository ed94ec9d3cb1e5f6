/*
 * Parses the tool's command line into a PackOptions and builds the help text. parse_options starts
 * from the default pieces, walks the arguments once, stores each flag's following value in a path
 * field or an optional text field, and then checks the combinations as a whole. Every problem is
 * thrown as usage_error. usage shows the same defaults, with "none, required" where a default is
 * empty, so the help matches what parse_options would fill in.
 */
#include "PackOptions.h"

#include <fmt/format.h>

#include "DefaultPieces.h"
#include "ManifestText.h"
#include "OptionsString.h"
#include "PackError.h"

namespace fmxpack {

namespace {

// An empty default means there is no piece to fall back on, so the help tells the user the flag
// must be given.
std::string or_required(const std::string& path) { return !path.empty() ? path : "none, required"; }

// Text values end up as manifest attributes, so each one is held to the rule the manifest applies
// to all values. The error names the flag, as in "--name: the text ...".
void check_text_value(const std::string& flag, const std::string& value) {
    const std::string problem = manifest_value_problem(value);
    if (!problem.empty()) throw usage_error(fmt::format("{}: the text {}", flag, problem));
}

}  // namespace

std::string usage() {
    const DefaultPieces defaults = default_pieces();
    // The three placeholders take the runtime, wrapper and bridge defaults, in that order.
    return fmt::format(
        "usage: fmxpack (--jar PLUGIN.jar | --classes DIR) -o NAME.fmx [manifest options] [pieces]\n"
        "Writes the wrapper plug-in, the split marker, the bridge plug-in and the plug-in's\n"
        "archive end to end into NAME.fmx, after checking every piece.\n"
        "The plug-in:\n"
        "  --jar PATH           a plug-in archive; one that carries the runtime is packed as it\n"
        "                       is, one without it gets the runtime's classes merged in\n"
        "  --classes DIR        the plug-in's compiled classes and resources (e.g.\n"
        "                       target/classes); the runtime's classes are merged in\n"
        "  -o, --output PATH    the plug-in file to write (replaced only once it is complete)\n"
        "The manifest (the input's META-INF/MANIFEST.MF, then --manifest, then the flags):\n"
        "  --manifest FILE      attributes as \"name: value\" lines\n"
        "  --name TEXT          plugin-name: the name the host shows\n"
        "  --options TEXT       plugin-options: the four-character id, \"1\", six flags of Y or n\n"
        "                       (e.g. MYPL1nnYnnn)\n"
        "  --id ID              plugin-options in parts: the id, with the flags below\n"
        "  --idle               ... the host sends idle events (flag 3)\n"
        "  --session-events     ... the host sends session and file ends (flag 4)\n"
        "  --help-text TEXT     plugin-help: the description the host shows\n"
        "The pieces:\n"
        "  --runtime PATH       the runtime JAR merged into a plug-in without it\n"
        "                       (default: {})\n"
        "  --wrapper PATH       the wrapper shared object (default: {})\n"
        "  --bridge PATH        the bridge shared object (default: {})\n",
        or_required(defaults.runtime), or_required(defaults.wrapper), or_required(defaults.bridge));
}

// A help flag returns at once. Later arguments are not parsed and none of the final checks run, so
// "--help --bogus" still shows the help. A flag that is given twice keeps its last value.
PackOptions parse_options(const std::vector<std::string>& arguments) {
    const DefaultPieces defaults = default_pieces();
    PackOptions options;
    // The defaults are set before the loop so that --wrapper, --bridge and --runtime can override
    // them.
    options.wrapper = defaults.wrapper;
    options.bridge = defaults.bridge;
    options.runtime = defaults.runtime;

    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "-h" || argument == "--help") {
            options.show_help = true;
            return options;
        }
        // These two flags take no value. Whether they go with --id is checked after the loop, so
        // their position among the arguments does not matter.
        if (argument == "--idle") {
            options.idle = true;
            continue;
        }
        if (argument == "--session-events") {
            options.session_events = true;
            continue;
        }

        // The chain below sets exactly one of these two pointers or throws. Path fields are plain
        // strings, where empty means not given. Text fields are optional, so a given value stays
        // apart from an absent one.
        std::string* path = nullptr;
        std::optional<std::string>* text = nullptr;
        if (argument == "--jar")
            path = &options.jar;
        else if (argument == "--classes")
            path = &options.classes;
        else if (argument == "-o" || argument == "--output")
            path = &options.output;
        else if (argument == "--manifest")
            path = &options.manifest_file;
        else if (argument == "--runtime")
            path = &options.runtime;
        else if (argument == "--wrapper")
            path = &options.wrapper;
        else if (argument == "--bridge")
            path = &options.bridge;
        else if (argument == "--name")
            text = &options.name;
        else if (argument == "--options")
            text = &options.options;
        else if (argument == "--id")
            text = &options.id;
        else if (argument == "--help-text")
            text = &options.help_text;
        else
            throw usage_error(fmt::format("unknown argument '{}'", argument));

        // A flag in the last position has no value. The next argument is taken as the value even
        // when it starts with "-", so "-o --jar" sets the output to "--jar".
        if (i + 1 == arguments.size()) throw usage_error(fmt::format("{} needs a {}", argument, path ? "path" : "text"));
        const std::string& value = arguments[++i];
        if (path != nullptr) {
            // An empty path would read as "not given" in the checks after the loop, so it is
            // refused here.
            if (value.empty()) throw usage_error(fmt::format("{} needs a path", argument));
            *path = value;
        } else {
            check_text_value(argument, value);
            *text = value;
        }
    }

    // This holds both when neither flag is given and when both are. The message picks the right
    // case.
    if (options.jar.empty() == options.classes.empty())
        throw usage_error(options.jar.empty() ? "give the plug-in with --jar or --classes"
                                              : "give either --jar or --classes, not both");
    if (options.output.empty()) throw usage_error("-o is required");
    if (options.wrapper.empty()) throw usage_error("--wrapper is required");
    // The wrapper and bridge defaults may be empty, so they are checked here. The runtime is not
    // checked here, because it is only needed for an input without it (see runtime_entries).
    if (options.bridge.empty()) throw usage_error("--bridge is required: this build has no bridge of its own");

    // The options given whole and the options given in parts would both set plugin-options, so
    // mixing them is refused.
    if (options.options && (options.id || options.idle || options.session_events))
        throw usage_error("give the options either whole (--options) or in parts (--id, --idle, --session-events)");
    // The two flags only make sense as parts of the options that compose_options builds from --id.
    if (!options.id && (options.idle || options.session_events))
        throw usage_error("--idle and --session-events go with --id");
    if (options.id) {
        const std::string problem = id_problem(*options.id);
        if (!problem.empty()) throw usage_error(fmt::format("--id \"{}\": {}", *options.id, problem));
    }
    if (options.options) {
        const std::string problem = options_problem(*options.options);
        if (!problem.empty()) throw usage_error(fmt::format("--options: {}", problem));
    }
    // An empty name is refused here with a message about the flag, instead of later as a missing
    // plugin-name.
    if (options.name && options.name->empty()) throw usage_error("--name needs a text");
    return options;
}

}  // namespace fmxpack
