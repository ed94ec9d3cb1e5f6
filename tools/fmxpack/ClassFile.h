#pragma once

#include <optional>
#include <string>
#include <vector>

namespace fmxpack {

// What the packager needs to know of a compiled Java class to tell whether
// the runtime's service loader can make an instance of it. Names are internal
// names ("com/example/MyPlugin").
struct ClassInfo {
    std::string name;
    std::string super_name;  // empty for java/lang/Object
    std::vector<std::string> interfaces;
    bool is_public = false;
    bool is_interface = false;
    bool is_abstract = false;
    bool has_public_no_argument_constructor = false;
};

// Reads the class file; nothing when the bytes are not a well-formed class
// file.
std::optional<ClassInfo> read_class_info(const std::string& bytes);

}  // namespace fmxpack
