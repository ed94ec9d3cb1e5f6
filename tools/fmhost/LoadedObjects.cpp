/*
 * Lists the absolute paths of the shared objects loaded in the process. UnpackedObjects takes a
 * snapshot at construction, adds to its set every path that each note() finds beyond that
 * snapshot, and on destruction deletes the ones under /tmp/.
 */
#include "LoadedObjects.h"

#include <link.h>

#include <cstdio>
#include <filesystem>
#include <utility>

namespace fmhost {

std::set<std::string> loaded_objects() {
    std::set<std::string> paths;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* found) {
            // The main program reports an empty name, so only absolute paths are kept; returning 0
            // continues the iteration.
            if (info->dlpi_name != nullptr && info->dlpi_name[0] == '/')
                static_cast<std::set<std::string>*>(found)->insert(info->dlpi_name);
            return 0;
        },
        &paths);
    return paths;
}

UnpackedObjects::UnpackedObjects(std::string plugin_path)
    : plugin_path_(std::move(plugin_path)), before_(loaded_objects()) {}

UnpackedObjects::~UnpackedObjects() {
    std::error_code error;
    const std::filesystem::path plugin = std::filesystem::weakly_canonical(plugin_path_, error);
    for (const std::string& path : unpacked_) {
        // rfind at 0 tests for the /tmp/ prefix. The plug-in file itself may sit in /tmp and is
        // kept; if the comparison fails, equivalent gives false.
        if (path.rfind("/tmp/", 0) != 0 || std::filesystem::equivalent(path, plugin, error)) continue;
        std::remove(path.c_str());
    }
}

void UnpackedObjects::note() {
    for (const std::string& path : loaded_objects())
        if (before_.count(path) == 0) unpacked_.insert(path);
}

}  // namespace fmhost
