// The protocol on its own: a channel over bare pipes, with locks of its own
// and no bridge object behind it.

#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <vector>

#include "FakeChild.h"
#include "channel/ChildChannel.h"
#include "util/TestLogging.h"

namespace corvane {
namespace testing {
namespace {

// Plays the child on the test thread while exchanges run on other threads. The channel's streams
// are handed over by the FakeChild's callback.
class ChildChannelTest : public ::testing::Test {
protected:
    // Runs before the members are destroyed, so the child's output is closed while channel and
    // child still exist. The parent ends are then closed, skipping any the child never set.
    ~ChildChannelTest() override {
        child.close_output();
        for (FILE_PTR stream : {in, out})
            if (stream != nullptr) std::fclose(stream);
    }

    FrameHeader header(int64_t thread_id, const std::string& quad = "Abcd") const {
        // The thread id fills both id fields of the frame; the code, the 3, the 9 and the flag are
        // the same in every frame built here.
        return FrameHeader{CodeToChild::do_function, quad, thread_id, thread_id, 3, 9, true};
    }

    // An exchange on a thread of its own; `served` gets the callback codes.
    std::future<int32_t> start_exchange(int64_t thread_id, std::vector<CodeToParent>* served = nullptr) {
        // std::launch::async gives each exchange a real thread, so the test thread stays free to
        // play the child and two exchanges can wait at once.
        return std::async(std::launch::async, [this, thread_id, served] {
            const std::string quad = "Abcd";
            return channel.exchange(header(thread_id, quad), PipeMessageSource(),
                                    [this, served](CodeToParent code, int64_t) {
                                        // Each callback message from the child is followed by a
                                        // separator, read here under the channel's read before the
                                        // code is recorded, so the next header starts in step.
                                        channel.read([&] { channel.consume_separator(); });
                                        if (served != nullptr) served->push_back(code);
                                    });
        });
    }

    ScopedTestLog log;
    FILE_PTR in = nullptr;
    FILE_PTR out = nullptr;
    int64_t pending = 0;
    std::mutex output_lock;
    std::mutex input_lock;
    std::condition_variable message_check;
    // Members are built in declaration order, so channel is made from in and out while they are
    // still null, and child, declared last, assigns them afterwards.
    ChildChannel channel{ChannelEnds{in, out, pending}, ChannelLocks{output_lock, input_lock, message_check}};
    FakeChild child{[this](FILE_PTR read_end, FILE_PTR write_end) {
        in = read_end;
        out = write_end;
    }};
};

TEST_F(ChildChannelTest, FrameIsByteExact) {
    channel.send_frame(header(7), PipeMessageSource());
    const Bytes expected{0, 0, 0, 0, 0, 0, 0, 7,    0, 0, 0, 0, 0, 0, 0, 3,    0, 0, 0, 0, 0,    0, 0,
                         9, 0, 1, 0, 0, 0, 8, 0x41, 0, 0x62, 0, 0x63, 0, 0x64, 0, 0xFF};
    EXPECT_EQ(child.read(expected.size()), expected);
}

TEST_F(ChildChannelTest, EachThreadGetsItsOwnAnswerAndCallbacks) {
    std::vector<CodeToParent> served_to_5;
    auto first = start_exchange(5, &served_to_5);
    auto second = start_exchange(6);
    // Both frames are out before the child answers, in either order.
    child.read_frame();
    child.expect_separator();
    child.read_frame();
    child.expect_separator();

    // Thread 6's answer comes first even if its frame went out second. The callback for 5, with
    // its separator, precedes 5's own answer of 50.
    child.write(Wire().finished(6, 60).message(5, CodeToParent::is_empty).sep().finished(5, 50));
    // A bounded wait turns a hang into a test failure.
    ASSERT_EQ(second.wait_for(hang_limit), std::future_status::ready);
    ASSERT_EQ(first.wait_for(hang_limit), std::future_status::ready);
    EXPECT_EQ(second.get(), 60);
    EXPECT_EQ(first.get(), 50);
    EXPECT_EQ(served_to_5, std::vector<CodeToParent>{CodeToParent::is_empty});
    // Once both answers are taken, no header is left waiting to be claimed by another thread.
    EXPECT_EQ(channel.pending_header(), 0);
    EXPECT_FALSE(channel.is_broken());
}

// Each fault leaves the stream out of step: the exchange fails, the channel
// is broken with the cause, nothing more is sent, and a reset (new streams of
// a new child) makes it usable again.
TEST_F(ChildChannelTest, FaultsBreakTheChannelUntilReset) {
    struct Fault {
        const char* name;
        Bytes from_child;
        bool then_end_of_stream;
        const char* cause;
    };
    const std::vector<Fault> faults{
        {"bad separator after the header", Wire().i64(5).byte(0x17).bytes, false, "Expected a -1 separator byte"},
        {"header for a thread that waits for nothing", Wire().i64(99).sep().bytes, false,
         "no exchange in progress"},
        {"answer cut short", Wire().i64(5).sep().i16(1).bytes, true, "Unexpected end of stream"},
    };
    for (const Fault& fault : faults) {
        SCOPED_TRACE(fault.name);
        // Each fault starts from a reset channel, since the fault before left it broken.
        channel.reset();
        auto exchange = start_exchange(5);
        child.read_frame();
        child.expect_separator();
        child.write(fault.from_child);
        // Closing the output makes the shortened answer run into the end of the stream, which is
        // the cause this case expects.
        if (fault.then_end_of_stream) child.close_output();
        ASSERT_EQ(exchange.wait_for(hang_limit), std::future_status::ready);
        EXPECT_THROW(exchange.get(), std::exception);
        EXPECT_TRUE(channel.is_broken());
        EXPECT_NE(channel.broken_message().find(fault.cause), std::string::npos) << channel.broken_message();

        // A broken channel refuses to send, and the child's side stays empty.
        EXPECT_THROW(channel.send_frame(header(5), PipeMessageSource()), std::exception);
        EXPECT_TRUE(child.nothing_sent());
    }
    channel.reset();
    EXPECT_FALSE(channel.is_broken());
    channel.send_frame(header(8), PipeMessageSource());
    EXPECT_EQ(child.read_frame().thread_id, 8);
}

}  // namespace
}  // namespace testing
}  // namespace corvane
