// The wrapper's split marker and container bytes for its tests, beside the
// shared scratch folders, files and program runs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "support/Program.h"
#include "support/Scratch.h"

namespace wrappertest {

// The shared scratch folders, files and program runs by their plain names.
using namespace testsupport;

// The split marker as a string.
std::string marker();

// Bytes that contain no marker digit, to pad a container.
std::string filler(size_t size);

// One call the stand-in bridge logged (WRAPPER_TEST_BRIDGE_LOG).
struct ForwardedCall {
    int which_call = -1;
    uint64_t parm1 = 0;
    uintptr_t pb = 0;
    uintptr_t actual_entry_point = 0;
    uintptr_t bridge_entry = 0;
    std::string bridge_file;
};

// The calls in a log of the stand-in bridge; none when there is no log.
std::vector<ForwardedCall> read_forwarded_calls(const std::string& log_path);

}  // namespace wrappertest
