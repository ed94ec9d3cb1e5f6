// A plug-in file loaded into this process the way the host loads it.
#pragma once

#include <string>

namespace testsupport {

class LoadedPlugin {
public:
    // Loads the file now, with its own symbols; throws with the loader's
    // message when it cannot.
    explicit LoadedPlugin(const std::string& path);
    // Unloads it.
    ~LoadedPlugin();
    LoadedPlugin(const LoadedPlugin&) = delete;
    LoadedPlugin& operator=(const LoadedPlugin&) = delete;

    // The address of a symbol the file exports, as T; null when it has none.
    template <class T>
    T symbol(const std::string& name) const {
        return reinterpret_cast<T>(address_of(name));
    }

private:
    void* address_of(const std::string& name) const;

    void* library_;
};

}  // namespace testsupport
