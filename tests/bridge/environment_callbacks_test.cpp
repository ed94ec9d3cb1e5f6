/*
 * Tests how the bridge serves the child's environment callbacks: triggering host scripts,
 * evaluating expressions, running SQL and reading the rows back through the vector callbacks,
 * listing an archive's manifest attributes, and recording errors and a library path. Each test
 * sends a callback code with a Wire payload through the ExchangeTest fixture on thread 5, then
 * checks the answer, the simulated host's records and the log. ScopedHost resets the process-wide
 * host around every test, so scripts and functions declared in one test stay out of the next. The
 * last test sets two globals for a free function entry so the host can call back into the bridge
 * while a callback is served, and checks that this call is refused.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <minizip/zip.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "BridgeFixture.h"
#include "FMUtils.h"
#include "hostsdk/Host.h"
#include "util/lin/FileUtils.h"

namespace corvane {
namespace testing {
namespace {

// The host with its scripts and files as a test leaves them; back to a new
// host afterwards.
class ScopedHost {
public:
    // The constructor resets too, so a test starts from a new host whatever an earlier test left
    // behind.
    ScopedHost() { host().reset(); }
    ~ScopedHost() { host().reset(); }
    // Copies are deleted so each scope has a single object doing the resets.
    ScopedHost(const ScopedHost&) = delete;
    ScopedHost& operator=(const ScopedHost&) = delete;

    // Every call reaches the same singleton, which is why the tests depend on the resets.
    static hostsim::Host& host() { return hostsim::Host::instance(); }
};

// A bridge with one exchange in progress on thread 5, whose host can start
// scripts.
class EnvironmentCallbackTest : public ExchangeTest {
protected:
    void SetUp() override {
        // This is set before the base SetUp so the exchange it starts already carries the host's
        // start-script entry.
        parent.init_params.c_start_script = hostsim::Host::start_script_entry();
        ExchangeTest::SetUp();
    }

    // Members are built before SetUp and destroyed after TearDown, so the host is reset before the
    // exchange starts and again once it is over.
    ScopedHost host;
};

TEST_F(EnvironmentCallbackTest, TriggerScriptRunsTheHostsStartScriptEntry) {
    // Only "Report" is declared, yet the lowercase "report" case is still triggered and is
    // recorded with the name as sent.
    ScopedHost::host().declare_script("Report");
    // The second case passes this token, and its text comes back as the run's parameter.
    const int64_t parameter = create_text_data(u"for May");
    struct Case {
        const char16_t* script;
        int32_t settings;
        int64_t parameter_token;
        int16_t error;
        bool triggered;
        FMX_ScriptControl control;
        bool has_parameter;
    };
    // Tracing the settings: 0x102 & 0xFF gives control 2, and 0x003 gives 3.
    const std::vector<Case> cases = {
        // Only the low 8 bits of the settings are the host's control value.
        {u"Report", 0x102, 0, 0, true, 2, false},
        {u"report", 0x003, parameter, 0, true, 3, true},
        {u"Missing", 0, 0, fmx::kErrScriptMissing, false, 0, false},
        // A parameter that names no live value runs nothing.
        {u"Report", 0, 0x7F00DEADBEE0, fmx::kErrInvalidArgument, false, 0, false},
    };
    for (const Case& c : cases) {
        // Cleared for every case, so runs holds only the triggers of this case.
        ScopedHost::host().clear_triggered_scripts();
        // The payload is the file name, the script name, the int32 settings and the int64
        // parameter token; the answer is one int16 error.
        EXPECT_EQ(answer_int16(CodeToParent::trigger_script,
                               Wire().text(u"Sales").text(c.script).i32(c.settings).i64(c.parameter_token)),
                  c.error)
            << c.settings;

        const auto runs = ScopedHost::host().triggered_scripts();
        ASSERT_EQ(runs.size(), c.triggered ? 1u : 0u) << c.settings;
        // A failed case only has to leave no run recorded.
        if (!c.triggered) continue;
        EXPECT_EQ(runs[0].file, "Sales");
        EXPECT_EQ(runs[0].script, utf16_to_utf8_string(c.script));
        EXPECT_EQ(runs[0].control, c.control);
        EXPECT_EQ(runs[0].has_parameter, c.has_parameter);
        // Without a parameter the run records empty text.
        EXPECT_EQ(runs[0].parameter, c.has_parameter ? "for May" : "");
    }
    // The unknown token is logged in decimal, together with the expected type, the code and the
    // thread.
    EXPECT_TRUE(log.contains(
        fmt::format("Invalid token {:d} for fmx::Data in CodeToParent::trigger_script on thread 5", 0x7F00DEADBEE0)));
}

TEST_F(EnvironmentCallbackTest, TriggerScriptWithoutAHostEntryAnswersAnError) {
    // The exchange is ended and started again around the change, so the new exchange runs with no
    // start-script entry.
    finish_exchange();
    parent.init_params.c_start_script = nullptr;
    ScopedHost::host().declare_script("Report");
    start_exchange();

    // The script is declared, but with no entry the answer is kErrGeneric, nothing is recorded,
    // and the log names the script and the file.
    EXPECT_EQ(answer_int16(CodeToParent::trigger_script, Wire().text(u"Sales").text(u"Report").i32(0).i64(0)),
              fmx::kErrGeneric);
    EXPECT_TRUE(ScopedHost::host().triggered_scripts().empty());
    EXPECT_TRUE(log.contains("script Report in file Sales was not triggered"));
}

TEST_F(EnvironmentCallbackTest, EvaluateExpressionAnswersTheHostsErrorAndAHeldValue) {
    struct Case {
        std::u16string expression;
        int16_t error;
        std::u16string value;
    };
    // The non-zero errors are the host's own codes, answered unchanged.
    const std::vector<Case> cases = {
        {u"1 + 2", 0, u"3"},
        {u"Upper(\"ab\") & \"\u00e9\"", 0, u"AB\u00e9"},
        {u"1 +", 1203, u""},
        {u"NoSuchFunction(1)", 1208, u""},
    };
    for (const Case& c : cases) {
        // The answer is the host's error followed by a token for the value held on this thread.
        const auto [error, token] = error_and_token(CodeToParent::evaluate_expression, Wire().text(c.expression));
        EXPECT_EQ(error, c.error) << utf16_to_utf8_string(c.expression);
        // The value is held for the thread whether or not the host failed:
        // a dead token would be answered "not empty".
        EXPECT_EQ(is_empty(token), c.value.empty());
        // Failed cases read back empty text, which shows their token is still live.
        EXPECT_EQ(data_as_string(token), c.value);
    }
    EXPECT_TRUE(log.contains("About to evaluate expression"));
    // The log holds a fixed line and also the expression text itself.
    EXPECT_TRUE(log.contains("Expression: 1 + 2"));
}

TEST_F(EnvironmentCallbackTest, ExecuteSql11AnswersRowsReadThroughTheVectorCallbacks) {
    // The object lives for the whole test; the queries name the file "Stock".
    const HostFile file;
    const std::u16string query = u"SELECT name, qty FROM items WHERE qty > ? AND name <> ? ORDER BY qty";
    // After the query and the file name come an int32 count of 2 and the two texts for the two ?
    // marks; the row "b" is left out by name <> ?, which leaves a and c in qty order.
    const auto [error, rows] =
        error_and_token(CodeToParent::execute_sql_11, Wire().text(query).text(u"Stock").i32(2).text(u"0").text(u"b"));
    ASSERT_EQ(error, 0);
    // The result token is a row vector holding two rows.
    ASSERT_EQ(answer_int32(CodeToParent::get_row_vect_size, Wire().i64(rows)), 2);

    const std::vector<std::pair<std::u16string, int64_t>> expected = {{u"a", 1}, {u"c", 3}};
    for (int32_t r = 0; r < 2; ++r) {
        // Each row index yields a token for that row's data vector, which is then indexed by
        // column: 0 for name, 1 for qty.
        const int64_t row = answer_int64(CodeToParent::get_row_vect_data, Wire().i64(rows).i32(r));
        EXPECT_EQ(answer_int32(CodeToParent::get_data_vect_size, Wire().i64(row)), 2);
        const int64_t name = answer_int64(CodeToParent::get_data_vect_data, Wire().i64(row).i32(0));
        const int64_t qty = answer_int64(CodeToParent::get_data_vect_data, Wire().i64(row).i32(1));
        EXPECT_EQ(data_as_string(name), expected[r].first);
        // The quantity is read as a long from the column's token.
        EXPECT_EQ(answer_int64(CodeToParent::get_long_data, Wire().i64(qty)), expected[r].second);
    }
    EXPECT_TRUE(log.contains("Sql: SELECT name, qty FROM items"));
    EXPECT_TRUE(log.contains("File name: Stock"));
}

TEST_F(EnvironmentCallbackTest, ExecuteSql11FailuresAnswerTheErrorAndAnEmptyHeldResult) {
    const HostFile file;
    struct Case {
        std::u16string sql;
        std::u16string file_name;
        int16_t error;
    };
    const std::vector<Case> cases = {
        {u"SELECT name FROM items", u"Nowhere", fmx::kErrFileMissing},
        {u"SELECT nothing FROM nowhere", u"Stock", fmx::kErrSQL},
    };
    for (const Case& c : cases) {
        // A count of 0 means no parameter texts follow the file name.
        const auto [error, rows] =
            error_and_token(CodeToParent::execute_sql_11, Wire().text(c.sql).text(c.file_name).i32(0));
        EXPECT_EQ(error, c.error);
        // Even after a failure the result token stays live and is answered as empty (byte 1).
        EXPECT_EQ(answer_byte(CodeToParent::is_row_vect_empty, Wire().i64(rows)), 1);
        // The logged message carries the error number in decimal.
        EXPECT_TRUE(log.contains(fmt::format("An error occurred during ExecuteFileSQL: {:d}", c.error)));
    }
}

// A zip archive holding the given entries, written with minizip; removed
// with the object.
class ScratchArchive {
public:
    using Entries = std::map<std::string, std::string>;
    // The archive is created fresh at a temporary .jar path under /tmp; if creation fails the test
    // is marked failed and no file exists.
    explicit ScratchArchive(const Entries& entries)
        : path(FileUtils::get_temporary_file_path("bridge_manifest_", ".jar", "/tmp")) {
        zipFile zip = zipOpen(path.c_str(), APPEND_STATUS_CREATE);
        if (zip == nullptr) {
            ADD_FAILURE() << "cannot create " << path;
            return;
        }
        // std::map iterates in ascending name order, so the entries are stored sorted by name,
        // whatever order the initializer lists them in.
        for (const auto& [entry, content] : entries) {
            EXPECT_EQ(zipOpenNewFileInZip(zip, entry.c_str(), nullptr, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                          Z_DEFAULT_COMPRESSION),
                      ZIP_OK);
            // The content length is cast to unsigned because the write call takes it in that type.
            EXPECT_EQ(zipWriteInFileInZip(zip, content.data(), static_cast<unsigned>(content.size())), ZIP_OK);
            EXPECT_EQ(zipCloseFileInZip(zip), ZIP_OK);
        }
        // Closing finishes the archive so it can be read back by the bridge.
        EXPECT_EQ(zipClose(zip, nullptr), ZIP_OK);
    }
    // The result of the remove is not checked, so a path that was never created causes no failure.
    ~ScratchArchive() { std::remove(path.c_str()); }
    ScratchArchive(const ScratchArchive&) = delete;
    ScratchArchive& operator=(const ScratchArchive&) = delete;

    const std::string path;
};

// The manifest lists its attributes in the order Manifest-Version, plugin-options, plugin-name,
// Created-By, and the answer sorts them by byte value, putting uppercase before lowercase:
// Created-By, Manifest-Version, plugin-name, plugin-options. The UTF-8 value comes back as UTF-16.
TEST_F(EnvironmentCallbackTest, ManifestAttributesInAscendingNameOrder) {
    using Attributes = std::vector<std::pair<std::u16string, std::u16string>>;
    const ScratchArchive plugin(
        ScratchArchive::Entries{{"META-INF/MANIFEST.MF",
                                 "Manifest-Version: 1.0\r\nplugin-options: AbcdYnn\r\nplugin-name: D\xc3\xa9mo\r\n"
                                 "Created-By: 17\r\n\r\n"},
                                {"a.txt", "x"}});
    // A manifest holding only a blank line, an archive with no manifest, and a path that does not
    // exist each answer zero attributes rather than an error.
    const ScratchArchive without_attributes(ScratchArchive::Entries{{"META-INF/MANIFEST.MF", "\r\n"}});
    const ScratchArchive without_manifest(ScratchArchive::Entries{{"a.txt", "x"}});
    struct Case {
        std::string archive;
        Attributes expected;
    };
    const std::vector<Case> cases = {
        {plugin.path,
         {{u"Created-By", u"17"},
          {u"Manifest-Version", u"1.0"},
          {u"plugin-name", u"D\u00e9mo"},
          {u"plugin-options", u"AbcdYnn"}}},
        {without_attributes.path, {}},
        {without_manifest.path, {}},
        {plugin.path + ".missing", {}},
    };
    for (const Case& c : cases) {
        // The callback is sent without reading its answer, which is then parsed here: an int32
        // count followed by name and value texts.
        callback(thread_5, CodeToParent::get_manifest_attributes, Wire().text(utf8_to_utf16_string(c.archive)));
        // The vector is sized from the count and then filled pair by pair, in wire order.
        Attributes answered(static_cast<size_t>(child.i32()));
        for (auto& [name, value] : answered) {
            name = child.text();
            value = child.text();
        }
        // The separator check proves nothing was sent after the last pair.
        child.expect_separator();
        EXPECT_EQ(answered, c.expected) << c.archive;
    }
}

TEST_F(EnvironmentCallbackTest, OnErrorKeepsTheThreadsLastErrorAndStoreDllPathTheLastPath) {
    // The payload is the message text, an int32 severity and a byte for the expired flag.
    no_answer(CodeToParent::on_error, Wire().text(u"first").i32(plugin_exception::SEVERE).byte(0));
    // Any non-zero byte means expired.
    no_answer(CodeToParent::on_error, Wire().text(u"second \u00e9").i32(plugin_exception::WARNING).byte(7));
    // The path is sent as UTF-16 and is stored as UTF-8.
    no_answer(CodeToParent::store_dll_path, Wire().text(u"/opt/plug-ins/\u00e9/bridge.so"));
    // The bridge's records are read once the exchange is over.
    finish_exchange();

    // One record per thread: the second error replaced the first.
    ASSERT_EQ(parent.last_plugin_exceptions.size(), 1u);
    const plugin_exception& error = *parent.last_plugin_exceptions.at(thread_5);
    // The UTF-16 text was converted to UTF-8 bytes.
    EXPECT_EQ(error.msg, "second \xc3\xa9");
    EXPECT_EQ(error.get_error_level(), plugin_exception::WARNING);
    EXPECT_TRUE(error.is_expired);
    EXPECT_EQ(parent.dll_path, "/opt/plug-ins/\xc3\xa9/bridge.so");
}

// --- Re-entry: the host calls a plug-in function of this bridge while the
// bridge acts on a callback on the same thread.

struct ReentryObservation {
    // Records whether the entry ran while its thread was serving a callback.
    bool serving = false;
    // The refusal's what() text, left empty if no exception was thrown.
    std::string refusal;
    // Measured around the send alone.
    std::chrono::steady_clock::duration refusal_took{};
};

// The host calls the entry through a plain function pointer, so the test reaches the entry through
// these globals; they are set before the call and cleared when the test ends.
std::atomic<PipeParent*> reentry_bridge{nullptr};
std::atomic<ReentryObservation*> reentry_observation{nullptr};

// Stands in for the bridge's function entry: it tries to relay the call.
FMX_ErrorCode relaying_entry(FMX_Int16, const fmx::ExprEnv& environment, const fmx::DataVect&, fmx::Data&) {
    // Both globals must be set before the host can reach this entry.
    ReentryObservation& seen = *reentry_observation.load();
    // Recorded before the send, so it shows the thread's state during the callback.
    seen.serving = PipeParent::is_serving_callback_on_current_thread();
    const auto start = std::chrono::steady_clock::now();
    try {
        // This tries to relay do_function for "Abcd" with the host's environment; the refusal
        // arrives as a tobrin_exception.
        reentry_bridge.load()->send_cmd(CodeToChild::do_function, "Abcd", PipeMessageSource(), true, 0, 0, 0,
                                        environment);
    } catch (const tobrin_exception& e) {
        seen.refusal = e.what();
    }
    seen.refusal_took = std::chrono::steady_clock::now() - start;
    // The returned error makes the host's evaluation fail, and that error becomes the answer to
    // evaluate_expression.
    return fmx::kErrGeneric;
}

TEST_F(EnvironmentCallbackTest, APluginFunctionCalledWhileServingACallbackIsRefusedAtOnce) {
    ReentryObservation seen;
    reentry_bridge = &parent;
    reentry_observation = &seen;
    // Registration returns 0 on success; the entry is relaying_entry.
    ASSERT_EQ(ScopedHost::host().register_function(
                  {fmx::QuadChar("Abcd"), 1, "Relay", "Relay(x)", "", 1, 1, 0, &relaying_entry}),
              0);
    // Before any callback, the test thread is not serving one.
    EXPECT_FALSE(PipeParent::is_serving_callback_on_current_thread());

    // Evaluating Relay(1) makes the host call relaying_entry while the evaluate_expression
    // callback is being served.
    const auto [error, token] = error_and_token(CodeToParent::evaluate_expression, Wire().text(u"Relay(1) + 1"));
    EXPECT_EQ(error, fmx::kErrGeneric);
    EXPECT_TRUE(is_empty(token));
    // The refused call sent nothing: the only frame was the answer.
    EXPECT_TRUE(child.nothing_sent());
    // The exchange goes on and ends, and the next one runs.
    const auto [next_error, next_token] = error_and_token(CodeToParent::evaluate_expression, Wire().text(u"2 * 3"));
    // The channel still answers a plain expression after the refusal.
    EXPECT_EQ(next_error, 0);
    EXPECT_EQ(data_as_string(next_token), u"6");
    // Ending this exchange, then starting and ending another, shows the refusal left no exchange
    // stuck.
    finish_exchange(7);
    start_exchange();
    finish_exchange(8);

    EXPECT_TRUE(seen.serving);
    EXPECT_EQ(seen.refusal,
              "A plug-in function cannot be called while the same thread serves a callback of the plug-in");
    // Under a second shows the refusal does not wait on the child.
    EXPECT_LT(seen.refusal_took, std::chrono::seconds(1));
    EXPECT_FALSE(parent.is_channel_broken());
    // Cleared because seen and the fixture are about to go away.
    reentry_bridge = nullptr;
    reentry_observation = nullptr;
}

}  // namespace
}  // namespace testing
}  // namespace corvane
