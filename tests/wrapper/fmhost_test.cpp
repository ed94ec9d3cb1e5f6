// The packaged stand-in bridge driven by the host simulator, as a host would.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "hostsdk/CallBlock.h"

namespace wrappertest {
namespace {

TEST(FmhostTest, HostSimulatorDrivesThePackagedPluginThroughTwoLoads) {
    ScratchDir dir;
    const std::string log_path = dir.file("calls.log");
    // Drives the packaged plug-in through strings, idle, shutdown, load and strings, with the
    // bridge logging every call it receives to the scratch folder.
    const ProgramResult result =
        run_program({FMHOST_PATH, TEST_PACKAGED_PLUGIN, "strings", "idle", "shutdown", "load", "strings"}, {},
                    {"WRAPPER_TEST_BRIDGE_LOG=" + log_path});
    const auto calls = read_forwarded_calls(log_path);
    // Extracted bridges are removed before any ASSERT below can end the test early.
    for (const auto& call : calls) std::remove(call.bridge_file.c_str());

    EXPECT_EQ(result.exit_code, 0) << result.output();
    EXPECT_EQ(count_of(result.output(), "131 Wrapper Test"), 2u) << result.output();

    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back().which_call, kFMXT_Shutdown);
    size_t shutdowns = 0;
    for (size_t i = 0; i < calls.size(); ++i) {
        // In each block the bridge must see its own entry point, not the wrapper's.
        EXPECT_EQ(calls[i].actual_entry_point, calls[i].bridge_entry) << "call " << i;
        if (calls[i].which_call == kFMXT_Shutdown) ++shutdowns;
        // The last call has no successor to compare.
        if (i + 1 == calls.size()) continue;
        // A fresh extraction follows each shutdown, and only a shutdown.
        if (calls[i].which_call == kFMXT_Shutdown) {
            EXPECT_NE(calls[i + 1].bridge_file, calls[i].bridge_file) << "call " << i + 1;
        } else {
            EXPECT_EQ(calls[i + 1].bridge_file, calls[i].bridge_file) << "call " << i + 1;
        }
    }
    // One shutdown per load; the check above makes the last call the second of them.
    EXPECT_EQ(shutdowns, 2u);
}

}  // namespace
}  // namespace wrappertest
