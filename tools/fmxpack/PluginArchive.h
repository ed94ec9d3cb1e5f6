#pragma once

#include <string>

#include "PackOptions.h"

namespace fmxpack {

// The plug-in's archive as the plug-in file carries it, checked. A complete
// archive (one with the runtime) whose manifest stays as it is comes back
// byte for byte; anything else is rebuilt: the manifest first, written the
// way the bridge reads it, then the plug-in's members, then the runtime's
// when the input lacks them. Throws pack_error before anything is written
// where the output goes.
std::string make_plugin_archive(const PackOptions& options);

}  // namespace fmxpack
