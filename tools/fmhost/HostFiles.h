// The SQLite files the simulated host attaches: given ones are checked
// before the plug-in starts, new ones are made empty in a folder of their own
// that goes with this object.
#pragma once

#include <optional>
#include <string>

namespace fmhost {

// Why `path` cannot serve as a host file; nothing when it can (an empty file
// is an empty database).
std::optional<std::string> database_problem(const std::string& path);

class NewDatabases {
public:
    NewDatabases() = default;
    ~NewDatabases();
    NewDatabases(const NewDatabases&) = delete;
    NewDatabases& operator=(const NewDatabases&) = delete;

    // The path of a new empty database for host file `name`. Throws
    // std::runtime_error when it cannot be made.
    std::string make(const std::string& name);

private:
    std::string folder_;
    int count_ = 0;
};

}  // namespace fmhost
