// The shared objects loaded in this process, to find the copies a plug-in
// file unpacks of the code it carries.
#pragma once

#include <set>
#include <string>

namespace fmhost {

// The paths of the shared objects loaded now.
std::set<std::string> loaded_objects();

// Records the objects loaded while a plug-in runs and removes, when it goes,
// those it unpacked into the temporary folder (the plug-in file's loader
// leaves them behind after every load).
class UnpackedObjects {
public:
    explicit UnpackedObjects(std::string plugin_path);
    ~UnpackedObjects();
    UnpackedObjects(const UnpackedObjects&) = delete;
    UnpackedObjects& operator=(const UnpackedObjects&) = delete;

    // Takes note of what is loaded now.
    void note();

private:
    std::string plugin_path_;
    std::set<std::string> before_;
    std::set<std::string> unpacked_;
};

}  // namespace fmhost
