/*
 * Chooses the wrapper, bridge and runtime paths. It resolves the running program through
 * /proc/self/exe, takes the directory two levels up as the prefix, and uses the installed names
 * under it when the wrapper and bridge both exist there. Otherwise it falls back to the paths the
 * build defines, which are empty strings when undefined.
 */
#include "DefaultPieces.h"

#include <filesystem>
#include <system_error>

#ifndef FMXPACK_DEFAULT_WRAPPER
#define FMXPACK_DEFAULT_WRAPPER ""
#endif
#ifndef FMXPACK_DEFAULT_BRIDGE
#define FMXPACK_DEFAULT_BRIDGE ""
#endif
#ifndef FMXPACK_DEFAULT_RUNTIME
#define FMXPACK_DEFAULT_RUNTIME ""
#endif
// Names inside the installed tree, relative to its prefix; the install rules
// use the same.
#ifndef FMXPACK_INSTALLED_WRAPPER
#define FMXPACK_INSTALLED_WRAPPER "lib/ambrix/WrapperPlugin.fmx"
#endif
#ifndef FMXPACK_INSTALLED_BRIDGE
#define FMXPACK_INSTALLED_BRIDGE "lib/ambrix/Tobrin3.fmx"
#endif
#ifndef FMXPACK_INSTALLED_RUNTIME
#define FMXPACK_INSTALLED_RUNTIME "share/ambrix/ambrix-child.jar"
#endif

namespace fmxpack {

DefaultPieces default_pieces() {
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path program = fs::read_symlink("/proc/self/exe", error);
    if (!error) {
        // For PREFIX/bin/fmxpack the prefix is PREFIX.
        const fs::path prefix = program.parent_path().parent_path();
        const DefaultPieces installed{(prefix / FMXPACK_INSTALLED_WRAPPER).string(),
                                      (prefix / FMXPACK_INSTALLED_BRIDGE).string(),
                                      (prefix / FMXPACK_INSTALLED_RUNTIME).string()};
        // Only the wrapper and bridge are checked; the runtime path is returned whether it exists
        // or not, and an error from exists counts as absent.
        if (fs::exists(installed.wrapper, error) && fs::exists(installed.bridge, error)) return installed;
    }
    return {FMXPACK_DEFAULT_WRAPPER, FMXPACK_DEFAULT_BRIDGE, FMXPACK_DEFAULT_RUNTIME};
}

}  // namespace fmxpack
