/*
 * Drives the bridge's do_function entry from the host side, with the test thread playing the child
 * at the other end of the pipes. ScopedBridge installs the global pipeParent with two recorded
 * functions. HostCall runs do_function on a thread of its own so that the test can answer it.
 * read_call decodes the command the bridge relays, and the fixture's callback helpers serve the
 * bridge's callback traffic for one thread at a time. Each test keeps the same order: start the
 * host call, read its relayed command, serve callbacks for that thread, then write the finished
 * frame that releases the host thread.
 */
#include <dirent.h>
#include <signal.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "BridgeState.h"
#include "FakeChild.h"
#include "calls/FunctionCall.h"
#include "hostsdk/Host.h"
#include "util/TestLogging.h"
#include "util/lin/ThreadUtils.h"

namespace corvane {
namespace testing {
namespace {

// ScopedBridge records these ids and the tests call them; the failure table's id 42 is recorded by
// neither.
constexpr int16_t echo_id = 1;
constexpr int16_t step_id = 2;

// The bridge's object as the host entry finds it (pipeParent), initialised,
// with a scripted child and the functions "Echo" and the script step "Step".
class ScopedBridge {
public:
    // pipeParent is the global the host entry reads, so it is configured in full and marked
    // initialised before any HostCall starts. The orphan pid folder points at a path that does not
    // exist, so the cleanup at shutdown has nothing to remove. The FakeChild is built last, from
    // the finished parent.
    ScopedBridge() {
        pipeParent = std::make_unique<PipeParent>();
        parent().quad_char = "Abcd";
        parent().settings.orphan_pid_folder = "/nonexistent/pid/root";
        parent().init_params.api_version = 56;
        parent().set_init(true);
        parent().record_plugin_function(PluginFunction(echo_id, "Echo", 0, false, false));
        // The last argument true records Step as a script step, which the reported-error test
        // relies on to tell the two kinds apart.
        parent().record_plugin_function(PluginFunction(step_id, "Step", 0, false, true));
        child = std::make_unique<FakeChild>(parent());
    }
    ~ScopedBridge() {
        // Shutdown asks the child to end; this one has gone, so it does not wait.
        child->close_output();
        // Destroying the parent runs its shutdown against the closed output, so each test's bridge
        // ends without waiting for an answer.
        pipeParent.reset();
    }
    ScopedBridge(const ScopedBridge&) = delete;
    ScopedBridge& operator=(const ScopedBridge&) = delete;

    // Static because pipeParent is one global. Only one ScopedBridge may live at a time, since a
    // second would replace the object the first one closes; the failure table resets before
    // rebuilding for this reason.
    static PipeParent& parent() { return *pipeParent; }
    std::unique_ptr<FakeChild> child;
};

// A host thread in do_function, with the call's values.
class HostCall {
public:
    // The parameters are filled as text before the thread starts, because do_function reads them
    // from the moment it runs. The default environment gives session 0 and file 0.
    HostCall(int16_t function_id, const std::vector<std::string>& texts, fmx::ExprEnv environment = fmx::ExprEnv(0, 0))
        : environment(environment) {
        for (const std::string& text : texts) {
            fmx::Data value;
            value.SetAsText(fmx::Text(text.c_str()), fmx::Locale());
            parameters.PushBack(value);
        }
        // The thread reports its own id through this promise before calling do_function. The test
        // can then match the relayed frame's thread id against the host thread that is waiting.
        std::promise<int64_t> id;
        thread_id = id.get_future();
        // The lambda captures this and writes into parameters and result, so the object must not
        // move; copying is deleted for that reason.
        outcome = std::async(std::launch::async, [this, function_id, id = std::move(id)]() mutable {
            id.set_value(ThreadUtils::get_current_thread_id_as_int());
            return do_function(function_id, this->environment, parameters, result);
        });
    }
    ~HostCall() {
        // Waiting here keeps the host thread from outliving the values do_function writes into,
        // even when a test fails before calling get.
        if (outcome.valid()) outcome.wait();
    }
    HostCall(const HostCall&) = delete;
    HostCall& operator=(const HostCall&) = delete;

    bool ends_in_time() { return ready_in_time(outcome); }
    FMX_ErrorCode get() { return get_in_time(outcome, "do_function"); }
    // A std::future yields its value once, so each HostCall asks for this at most once.
    int64_t host_thread_id() { return thread_id.get(); }
    // These give the token the bridge relays for a value the test holds, so it can be compared
    // with what the child read.
    Token parameter_token(FMX_UInt32 index) const { return token_of(parameters.At(index)); }
    Token result_token() const { return token_of(result); }

    fmx::ExprEnv environment;
    fmx::DataVect parameters;
    fmx::Data result;

private:
    std::future<int64_t> thread_id;
    std::future<FMX_ErrorCode> outcome;
};

// A do_function command as the child reads it.
struct RelayedCall {
    ParentFrame frame;
    int16_t function_id;
    std::vector<int64_t> parameter_tokens;
    int64_t result_token;
    uint8_t unsafe_calls;
    uint8_t gui;
};

// Fields are read in the order the bridge writes them: frame, i16 function id, i32 parameter
// count, that many i64 tokens, i64 result token, the unsafe-calls byte, the GUI byte, then a
// separator. For two parameters the count is 2, followed by two tokens. A misread field shifts
// every field after it, and the separator check catches that.
RelayedCall read_call(FakeChild& child) {
    RelayedCall call;
    call.frame = child.read_frame();
    EXPECT_EQ(call.frame.code, static_cast<int16_t>(CodeToChild::do_function));
    call.function_id = child.i16();
    const int32_t count = child.i32();
    for (int32_t i = 0; i < count; ++i) call.parameter_tokens.push_back(child.i64());
    call.result_token = child.i64();
    call.unsafe_calls = child.byte();
    call.gui = child.byte();
    child.expect_separator();
    return call;
}

// Public: the tables of cases below act on the fixture.
class FunctionCallTest : public ::testing::Test {
public:
    // The host simulator is a singleton, so it is reset before each test to keep registrations
    // from an earlier test out of it.
    void SetUp() override { hostsim::Host::instance().reset(); }

    // Serves a callback for the thread and reads its answer up to the body.
    void callback(int64_t thread_id, CodeToParent code, const Wire& payload) {
        child().write(Wire().message(thread_id, code).raw(payload.bytes).sep());
        const ParentFrame frame = child().read_callback_result();
        EXPECT_EQ(frame.thread_id, thread_id);
    }
    std::u16string text_of(int64_t thread_id, int64_t data_token) {
        callback(thread_id, CodeToParent::get_fm_data_as_string, Wire().i64(data_token));
        const std::u16string text = child().text();
        child().expect_separator();
        return text;
    }
    void set_text(int64_t thread_id, int64_t data_token, const std::u16string& text) {
        callback(thread_id, CodeToParent::set_string_data, Wire().i64(data_token).text(text));
        child().expect_separator();
    }

    FakeChild& child() { return *bridge->child; }
    PipeParent& parent() { return ScopedBridge::parent(); }

    ScopedTestLog log;
    // A fresh bridge for each test; the failure table replaces it per case and may leave it null.
    std::unique_ptr<ScopedBridge> bridge = std::make_unique<ScopedBridge>();
};

TEST_F(FunctionCallTest, RelaysTheCallAndServesCallbacksOnItsValues) {
    // Sent to the child as the unsafe-calls byte of the command, checked below.
    parent().init_params.unsafe_calls = 1;
    HostCall call(echo_id, {"hello", "7"}, fmx::ExprEnv(3, 9));

    const RelayedCall relayed = read_call(child());
    EXPECT_EQ(relayed.frame.thread_id, call.host_thread_id());
    EXPECT_EQ(relayed.frame.session_id, 3);
    EXPECT_EQ(relayed.frame.file_id, 9);
    EXPECT_EQ(relayed.frame.quad_char, u"Abcd");
    EXPECT_EQ(relayed.function_id, echo_id);
    EXPECT_EQ(relayed.parameter_tokens, (std::vector<int64_t>{call.parameter_token(0), call.parameter_token(1)}));
    EXPECT_EQ(relayed.result_token, call.result_token());
    EXPECT_EQ(relayed.unsafe_calls, 1);
    EXPECT_EQ(relayed.gui, 0);
    // The result token names live host data only while the call is open; the checks after
    // finishing show it is withdrawn.
    EXPECT_TRUE(parent().is_token_live({relayed.result_token, TokenType::data}));

    const int64_t thread = relayed.frame.thread_id;
    EXPECT_EQ(text_of(thread, relayed.parameter_tokens[0]), u"hello");
    set_text(thread, relayed.result_token, u"HELLO");
    // 0x00070005 reaches the host as its low 16 bits, 0x0005, so get returns 5.
    child().write(Wire().finished(thread, 0x00070005));

    EXPECT_EQ(call.get(), 5);
    EXPECT_EQ(call.result.GetAsText().GetUTF8(), "HELLO");
    // The call's values are the host's again: the child can no longer name them.
    for (int64_t token : {relayed.parameter_tokens[0], relayed.parameter_tokens[1], relayed.result_token})
        EXPECT_FALSE(parent().is_token_live({token, TokenType::data}));
    EXPECT_TRUE(log.contains(fmt::format("Finished invoking function Echo with result of 5 in")));
}

TEST_F(FunctionCallTest, HostGetsTheLow16BitsOfTheChildsResult) {
    // Traced: 0x00070005 gives 0x0005, which is 5. -1 and 0x0001FFFF both give 0xFFFF, which read
    // as signed 16 bits is -1. 0x12340000 gives 0. 0x7FFF fits and stays 32767.
    const std::vector<std::pair<int32_t, FMX_ErrorCode>> cases = {
        {0x00070005, 5}, {-1, -1}, {0x0001FFFF, -1}, {0x12340000, 0}, {0x7FFF, 0x7FFF}};
    for (const auto& [answer, expected] : cases) {
        HostCall call(echo_id, {});
        const RelayedCall relayed = read_call(child());
        EXPECT_TRUE(relayed.parameter_tokens.empty());
        child().write(Wire().finished(relayed.frame.thread_id, answer));
        EXPECT_EQ(call.get(), expected) << answer;
    }
}

// The first three cases reach the child and fail mid-exchange. The last four fail before anything
// is sent, so they have no child_plays, and nothing_sent confirms the pipes stayed quiet.
TEST_F(FunctionCallTest, EveryFailureEndsTheCallWithMinusOne) {
    struct Case {
        const char* what;
        int16_t function_id;
        // Prepares the bridge before the call.
        std::function<void(FunctionCallTest&)> before;
        // Plays the child once the command has been read; null when nothing
        // may reach the child.
        std::function<void(FunctionCallTest&, int64_t thread)> child_plays;
        std::string logged;
    };
    const std::vector<Case> cases = {
        {"the child's output ends mid-call", echo_id, nullptr,
         [](FunctionCallTest& t, int64_t) { t.child().close_output(); },
         "An error occurred performing a function Echo: Unexpected end of stream from child process"},
        {"a separator is wrong", echo_id, nullptr,
         [](FunctionCallTest& t, int64_t thread) {
             // A finished frame with result 0 whose next byte is 0x41 (65) where the -1 separator
             // belongs.
             t.child().write(Wire().message(thread, CodeToParent::finished).i32(0).byte(0x41).byte(0));
         },
         "An error occurred performing a function Echo: Expected a -1 separator byte, but received 65"},
        {"a callback has no handler", echo_id, nullptr,
         [](FunctionCallTest& t, int64_t thread) {
             t.child().write(Wire().message(thread, CodeToParent::get_clipboard_data).sep());
         },
         "No handler exists for response code: CodeToParent::get_clipboard_data"},
        {"the channel is already broken and no new child can be started", echo_id,
         [](FunctionCallTest& t) { t.parent().mark_channel_broken("the child went away"); }, nullptr,
         "An error occurred performing a function Echo: the plug-in child process could not be started again"},
        {"the id was never registered", 42, nullptr, nullptr,
         "An error occurred performing a function with ID 42: No plug-in function or script step is registered "
         "with ID 42"},
        {"the plug-in is not initialised", echo_id, [](FunctionCallTest& t) { t.parent().set_init(false); }, nullptr,
         "Plug-in function with ID 1 cannot be performed: the plug-in is not initialised"},
        {"there is no bridge object", echo_id, [](FunctionCallTest& t) { t.bridge.reset(); }, nullptr,
         "Plug-in function with ID 1 cannot be performed: the plug-in is not loaded"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Reset before rebuilding, so only one bridge owns the global at a time. Each case starts
        // fresh, so a channel closed or broken by the previous case does not carry over.
        bridge.reset();
        bridge = std::make_unique<ScopedBridge>();
        if (c.before) c.before(*this);
        HostCall call(c.function_id, {"x"});
        // The command must be read before the child plays, both for its thread id and so the
        // bridge's write is not left pending.
        if (c.child_plays) c.child_plays(*this, read_call(child()).frame.thread_id);
        EXPECT_EQ(call.get(), -1);
        // With the bridge destroyed, child() would dereference null, so the nothing-sent check
        // applies only while a bridge exists.
        if (!c.child_plays && bridge) {
            EXPECT_TRUE(child().nothing_sent());
        }
        EXPECT_TRUE(log.contains(c.logged)) << log.contents();
    }
}

TEST_F(FunctionCallTest, TwoHostThreadsCallAtOnce) {
    HostCall first(echo_id, {"one"});
    HostCall second(echo_id, {"two"});
    // Both commands may arrive in either order, so they are keyed by thread id rather than by
    // arrival.
    std::map<int64_t, RelayedCall> relayed;
    for (int i = 0; i < 2; ++i) {
        RelayedCall call = read_call(child());
        relayed[call.frame.thread_id] = call;
    }
    const int64_t first_thread = first.host_thread_id();
    const int64_t second_thread = second.host_thread_id();
    ASSERT_EQ(relayed.size(), 2u);
    ASSERT_EQ(relayed.count(first_thread), 1u);
    ASSERT_EQ(relayed.count(second_thread), 1u);

    // Answered in the reverse order of the calls.
    for (int64_t thread : {second_thread, first_thread}) {
        const RelayedCall& call = relayed[thread];
        const std::u16string text = text_of(thread, call.parameter_tokens[0]);
        set_text(thread, call.result_token, text + u"!");
        child().write(Wire().finished(thread, thread == first_thread ? 1 : 2));
    }
    EXPECT_EQ(second.get(), 2);
    EXPECT_EQ(first.get(), 1);
    EXPECT_EQ(first.result.GetAsText().GetUTF8(), "one!");
    EXPECT_EQ(second.result.GetAsText().GetUTF8(), "two!");
}

TEST_F(FunctionCallTest, FunctionCallsDropTheThreadsReportedErrorScriptStepsKeepIt) {
    for (const int16_t id : {echo_id, step_id}) {
        HostCall call(id, {});
        const int64_t thread = read_call(child()).frame.thread_id;
        // The on_error payload is text, an i32 and a byte; the bridge answers with an empty body,
        // so only the separator follows.
        callback(thread, CodeToParent::on_error, Wire().text(u"went wrong").i32(1).byte(0));
        child().expect_separator();
        child().write(Wire().finished(thread, 0));
        EXPECT_EQ(call.get(), 0);
        // The entry stays; only a function call empties it.
        ASSERT_EQ(parent().last_plugin_exceptions.count(thread), 1u);
        // The entry is null after the function call and holds the error after the script step.
        EXPECT_EQ(parent().last_plugin_exceptions.at(thread) == nullptr, id == echo_id) << id;
    }
}

// The names and blocked signals of this process's threads, from /proc.
std::vector<std::pair<std::string, std::string>> threads_with_blocked_signals() {
    std::vector<std::pair<std::string, std::string>> threads;
    DIR* tasks = opendir("/proc/self/task");
    if (tasks == nullptr) return threads;
    while (const dirent* entry = readdir(tasks)) {
        const std::string task = std::string("/proc/self/task/") + entry->d_name;
        std::ifstream comm(task + "/comm");
        std::string name;
        if (!std::getline(comm, name)) continue;
        std::ifstream status(task + "/status");
        std::string line;
        std::string blocked;
        while (std::getline(status, line))
            if (line.rfind("SigBlk:", 0) == 0) blocked = line.substr(7);
        threads.emplace_back(name, blocked);
    }
    closedir(tasks);
    return threads;
}

TEST_F(FunctionCallTest, WorkerIsNamedAndKeepsTheChildExitSignalAway) {
    HostCall call(echo_id, {});
    const RelayedCall relayed = read_call(child());

    // The platform keeps 15 characters of "Velmora_plugin_function".
    int workers = 0;
    for (const auto& [name, blocked] : threads_with_blocked_signals()) {
        // A thread name is matched against its truncated form, as the comment above notes.
        if (name != "Velmora_plugin_") continue;
        ++workers;
        const unsigned long long mask = std::stoull(blocked, nullptr, 16);
        // Signal n is bit n-1 of the mask, since signal 1 is bit 0.
        EXPECT_NE(mask & (1ULL << (SIGCHLD - 1)), 0u);
    }
    // Checked while the call is still pending, before the finished frame below ends the worker;
    // exactly one call means exactly one worker.
    EXPECT_EQ(workers, 1);
    child().write(Wire().finished(relayed.frame.thread_id, 0));
    EXPECT_EQ(call.get(), 0);
}

// The host evaluates the child's expression on the thread that serves the
// callback; the plug-in function in it is relayed from there as an exchange
// of its own, under an id no thread has. Until it ends, a frame for the
// outer exchange is a fault.
TEST_F(FunctionCallTest, CallFromInsideACallbackNestsUnderAnIdOfItsOwn) {
    // Registering Echo with the host simulator lets evaluating "Echo(1)" reach do_function again
    // from the thread serving the callback.
    hostsim::Host::instance().register_function(
        {fmx::QuadChar("Abcd"), echo_id, "Echo", "Echo(x)", "", 1, 1, 0, &do_function});
    for (const bool outer_frame_too_early : {false, true}) {
        SCOPED_TRACE(outer_frame_too_early ? "a frame for the outer exchange first" : "in order");
        HostCall call(echo_id, {});
        const int64_t thread = read_call(child()).frame.thread_id;
        child().write(Wire().message(thread, CodeToParent::evaluate_expression).text(u"Echo(1)").sep());
        const RelayedCall nested = read_call(child());
        EXPECT_NE(nested.frame.thread_id, thread);
        EXPECT_TRUE(ChildChannel::is_nested_exchange_id(nested.frame.thread_id));
        EXPECT_EQ(nested.parameter_tokens.size(), 1u);

        if (outer_frame_too_early) {
            // Finishing the outer exchange while the nested one is open fails the outer call with
            // -1, and the nested call is left unanswered for that round.
            child().write(Wire().finished(thread, 3));
            EXPECT_EQ(call.get(), -1);
            EXPECT_TRUE(log.contains("whose exchange waits for a nested call to end"));
            continue;
        }
        child().write(Wire().finished(nested.frame.thread_id, 0));
        // Once the nested call ends, the evaluate_expression reply reaches the outer thread: an
        // i16 error code of 0 and an i64 the test does not check, then a separator.
        EXPECT_EQ(child().read_callback_result().thread_id, thread);
        EXPECT_EQ(child().i16(), 0);
        child().i64();
        child().expect_separator();
        child().write(Wire().finished(thread, 3));
        EXPECT_EQ(call.get(), 3);
    }
}

}  // namespace
}  // namespace testing
}  // namespace corvane
