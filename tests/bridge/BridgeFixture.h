#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdio>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "FakeChild.h"
#include "PipeParent.h"
#include "exception/TobrinException.h"
#include "hostsdk/Host.h"
#include "util/TestLogging.h"
#include "util/lin/FileUtils.h"

namespace corvane {
namespace testing {

// The thread the callback tests make their exchanges on.
constexpr int64_t thread_5 = 5;

// A bridge object wired to a scripted child, with a test log.
class BridgeTest : public ::testing::Test {
protected:
    // Reads the command frame of an exchange and checks whose it is.
    void expect_command(int64_t thread_id) {
        const ParentFrame frame = child.read_frame();
        EXPECT_EQ(frame.thread_id, thread_id);
        EXPECT_EQ(frame.code, static_cast<int16_t>(CodeToChild::do_function));
        child.expect_separator();
    }
    // Sends one callback message for the thread and reads its answer's frame
    // up to the body, which the caller reads next.
    void callback(int64_t thread_id, CodeToParent code, const Wire& payload = Wire()) {
        child.write(Wire().message(thread_id, code).raw(payload.bytes).sep());
        const ParentFrame frame = child.read_callback_result();
        EXPECT_EQ(frame.thread_id, thread_id);
        EXPECT_EQ(frame.quad_char, u"Abcd");
    }

    ScopedTestLog log;
    PipeParent parent;
    FakeChild child{parent};
};

// A callback that ends its exchange with an error.
struct FailingCallback {
    CodeToParent code;
    Wire payload;
    std::string error;
};

// A bridge with one exchange in progress on thread 5 from the start of each
// test (a test that needs set-up first starts it itself), and the callbacks'
// answers read whole: the body, then the separator.
class ExchangeTest : public BridgeTest {
protected:
    void SetUp() override { start_exchange(); }
    void TearDown() override {
        if (exchange) finish_exchange();
    }
    void start_exchange() {
        exchange = std::make_unique<Exchange>(parent, child, thread_5);
        expect_command(thread_5);
    }
    // The host sees what the exchange changed once it is over.
    void finish_exchange(int32_t result = 0) {
        child.write(Wire().finished(thread_5, result));
        EXPECT_EQ(exchange->get(), result);
        exchange.reset();
    }
    // Runs one callback in an exchange of its own that it is expected to end;
    // the failure's message.
    std::string failing_exchange(CodeToParent code, const Wire& payload) {
        Exchange failing(parent, child, thread_5);
        expect_command(thread_5);
        child.write(Wire().message(thread_5, code).raw(payload.bytes).sep());
        return failing.error();
    }

    void no_answer(CodeToParent code, const Wire& payload = Wire()) {
        callback(thread_5, code, payload);
        child.expect_separator();
    }
    int16_t answer_int16(CodeToParent code, const Wire& payload = Wire()) {
        return answer(code, payload, [this] { return child.i16(); });
    }
    int32_t answer_int32(CodeToParent code, const Wire& payload = Wire(), int64_t thread_id = thread_5) {
        return answer(code, payload, [this] { return child.i32(); }, thread_id);
    }
    int64_t answer_int64(CodeToParent code, const Wire& payload = Wire()) {
        return answer(code, payload, [this] { return child.i64(); });
    }
    // A byte answer: 0 or 1.
    uint8_t answer_byte(CodeToParent code, const Wire& payload = Wire()) {
        return answer(code, payload, [this] { return child.byte(); });
    }
    std::u16string answer_text(CodeToParent code, const Wire& payload = Wire()) {
        return answer(code, payload, [this] { return child.text(); });
    }
    // An answer of an int16 host error and a token.
    std::pair<int16_t, int64_t> error_and_token(CodeToParent code, const Wire& payload) {
        return answer(code, payload, [this] {
            const int16_t error = child.i16();
            return std::make_pair(error, child.i64());
        });
    }
    // An answer of exactly size bytes.
    Bytes answer_bytes(CodeToParent code, const Wire& payload, size_t size) {
        return answer(code, payload, [this, size] { return child.read(size); });
    }

    // Host values held for thread 5, and what the child reads of them.
    int64_t create_text(const std::u16string& units) {
        return answer_int64(CodeToParent::create_fm_text, Wire().text(units));
    }
    int64_t create_data() { return answer_int64(CodeToParent::create_empty_fm_data); }
    int64_t create_text_data(const std::u16string& units) {
        const int64_t data = create_data();
        no_answer(CodeToParent::set_string_data, Wire().i64(data).text(units));
        return data;
    }
    int32_t text_length(int64_t token, int64_t thread_id = thread_5) {
        return answer_int32(CodeToParent::get_text_length, Wire().i64(token), thread_id);
    }
    std::u16string data_as_string(int64_t token) {
        return answer_text(CodeToParent::get_fm_data_as_string, Wire().i64(token));
    }
    bool is_empty(int64_t token) { return answer_byte(CodeToParent::is_empty, Wire().i64(token)) != 0; }

    std::unique_ptr<Exchange> exchange;

private:
    template <class Read>
    std::invoke_result_t<Read&> answer(CodeToParent code, const Wire& payload, Read read, int64_t thread_id = thread_5) {
        callback(thread_id, code, payload);
        auto value = read();
        child.expect_separator();
        return value;
    }
};

// The same with a host text, owned by the call, for the child to style.
class CallTextTest : public ExchangeTest {
protected:
    void SetUp() override {
        host_text.Assign("hello world", fmx::Text::kEncoding_UTF8);
        call = std::make_unique<PipeParent::ScopedCallTokens>(
            parent, std::vector<TypedToken>{{token_of(host_text), TokenType::text}});
        ExchangeTest::SetUp();
    }

    fmx::Text host_text;
    std::unique_ptr<PipeParent::ScopedCallTokens> call;
};

// A bridge of its own with a command begun on thread 5, for a case that may
// break the channel and so cannot share one.
struct StandaloneExchange {
    StandaloneExchange() {
        child.read_frame();
        child.expect_separator();
    }

    ScopedTestLog log;
    PipeParent parent;
    FakeChild child{parent};
    Exchange exchange{parent, child, thread_5};
};

// A host file with a small table, attached as "Stock" to a fresh host; the
// host is fresh again afterwards.
class HostFile {
public:
    HostFile() : path(FileUtils::get_temporary_file_path("bridge_sql_", ".sqlite", "/tmp")) {
        sqlite3* db = nullptr;
        EXPECT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db,
                               "CREATE TABLE items(name TEXT, qty INTEGER);"
                               "INSERT INTO items VALUES ('a', 1), ('b', 2), ('c', 3);",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(db);
        hostsim::Host::instance().reset();
        hostsim::Host::instance().attach_file("Stock", path);
    }
    ~HostFile() {
        hostsim::Host::instance().reset();
        std::remove(path.c_str());
    }
    HostFile(const HostFile&) = delete;
    HostFile& operator=(const HostFile&) = delete;

    const std::string path;
};

}  // namespace testing
}  // namespace corvane
