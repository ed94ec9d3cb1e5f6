#pragma once

#include <map>
#include <string>
#include <vector>

#include "ZipArchive.h"

namespace fmxpack {

extern const char* const runtime_main_class_file;  // "com/corvane/ambrix/PipeChild.class"
extern const char* const plugin_services_file;     // "META-INF/services/com.corvane.ambrix.api.Plugin"

// Each check throws pack_error starting with source (the input the archive is
// made from) and saying what is wrong and how to mend it.

// The attributes as the bridge reads them from the finished archive: a sound
// "plugin-options" and a "plugin-name".
void check_plugin_attributes(const std::string& source, const std::map<std::string, std::string>& attributes);

// The finished archive's members: the runtime's main class, and a services
// file naming at least one class, each of them in the archive, public,
// concrete, with a public constructor without arguments and implementing the
// plug-in interface (directly or through its supertypes in the archive).
void check_plugin_classes(const std::string& source, const std::vector<ArchiveEntry>& entries);

}  // namespace fmxpack
