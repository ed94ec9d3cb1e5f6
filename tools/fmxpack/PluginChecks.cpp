/*
 * Checks that an archive can run as a plug-in. check_plugin_attributes looks at the manifest
 * attributes, and check_plugin_classes at the archive's members. The class check indexes the
 * entries by name and requires the runtime's main class and the services file. It then parses the
 * services file into class names, loads each class with read_class_info and walks its supertypes
 * breadth-first through the archive until it reaches the plug-in interface. Every failure is a
 * pack_error that begins with source and says how to mend it.
 */
#include "PluginChecks.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <deque>
#include <set>

#include "ClassFile.h"
#include "OptionsString.h"
#include "PackError.h"

namespace fmxpack {

const char* const runtime_main_class_file = "com/corvane/ambrix/PipeChild.class";
const char* const plugin_services_file = "META-INF/services/com.corvane.ambrix.api.Plugin";

namespace {

constexpr const char* plugin_interface = "com/corvane/ambrix/api/Plugin";

using EntryIndex = std::map<std::string, const ArchiveEntry*>;

// Turns an internal name into the dotted form used in messages: "com/x/P" becomes "com.x.P".
std::string dotted(std::string internal_name) {
    std::replace(internal_name.begin(), internal_name.end(), '/', '.');
    return internal_name;
}

// Packages of the Java platform: a type there cannot implement the plug-in
// interface, and its absence from the archive is expected.
bool platform_type(const std::string& internal_name) {
    // rfind with position 0 only matches at the start, so this is a prefix test.
    static const char* const prefixes[] = {"java/", "javax/", "jdk/", "sun/", "com/sun/", "org/w3c/", "org/xml/", "org/ietf/"};
    return std::any_of(std::begin(prefixes), std::end(prefixes),
                       [&](const char* prefix) { return internal_name.rfind(prefix, 0) == 0; });
}

// The class names in a services file: one per line, "#" starts a comment,
// blanks around a name do not count.
std::vector<std::string> service_class_names(const std::string& source, const std::string& text) {
    std::vector<std::string> names;
    size_t line_number = 0;
    size_t start = 0;
    // Using "<=" lets a last line without a newline be read. For "a.B\n" the lines are "a.B" and
    // an empty one; start then passes the size and the loop ends.
    while (start <= text.size()) {
        const size_t end = std::min(text.find('\n', start), text.size());
        std::string line = text.substr(start, end - start);
        start = end + 1;
        // Blank and comment lines are counted too, so the line number in an error matches the
        // file.
        ++line_number;
        // "  com.x.P  # main" becomes "com.x.P" after the comment is cut and the blanks are
        // trimmed.
        line = line.substr(0, line.find('#'));
        const size_t first = line.find_first_not_of(" \t\r\f");
        if (first == std::string::npos) continue;
        line = line.substr(first, line.find_last_not_of(" \t\r\f") - first + 1);
        // Blanks inside a name, '/', ';', '[', a leading or trailing dot and ".." are refused.
        // Nested classes written with '$' pass.
        const bool well_formed = line.find_first_of(" \t/;[") == std::string::npos && line.front() != '.' &&
                                 line.back() != '.' && line.find("..") == std::string::npos;
        if (!well_formed)
            throw pack_error(fmt::format("{}: {} line {}: \"{}\" is not a class name (write the binary name, "
                                         "e.g. com.example.MyPlugin)",
                                         source, plugin_services_file, line_number, line));
        names.push_back(line);
    }
    return names;
}

// Walks the supertypes through the archive. missing collects those that are
// neither in the archive nor of the platform.
bool implements_plugin(const std::string& start, const EntryIndex& index, std::vector<std::string>& missing) {
    std::deque<std::string> pending{start};
    std::set<std::string> seen;
    while (!pending.empty()) {
        const std::string name = pending.front();
        pending.pop_front();
        // An empty name is skipped, as is a name already visited. The seen set keeps a cyclic
        // hierarchy from looping forever.
        if (name.empty() || !seen.insert(name).second) continue;
        // Reaching the interface returns true even when other supertypes are missing.
        if (name == plugin_interface) return true;
        const auto entry = index.find(name + ".class");
        if (entry == index.end()) {
            // Platform types are expected to be absent from the archive, so they are not reported.
            if (!platform_type(name)) missing.push_back(dotted(name));
            continue;
        }
        const auto info = read_class_info(entry->second->bytes);
        // A class file that read_class_info cannot parse ends the walk along that branch without
        // an error.
        if (!info) continue;
        pending.push_back(info->super_name);
        pending.insert(pending.end(), info->interfaces.begin(), info->interfaces.end());
    }
    return false;
}

void check_service_class(const std::string& source, const std::string& class_name, const EntryIndex& index) {
    std::string internal_name = class_name;
    // "com.x.Outer$Inner" maps to the file "com/x/Outer$Inner.class".
    std::replace(internal_name.begin(), internal_name.end(), '.', '/');
    const std::string file = internal_name + ".class";
    const auto entry = index.find(file);
    if (entry == index.end())
        throw pack_error(fmt::format("{}: {} names {}, but there is no {}: check the name (nested classes are "
                                     "written Outer$Inner) or add the class",
                                     source, plugin_services_file, class_name, file));
    const auto info = read_class_info(entry->second->bytes);
    if (!info) throw pack_error(fmt::format("{}: {} is not a valid class file", source, file));
    // The class inside the file must carry the name that its path implies.
    if (info->name != internal_name)
        throw pack_error(fmt::format("{}: {} holds the class {}, not {}", source, file, dotted(info->name), class_name));

    // The checks run in this order: present, readable, correctly named, concrete, implementing the
    // interface, public, with a public constructor taking no arguments. The first one that fails
    // is reported.
    if (info->is_interface || info->is_abstract)
        throw pack_error(fmt::format("{}: {} names {}, which is {}: name a concrete class", source, plugin_services_file,
                                     class_name, info->is_interface ? "an interface" : "abstract"));
    std::vector<std::string> missing;
    if (!implements_plugin(internal_name, index, missing))
        throw pack_error(fmt::format("{}: {} names {}, which does not implement com.corvane.ambrix.api.Plugin{}",
                                     source, plugin_services_file, class_name,
                                     missing.empty() ? std::string()
                                                     : fmt::format(" (its supertypes {} are not in the archive)",
                                                                   fmt::join(missing, ", "))));
    if (!info->is_public)
        throw pack_error(fmt::format("{}: the plug-in class {} is not public; the runtime can only create public "
                                     "classes",
                                     source, class_name));
    if (!info->has_public_no_argument_constructor)
        throw pack_error(fmt::format("{}: the plug-in class {} has no public constructor without arguments; the "
                                     "runtime creates it with one",
                                     source, class_name));
}

}  // namespace

void check_plugin_attributes(const std::string& source, const std::map<std::string, std::string>& attributes) {
    const auto options = attributes.find("plugin-options");
    if (options == attributes.end())
        throw pack_error(fmt::format("{}: the manifest has no \"plugin-options\" attribute; add it to the manifest "
                                     "or pass --options (e.g. --options MYPL1nnYnnn)",
                                     source));
    // An empty value is caught apart from a missing one so that the message can show the expected
    // form.
    if (options->second.empty())
        throw pack_error(fmt::format("{}: the manifest's \"plugin-options\" attribute is empty; write the "
                                     "four-character id, \"1\" and six flags, e.g. MYPL1nnYnnn",
                                     source));
    const std::string problem = options_problem(options->second);
    if (!problem.empty()) throw pack_error(fmt::format("{}: \"plugin-options\": {}", source, problem));

    const auto name = attributes.find("plugin-name");
    // A missing name and an empty name get the same message.
    if (name == attributes.end() || name->second.empty())
        throw pack_error(fmt::format("{}: the manifest has no \"plugin-name\" attribute, the name the host shows "
                                     "and the logs are named after; add it to the manifest or pass --name",
                                     source));
}

void check_plugin_classes(const std::string& source, const std::vector<ArchiveEntry>& entries) {
    EntryIndex index;
    // emplace keeps the first entry when a name is repeated.
    for (const ArchiveEntry& entry : entries) index.emplace(entry.name, &entry);

    if (index.count(runtime_main_class_file) == 0)
        throw pack_error(fmt::format("{}: the archive lacks the runtime's main class {}", source,
                                     runtime_main_class_file));

    const auto services = index.find(plugin_services_file);
    if (services == index.end())
        throw pack_error(fmt::format("{}: there is no {}; the runtime finds the plug-in class through it: add the "
                                     "file with the class's name on one line (e.g. com.example.MyPlugin)",
                                     source, plugin_services_file));
    // Every listed class is checked, not only the first.
    const std::vector<std::string> names = service_class_names(source, services->second->bytes);
    if (names.empty())
        throw pack_error(fmt::format("{}: {} names no class; write the plug-in class's name on one line", source,
                                     plugin_services_file));
    for (const std::string& name : names) check_service_class(source, name, index);
}

}  // namespace fmxpack
