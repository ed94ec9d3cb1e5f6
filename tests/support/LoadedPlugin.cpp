/*
 * Keeps a plug-in loaded with dlopen for the object's lifetime, looks up symbols with dlsym, and
 * unloads it with dlclose.
 */
#include "support/LoadedPlugin.h"

#include <dlfcn.h>

#include <stdexcept>

namespace testsupport {

LoadedPlugin::LoadedPlugin(const std::string& path) : library_(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {
    if (library_ == nullptr) throw std::runtime_error("cannot load " + path + ": " + dlerror());
}

LoadedPlugin::~LoadedPlugin() { dlclose(library_); }

void* LoadedPlugin::address_of(const std::string& name) const { return dlsym(library_, name.c_str()); }

}  // namespace testsupport
