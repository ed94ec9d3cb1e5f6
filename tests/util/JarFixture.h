#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>

#include "support/Scratch.h"

namespace corvane {
namespace testing {

using testsupport::read_file;
using testsupport::ScratchDir;

// Builds dir/name with the JDK's jar tool from a manifest text (none at all
// when it is empty) and the given files, all written into dir first. Returns
// the archive's path, or "" (with a test failure) when the tool fails.
inline std::string make_jar(const ScratchDir& dir, const std::string& name, const std::string& manifest,
                            const std::map<std::string, std::string>& files) {
    std::string command = "cd '" + dir.path() + "' && '" TEST_JAR_TOOL "' ";
    if (manifest.empty()) {
        command += "cfM '" + name + "'";
    } else {
        dir.write("manifest.txt", manifest);
        command += "cfm '" + name + "' manifest.txt";
    }
    for (const auto& [file_name, content] : files) {
        dir.write(file_name, content);
        command += " '" + file_name + "'";
    }
    const int status = std::system(command.c_str());
    EXPECT_EQ(status, 0) << command;
    return status == 0 ? dir.file(name) : std::string();
}

// An executable image with the archive appended, as the bridge file is built.
inline std::string append_to_executable(const ScratchDir& dir, const std::string& jar_path,
                                        const std::string& name, const std::string& image = "/bin/true") {
    return dir.write(name, read_file(image) + read_file(jar_path));
}

}  // namespace testing
}  // namespace corvane
