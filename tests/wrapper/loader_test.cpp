// The wrapper as the host sees it: a packaged plug-in file loaded with dlopen
// and called through FMExternCallProc with one call block per call.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <typeinfo>
#include <vector>

#include "TestSupport.h"
#include "hostsdk/CallBlock.h"
#include "support/LoadedPlugin.h"

namespace wrappertest {
namespace {

// RTLD_NOLOAD returns a handle only if the library is already in the process and never loads it;
// dlclose drops the reference that this dlopen added.
bool is_loaded(const std::string& path) {
    void* library = dlopen(path.c_str(), RTLD_LAZY | RTLD_NOLOAD);
    if (library == nullptr) return false;
    dlclose(library);
    return true;
}

// Matches "/tmp/actualPlugin", exactly six characters of any kind, then ".fmx": 17 + 6 + 4 = 27
// characters in all.
bool is_extraction_path(const std::string& path) {
    const std::string prefix = "/tmp/actualPlugin";
    const std::string suffix = ".fmx";
    return path.size() == prefix.size() + 6 + suffix.size() && path.compare(0, prefix.size(), prefix) == 0 &&
           path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0;
}

class LoaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("WRAPPER_TEST_BRIDGE_LOG", log_path().c_str(), 1);
        unsetenv("WRAPPER_TEST_BRIDGE_THROW");
    }

    void TearDown() override {
        unsetenv("WRAPPER_TEST_BRIDGE_LOG");
        unsetenv("WRAPPER_TEST_BRIDGE_THROW");
        // Extractions of bridges still loaded, or of failed loads, go here.
        for (const auto& call : forwarded_calls()) std::remove(call.bridge_file.c_str());
        // Failed loads log nothing, so their extractions can only be found by content.
        for (const auto& payload : payloads_) remove_extractions_of(payload);
    }

    std::string log_path() const { return dir.file("calls.log"); }

    // Loads a private copy of the container, so every test starts with a
    // wrapper that has no bridge loaded.
    void load_plugin(const std::string& container) {
        const std::string path = dir.file("plugin.fmx");
        write_file(path, container);
        plugin_ = std::make_unique<LoadedPlugin>(path);
        // The wrapper must export both the entry the host calls and the global that holds the
        // current call block.
        entry_ = plugin_->symbol<FMX_ExternCallProc>("FMExternCallProc");
        current_block_ = plugin_->symbol<FMX_ExternCallPtr*>("gFMX_ExternCallPtr");
        ASSERT_NE(entry_, nullptr);
        ASSERT_NE(current_block_, nullptr);
    }

    // A container whose payload is not a working bridge; its extractions are
    // found by their content and removed after the test.
    void load_plugin_with_payload(const std::string& payload) {
        payloads_.push_back(payload);
        load_plugin(read_file(TEST_WRAPPER_PATH) + marker() + payload);
    }

    // Each block starts zeroed, with the wrapper's entry point as a host would set it; parm2 gets
    // a fixed value so it is part of what the byte-for-byte comparisons cover.
    FMX_ExternCallStruct block_for(FMX_Int16 which_call, FMX_UInt32 parm1 = 0) const {
        FMX_ExternCallStruct block{};
        block.entryPoint = entry_;
        block.whichCall = which_call;
        block.parm1 = parm1;
        block.parm2 = 0x5e55;
        return block;
    }

    void call(FMX_ExternCallStruct& block) const { entry_(&block); }

    std::vector<ForwardedCall> forwarded_calls() const { return read_forwarded_calls(log_path()); }

    // The directory scan and the size query take an error_code, so an unreadable entry or /tmp
    // itself does not throw; the size check avoids reading files that cannot match.
    static void remove_extractions_of(const std::string& payload) {
        std::error_code ignored;
        for (const auto& entry : std::filesystem::directory_iterator("/tmp", ignored)) {
            const std::string path = entry.path().string();
            if (is_extraction_path(path) && entry.file_size(ignored) == payload.size() &&
                read_file(path) == payload)
                std::remove(path.c_str());
        }
    }

    ScratchDir dir;
    // Points at the wrapper's gFMX_ExternCallPtr, to check which block it holds after a call.
    FMX_ExternCallPtr* current_block_ = nullptr;

private:
    std::unique_ptr<LoadedPlugin> plugin_;
    FMX_ExternCallProc entry_ = nullptr;
    // Payloads given to load_plugin_with_payload, kept for TearDown to find and delete their
    // extractions.
    std::vector<std::string> payloads_;
};

TEST_F(LoaderTest, ForwardsEveryCallUnchangedWithTheBridgeEntry) {
    load_plugin(read_file(TEST_PACKAGED_PLUGIN));
    const std::vector<std::pair<FMX_Int16, FMX_UInt32>> calls = {
        {kFMXT_Idle, kFMXT_UserIdle},  // the first call loads, whatever it is
        {kFMXT_GetString, kFMXT_NameStr},
        {kFMXT_Init, kFMXT_Pro},
        {kFMXT_SessionShutdown, 0},
        {kFMXT_FileShutdown, 0},
        {kFMXT_DoAppPreferences, 0}};

    for (const auto& [which_call, parm1] : calls) {
        FMX_ExternCallStruct block = block_for(which_call, parm1);
        const FMX_ExternCallStruct before = block;
        call(block);
        // The wrapper's global holds the block of the call just made.
        EXPECT_EQ(*current_block_, &block);
        // Only the idle block is compared whole, since other calls may get results written into
        // it. The bridge logs its own entry point in the block, so an unchanged block means the
        // host's entry point was put back after the call.
        if (which_call == kFMXT_Idle) {
            EXPECT_EQ(std::memcmp(&before, &block, sizeof block), 0);
        }
        const auto forwarded = forwarded_calls();
        ASSERT_FALSE(forwarded.empty());
        // The bridge receives the host's block itself, at the same address.
        EXPECT_EQ(forwarded.back().pb, reinterpret_cast<uintptr_t>(&block));
    }

    const auto forwarded = forwarded_calls();
    ASSERT_EQ(forwarded.size(), calls.size());
    for (size_t i = 0; i < calls.size(); ++i) {
        EXPECT_EQ(forwarded[i].which_call, calls[i].first);
        EXPECT_EQ(forwarded[i].parm1, calls[i].second);
        EXPECT_EQ(forwarded[i].actual_entry_point, forwarded[i].bridge_entry);
        EXPECT_EQ(forwarded[i].bridge_file, forwarded[0].bridge_file) << "extracted more than once";
    }
    // The extracted file holds everything after the marker: the bridge followed by the jar.
    EXPECT_TRUE(is_extraction_path(forwarded[0].bridge_file)) << forwarded[0].bridge_file;
    EXPECT_EQ(read_file(forwarded[0].bridge_file), read_file(TEST_BRIDGE_PATH) + read_file(TEST_PLUGIN_JAR));
}

TEST_F(LoaderTest, ShutdownUnloadsAndTheNextCallExtractsAFreshCopy) {
    load_plugin(read_file(TEST_PACKAGED_PLUGIN));
    FMX_ExternCallStruct init = block_for(kFMXT_Init);
    call(init);
    FMX_ExternCallStruct shutdown = block_for(kFMXT_Shutdown);
    call(shutdown);

    auto forwarded = forwarded_calls();
    ASSERT_EQ(forwarded.size(), 2u);
    EXPECT_EQ(forwarded[1].which_call, kFMXT_Shutdown);
    const std::string first_copy = forwarded[0].bridge_file;
    // After shutdown the first copy is neither loaded nor left on disk.
    EXPECT_FALSE(is_loaded(first_copy));
    EXPECT_FALSE(file_exists(first_copy)) << "the unloaded bridge's copy is left behind";

    // The first call after a shutdown loads the bridge again, from a new file name.
    FMX_ExternCallStruct again = block_for(kFMXT_GetString, kFMXT_OptionsStr);
    call(again);
    forwarded = forwarded_calls();
    ASSERT_EQ(forwarded.size(), 3u);
    const std::string second_copy = forwarded[2].bridge_file;
    EXPECT_NE(second_copy, first_copy);
    EXPECT_TRUE(is_extraction_path(second_copy)) << second_copy;
    EXPECT_TRUE(is_loaded(second_copy));
    EXPECT_EQ(forwarded[2].actual_entry_point, forwarded[2].bridge_entry);
}

TEST_F(LoaderTest, BridgeExceptionReachesTheHostAsAPlainException) {
    load_plugin(read_file(TEST_PACKAGED_PLUGIN));
    setenv("WRAPPER_TEST_BRIDGE_THROW", "1", 1);

    // Both an idle call and a shutdown must turn a bridge exception into exactly std::exception,
    // not a subclass, and print the bridge's message on stderr.
    for (const FMX_Int16 which_call : {kFMXT_Idle, kFMXT_Shutdown}) {
        FMX_ExternCallStruct block = block_for(which_call);
        ::testing::internal::CaptureStderr();
        // Catching here keeps the exception from skipping GetCapturedStderr, which has to follow
        // each CaptureStderr.
        try {
            call(block);
            ADD_FAILURE() << "no exception from call " << which_call;
        } catch (const std::exception& error) {
            EXPECT_EQ(typeid(error), typeid(std::exception));
        }
        EXPECT_NE(::testing::internal::GetCapturedStderr().find("Error from plugin function: test bridge failure"),
                  std::string::npos);
    }

    // The shutdown did not return, so the bridge stays loaded.
    unsetenv("WRAPPER_TEST_BRIDGE_THROW");
    FMX_ExternCallStruct idle = block_for(kFMXT_Idle);
    call(idle);
    const auto forwarded = forwarded_calls();
    // Three entries: both calls that threw were logged too, then this idle call, all from the same
    // extracted file.
    ASSERT_EQ(forwarded.size(), 3u);
    EXPECT_EQ(forwarded[2].bridge_file, forwarded[0].bridge_file);
    EXPECT_TRUE(is_loaded(forwarded[0].bridge_file));
}

// Each case gives the stderr text the wrapper prints when its payload cannot be used as a bridge.
struct RefusedPayload {
    const char* name;
    bool wrapper_as_payload;  // a shared object without the bridge entry
    const char* message;
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const RefusedPayload& c, std::ostream* os) { *os << c.name; }

class RefusedBridge : public LoaderTest, public ::testing::WithParamInterface<RefusedPayload> {};

TEST_P(RefusedBridge, NothingIsForwardedAndTheNextCallTriesAgain) {
    const RefusedPayload& refused = GetParam();
    // Unique per test, so that its extractions can be told apart in /tmp.
    const std::string unique = "\n" + dir.path() + "\n";
    // Appending the folder path makes the payload's bytes differ from any other test's, so
    // remove_extractions_of deletes only this test's files.
    load_plugin_with_payload(refused.wrapper_as_payload ? read_file(TEST_WRAPPER_PATH) + unique
                                                        : "not a shared object" + unique);

    // Two attempts: a failed load is not remembered, so the second call tries again and fails with
    // the same message.
    for (int attempt = 0; attempt < 2; ++attempt) {
        FMX_ExternCallStruct block = block_for(kFMXT_Init, kFMXT_Pro);
        const FMX_ExternCallStruct before = block;
        ::testing::internal::CaptureStderr();
        call(block);
        EXPECT_NE(::testing::internal::GetCapturedStderr().find(refused.message), std::string::npos)
            << "attempt " << attempt;
        EXPECT_EQ(std::memcmp(&before, &block, sizeof block), 0) << "the call block was written";
    }
    // No bridge ran, so the log stays empty.
    EXPECT_TRUE(forwarded_calls().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Loader, RefusedBridge,
    ::testing::Values(RefusedPayload{"NotASharedObject", false, "Cannot open library: "},
                      RefusedPayload{"NoBridgeEntry", true, "Cannot load symbol 'PipeParent': "}),
    [](const ::testing::TestParamInfo<RefusedPayload>& info) { return info.param.name; });

}  // namespace
}  // namespace wrappertest
