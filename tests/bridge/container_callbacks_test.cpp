/*
 * Tests the container callbacks a child uses to build, read and store binary values, through a
 * bridge with an exchange open on thread 5. The child's side is played by ExchangeTest helpers
 * that send a callback code with its payload and read back the answer. Containers are named by
 * int64 tokens, and the call's own values are made reachable by PipeParent::ScopedCallTokens,
 * whose lifetime also bounds what was reached through them. A bad size, offset or file ends only
 * its own exchange and leaves the channel usable, while a raw byte count that cannot be honoured
 * breaks the channel.
 */
#include <gtest/gtest.h>
#include <fmt/format.h>

#include <memory>
#include <string>
#include <vector>

#include "BridgeFixture.h"
#include "FMUtils.h"
#include "support/Scratch.h"

namespace corvane {
namespace testing {
namespace {

// Built from the string's full length, so embedded zero bytes are kept.
Bytes bytes_of(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Raw bytes as the child sends them: a count, then the bytes.
Wire counted(const Bytes& bytes) { return Wire().i32(static_cast<int32_t>(bytes.size())).raw(bytes); }

// A container's streams as (type, bytes) pairs.
using Streams = std::vector<std::pair<std::string, std::string>>;

// Reads every stream through the host API directly, to check what the host holds after an exchange
// as opposed to what the callbacks report.
Streams streams_of(const fmx::BinaryData& container) {
    Streams streams;
    for (FMX_Int32 i = 0; i < container.GetCount(); ++i) {
        fmx::QuadChar type;
        container.GetType(i, type);
        // The buffer is sized to the stream before GetData fills it from offset 0, so a
        // zero-length stream yields an empty string.
        std::string bytes(container.GetSize(i), '\0');
        container.GetData(i, 0, static_cast<FMX_UInt32>(bytes.size()), &bytes[0]);
        streams.emplace_back(type.AsString(), bytes);
    }
    return streams;
}

// A bridge with one exchange in progress on thread 5, and the child's view of
// containers.
class ContainerCallbackTest : public ExchangeTest {
protected:
    // Asks for exactly size bytes and reads that many back; the cases below show zeros wherever
    // the stream runs short.
    Bytes stream_data(int64_t binary, int32_t index, int32_t offset, int32_t size) {
        return answer_bytes(CodeToParent::get_stream_data, Wire().i64(binary).i32(index).i32(offset).i32(size),
                            static_cast<size_t>(size));
    }
    // The container's streams as the child reads them.
    Streams streams_through_callbacks(int64_t binary) {
        // Mirrors streams_of using callbacks alone: first the count, then for each index its type,
        // its size and all of its bytes.
        Streams streams;
        const int32_t count = answer_int32(CodeToParent::get_stream_count, Wire().i64(binary));
        for (int32_t i = 0; i < count; ++i) {
            const std::u16string type = answer_text(CodeToParent::get_stream_type, Wire().i64(binary).i32(i));
            const int32_t size = answer_int32(CodeToParent::get_stream_size, Wire().i64(binary).i32(i));
            const Bytes bytes = stream_data(binary, i, 0, size);
            // The type is narrowed unit by unit, which keeps the ASCII types used with this helper
            // intact.
            streams.emplace_back(std::string(type.begin(), type.end()), std::string(bytes.begin(), bytes.end()));
        }
        return streams;
    }
    int64_t create_binary() { return answer_int64(CodeToParent::create_fm_binary); }
    void add_stream(int64_t binary, const std::u16string& type, const std::string& bytes) {
        // The type goes as text and the bytes as a 32-bit count followed by the bytes themselves.
        no_answer(CodeToParent::add_stream_data, Wire().i64(binary).text(type).raw(counted(bytes_of(bytes)).bytes));
    }
};

TEST_F(ContainerCallbackTest, BuiltStreamByStreamAndReadBack) {
    fmx::Data result;
    // Registering result as a data token is what lets the child name it later in
    // write_fm_binary_to_fm_data.
    const PipeParent::ScopedCallTokens call(parent, {{token_of(result), TokenType::data}});

    const int64_t binary = create_binary();
    add_stream(binary, u"JPEG", "abcdef");
    no_answer(CodeToParent::add_stream_fnam, Wire().i64(binary).text(u"photo.jpg"));
    // 640 and -2 are sent as 16-bit values, and the SIZE stream expected below holds them
    // big-endian, 0x0280 then 0xFFFE.
    no_answer(CodeToParent::add_stream_size, Wire().i64(binary).i16(640).i16(-2));
    add_stream(binary, u"EMPT", "");  // no raw bytes follow a size of 0
    const Streams expected = {
        {"JPEG", "abcdef"}, {"FNAM", "photo.jpg"}, {"SIZE", std::string("\x02\x80\xff\xfe", 4)}, {"EMPT", ""}};
    EXPECT_EQ(streams_through_callbacks(binary), expected);
    // The total adds every stream: 6 bytes of JPEG, 9 of the file name, 4 of SIZE and none of
    // EMPT.
    EXPECT_EQ(answer_int32(CodeToParent::get_stream_total_size, Wire().i64(binary)), 6 + 9 + 4 + 0);
    EXPECT_EQ(answer_text(CodeToParent::get_stream_fnam, Wire().i64(binary)), u"photo.jpg");
    EXPECT_TRUE(log.contains("Add stream data result: 0"));
    EXPECT_TRUE(log.contains("Add stream filename result: 0"));
    EXPECT_TRUE(log.contains("Add stream size result: 0"));
    EXPECT_TRUE(log.contains("Get stream filename result: 0"));

    // Offsets and sizes: always exactly the size asked for, zero where the
    // stream has nothing.
    struct Case {
        int32_t index;
        int32_t offset;
        int32_t size;
        std::string expected;
    };
    // Reads past the end are filled with zeros. At offset 4 of six bytes, a read of 5 gives the
    // last two bytes and three zeros. An offset at or beyond the end, the empty stream at index 3,
    // or an index outside 0 to 3 gives zeros only.
    const std::vector<Case> reads = {
        {0, 0, 6, "abcdef"},
        {0, 2, 3, "cde"},
        {0, 4, 5, std::string("ef\0\0\0", 5)},
        {0, 6, 2, std::string(2, '\0')},
        {0, 99, 2, std::string(2, '\0')},
        {0, 0, 0, ""},
        {3, 0, 3, std::string(3, '\0')},
        {9, 0, 2, std::string(2, '\0')},
        {-1, 0, 2, std::string(2, '\0')},
    };
    for (const Case& c : reads)
        EXPECT_EQ(stream_data(binary, c.index, c.offset, c.size), bytes_of(c.expected))
            << c.index << "/" << c.offset << "/" << c.size;

    no_answer(CodeToParent::remove_stream, Wire().i64(binary).text(u"SIZE"));
    // Removing a type the container lacks is answered like any other removal, with no error ending
    // the exchange.
    no_answer(CodeToParent::remove_stream, Wire().i64(binary).text(u"NONE"));
    // Written after SIZE was removed, so the host's value ends with the three remaining streams.
    no_answer(CodeToParent::write_fm_binary_to_fm_data, Wire().i64(token_of(result)).i64(binary));
    EXPECT_TRUE(log.contains(fmt::format("FMData token: {:d}", token_of(result))));
    EXPECT_TRUE(log.contains(fmt::format("FMBinary token: {:d}", binary)));
    finish_exchange();
    EXPECT_EQ(result.GetNativeType(), fmx::Data::kDTBinary);
    EXPECT_EQ(streams_of(result.GetBinaryData()), (Streams{{"JPEG", "abcdef"}, {"FNAM", "photo.jpg"}, {"EMPT", ""}}));
}

TEST_F(ContainerCallbackTest, StreamTypesAreFourEightBitCharacters) {
    struct Case {
        std::u16string sent;
        std::u16string answered;
    };
    // Types are kept to four 8-bit characters. Longer ones are cut, shorter ones are padded with
    // spaces, and characters above 0xFF become '?', while é fits and survives.
    const std::vector<Case> cases = {
        {u"FILE", u"FILE"},
        {u"JPEGXX", u"JPEG"},
        {u"AB", u"AB  "},
        {u"", u"    "},
        {u"\u00e9t\u00e9!", u"\u00e9t\u00e9!"},
        {u"\u4e2d\u6587ab", u"??ab"},
    };
    const int64_t binary = create_binary();
    for (const Case& c : cases) add_stream(binary, c.sent, "x");
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(answer_text(CodeToParent::get_stream_type, Wire().i64(binary).i32(static_cast<int32_t>(i))),
                  cases[i].answered);
    // Removing goes by the same four characters.
    no_answer(CodeToParent::remove_stream, Wire().i64(binary).text(u"JPEG-and-more"));
    // Both removals match by the same four characters, so JPEG and the padded AB go and four of
    // the six streams remain.
    no_answer(CodeToParent::remove_stream, Wire().i64(binary).text(u"AB"));
    EXPECT_EQ(answer_int32(CodeToParent::get_stream_count, Wire().i64(binary)), static_cast<int32_t>(cases.size()) - 2);
}

TEST_F(ContainerCallbackTest, FileNameStreamIsReplacedNotAdded) {
    const int64_t binary = create_binary();
    // Before any FNAM stream exists, the answer is empty text and the host's not-found error is
    // logged.
    EXPECT_EQ(answer_text(CodeToParent::get_stream_fnam, Wire().i64(binary)), u"");
    EXPECT_TRUE(log.contains(fmt::format("Get stream filename result: {:d}", static_cast<int>(fmx::kErrNotFound))));

    add_stream(binary, u"FNAM", "one");
    add_stream(binary, u"FILE", "data");
    // Each new FNAM, whether from add_stream or add_stream_fnam, replaces the earlier one. That is
    // why only FILE and a single FNAM remain, with the name held as UTF-8 bytes and answered back
    // as the same text.
    add_stream(binary, u"FNAM", "two");
    no_answer(CodeToParent::add_stream_fnam, Wire().i64(binary).text(u"n\u00e9w"));
    EXPECT_EQ(streams_through_callbacks(binary), (Streams{{"FILE", "data"}, {"FNAM", "n\xc3\xa9w"}}));
    EXPECT_EQ(answer_text(CodeToParent::get_stream_fnam, Wire().i64(binary)), u"n\u00e9w");
}

TEST_F(ContainerCallbackTest, TheContainerInsideAValueLivesAsLongAsTheValue) {
    char bytes[] = {'p', 'n', 'g'};
    fmx::Data picture;
    picture.SetBinaryData(fmx::BinaryData(fmx::Text("pic.png"), 3, bytes));
    auto call = std::make_unique<PipeParent::ScopedCallTokens>(
        parent, std::vector<TypedToken>{{token_of(picture), TokenType::data}});

    // The token handed out is that of the BinaryData inside picture, so changes made through it
    // reach picture itself.
    const int64_t inner = answer_int64(CodeToParent::get_fm_data_as_fm_binary, Wire().i64(token_of(picture)));
    EXPECT_EQ(inner, token_of(picture.GetBinaryData()));
    EXPECT_EQ(streams_through_callbacks(inner), (Streams{{"FNAM", "pic.png"}, {"FILE", "png"}}));
    // Written back into its own value.
    add_stream(inner, u"SIZE", "1234");
    no_answer(CodeToParent::write_fm_binary_to_fm_data, Wire().i64(token_of(picture)).i64(inner));
    // Three streams after writing the binary back into its own value: the original two plus SIZE.
    EXPECT_EQ(answer_int32(CodeToParent::get_stream_count, Wire().i64(inner)), 3);

    // Ending the call's tokens also ends the container reached through picture. A dead token is
    // answered with a count of 0 rather than failing the exchange.
    call.reset();
    EXPECT_FALSE(parent.is_token_live({inner, TokenType::binary_data}));
    EXPECT_EQ(answer_int32(CodeToParent::get_stream_count, Wire().i64(inner)), 0);
    finish_exchange();
    // picture keeps the SIZE stream that was added while the token was live.
    EXPECT_EQ(streams_of(picture.GetBinaryData()), (Streams{{"FNAM", "pic.png"}, {"FILE", "png"}, {"SIZE", "1234"}}));
}

TEST_F(ContainerCallbackTest, IncrementalContainerBegunAppendedAndFinished) {
    fmx::Data result;
    const PipeParent::ScopedCallTokens call(parent, {{token_of(result), TokenType::data}});

    // Begins a streaming context for this thread, with JPEG as the type for the pieces that follow
    // and photo.jpg as the file name stream.
    const int64_t binary = answer_int64(CodeToParent::create_fm_binary_with_context,
                                        Wire().text(u"JPEG").text(u"photo.jpg"));
    EXPECT_TRUE(log.contains("Filename for creating FM binary with context: photo.jpg"));
    // An empty piece is accepted and adds nothing, so the pieces join to abcde.
    for (const std::string piece : {"abc", "", "de"})
        no_answer(CodeToParent::append_fm_binary_with_context, Wire().i64(binary).raw(counted(bytes_of(piece)).bytes));
    // Closing finishes the container, and its FNAM stream comes before the JPEG one.
    no_answer(CodeToParent::close_fm_binary_with_context, Wire().i64(binary));
    EXPECT_EQ(streams_through_callbacks(binary), (Streams{{"FNAM", "photo.jpg"}, {"JPEG", "abcde"}}));
    EXPECT_FALSE(log.contains("An error occurred"));

    // Finished: a further piece is refused by the host and changes nothing.
    no_answer(CodeToParent::append_fm_binary_with_context, Wire().i64(binary).raw(counted(bytes_of("f")).bytes));
    // Once closed, the host refuses the extra piece with invalid argument. The error is only
    // logged and the exchange carries on.
    EXPECT_TRUE(log.contains(
        fmt::format("An error occurred appending to binary container data stream: {:d}",
                    static_cast<int>(fmx::kErrInvalidArgument))));
    no_answer(CodeToParent::write_fm_binary_to_fm_data, Wire().i64(token_of(result)).i64(binary));
    finish_exchange();
    EXPECT_EQ(streams_of(result.GetBinaryData()), (Streams{{"FNAM", "photo.jpg"}, {"JPEG", "abcde"}}));
}

TEST_F(ContainerCallbackTest, PiecesGoToTheThreadsNewestContext) {
    // A second context replaces the first as the thread's newest. Pieces go only to the newest, so
    // the piece naming first is accepted but lands nowhere, and first keeps an empty FILE stream.
    const int64_t first = answer_int64(CodeToParent::create_fm_binary_with_context, Wire().text(u"FILE").text(u"a"));
    const int64_t second = answer_int64(CodeToParent::create_fm_binary_with_context, Wire().text(u"FILE").text(u"b"));
    no_answer(CodeToParent::append_fm_binary_with_context, Wire().i64(second).raw(counted(bytes_of("new")).bytes));
    // The first container's context is no longer the thread's newest.
    no_answer(CodeToParent::append_fm_binary_with_context, Wire().i64(first).raw(counted(bytes_of("old")).bytes));
    EXPECT_EQ(streams_through_callbacks(first), (Streams{{"FNAM", "a"}, {"FILE", ""}}));
    EXPECT_EQ(streams_through_callbacks(second), (Streams{{"FNAM", "b"}, {"FILE", "new"}}));
}

TEST_F(ContainerCallbackTest, PiecesWithoutAStreamingContextEndTheExchangeInStep) {
    // Each refusal ends that exchange with an error naming the code and the thread, also logged,
    // while the channel stays unbroken.
    const auto expect_refused = [&](int64_t binary) {
        const std::vector<std::pair<CodeToParent, Wire>> cases = {
            {CodeToParent::append_fm_binary_with_context, Wire().i64(binary).raw(counted(bytes_of("abc")).bytes)},
            {CodeToParent::close_fm_binary_with_context, Wire().i64(binary)},
        };
        for (const auto& c : cases) {
            const std::string message =
                fmt::format("No streaming context for {} on thread {:d}", to_string(c.first), thread_5);
            EXPECT_EQ(failing_exchange(c.first, c.second), message);
            EXPECT_TRUE(log.contains(message));
            EXPECT_FALSE(parent.is_channel_broken());
        }
    };
    // A thread that never began one.
    const int64_t plain = create_binary();
    // The exchange is finished first so that each failing case can run an exchange of its own.
    finish_exchange();
    expect_refused(plain);

    // A thread whose context went with its memory.
    start_exchange();
    const int64_t begun = answer_int64(CodeToParent::create_fm_binary_with_context, Wire().text(u"FILE").text(u"f"));
    // clear_memory releases the thread's objects, and the streaming context goes with them.
    no_answer(CodeToParent::clear_memory, Wire());
    EXPECT_FALSE(parent.is_token_live({begun, TokenType::binary_data}));
    const int64_t fresh = create_binary();
    finish_exchange();
    expect_refused(fresh);

    // Still in step: the next exchange works.
    start_exchange();
    // fresh, created on thread 5 before the failures, is still live and holds no streams.
    EXPECT_EQ(answer_int32(CodeToParent::get_stream_count, Wire().i64(fresh)), 0);
}

TEST_F(ContainerCallbackTest, ContainerFromAFileHoldsExactlyTheLengthAsked) {
    const testsupport::ScratchDir scratch("container");
    const std::u16string path = utf8_to_utf16_string(scratch.write("greeting.txt", "hello"));
    struct Case {
        int64_t length;
        size_t bytes_read;
        std::string contents;
    };
    // The length asked for decides the FILE stream. A length shorter than the 5-byte file cuts it,
    // a longer one pads with zeros after the 5 bytes read, and 0 gives an empty stream.
    const std::vector<Case> cases = {
        {5, 5, "hello"},
        {3, 3, "hel"},
        {8, 5, std::string("hello\0\0\0", 8)},
        {0, 0, ""},
    };
    for (const Case& c : cases) {
        const int64_t binary = answer_int64(CodeToParent::create_fm_binary_from_file,
                                            Wire().text(path).text(u"greeting.txt").i64(c.length));
        EXPECT_EQ(streams_through_callbacks(binary), (Streams{{"FNAM", "greeting.txt"}, {"FILE", c.contents}}))
            << c.length;
        EXPECT_TRUE(log.contains(fmt::format("FMBinary received length: {:d}", c.length)));
        EXPECT_TRUE(log.contains(fmt::format("FMBinary bytes read: {:d}", c.bytes_read)));
    }
}

TEST_F(ContainerCallbackTest, ContainerFromBytes) {
    // Embedded zero and 0xFF bytes pass through unchanged.
    const std::string bytes("a\0b\xff", 4);
    const int64_t binary =
        answer_int64(CodeToParent::create_fm_binary_from_bytes, Wire().text(u"raw.bin").raw(counted(bytes_of(bytes)).bytes));
    EXPECT_EQ(streams_through_callbacks(binary), (Streams{{"FNAM", "raw.bin"}, {"FILE", bytes}}));
    // A count of 0 still makes a FILE stream, just an empty one.
    const int64_t empty =
        answer_int64(CodeToParent::create_fm_binary_from_bytes, Wire().text(u"none").raw(counted(Bytes()).bytes));
    EXPECT_EQ(streams_through_callbacks(empty), (Streams{{"FNAM", "none"}, {"FILE", ""}}));
}

TEST_F(ContainerCallbackTest, BadFilesAndCountsAtTheEndOfThePayloadEndTheExchangeInStep) {
    const int64_t binary = create_binary();
    add_stream(binary, u"FILE", "abc");
    finish_exchange();

    const testsupport::ScratchDir scratch("container");
    const std::string file = scratch.write("hello.bin", "hello");
    const std::string missing = file + ".missing";
    const std::string& folder = scratch.path();
    const auto from_file = [](const std::u16string& path, int64_t length) {
        return Wire().text(path).text(u"f").i64(length);
    };
    // These faults sit in fixed-width fields or file paths, and each ends only its own exchange
    // with the message shown. They cover a negative size or offset, a length above 2147483647, a
    // missing file, a path cut at an embedded zero unit, and a folder.
    const std::vector<FailingCallback> cases = {
        {CodeToParent::get_stream_data, Wire().i64(binary).i32(0).i32(0).i32(-1),
         "Invalid stream buffer size -1 from child process (at most 2147483647 bytes)"},
        {CodeToParent::get_stream_data, Wire().i64(binary).i32(0).i32(-1).i32(1),
         "Invalid offset -1 for reading a stream"},
        {CodeToParent::create_fm_binary_from_file, from_file(utf8_to_utf16_string(file), -1),
         "Invalid file length -1 from child process (at most 2147483647 bytes)"},
        {CodeToParent::create_fm_binary_from_file, from_file(utf8_to_utf16_string(file), int64_t{1} << 32),
         "Invalid file length 4294967296 from child process (at most 2147483647 bytes)"},
        {CodeToParent::create_fm_binary_from_file, from_file(utf8_to_utf16_string(missing), 5),
         "Unable to open file path at " + missing},
        {CodeToParent::create_fm_binary_from_file, from_file(utf8_to_utf16_string(file) + u'\0' + u"x", 5),
         "Unable to open file path at " + file},
        {CodeToParent::create_fm_binary_from_file, from_file(utf8_to_utf16_string(folder), 5),
         "Unable to read file at " + folder + ": Is a directory"},
    };
    for (const FailingCallback& c : cases) {
        EXPECT_EQ(failing_exchange(c.code, c.payload), c.error) << to_string(c.code);
        EXPECT_FALSE(parent.is_channel_broken()) << c.error;
    }

    // A new exchange still reads the stream added at the start of the test.
    start_exchange();
    EXPECT_EQ(stream_data(binary, 0, 0, 3), bytes_of("abc"));
}

// Here the counts say how many raw bytes follow. When a count is negative or its bytes never
// arrive, the stream is left out of step and the channel is broken.
TEST(ContainerCallbackFraming, RawByteCountsThatCannotBeReadOnBreakTheChannel) {
    const int64_t token = 0x1000;  // never read as an address: the count fails first
    const std::vector<FailingCallback> cases = {
        {CodeToParent::add_stream_data, Wire().i64(token).text(u"FILE").i32(-1),
         "Invalid stream data size -1 from child process (at most 2147483647 bytes)"},
        // The largest count is taken; memory comes only with the bytes, which never come.
        {CodeToParent::add_stream_data, Wire().i64(token).text(u"FILE").i32(0x7FFFFFFF),
         "Unexpected end of stream from child process"},
        {CodeToParent::create_fm_binary_from_bytes, Wire().text(u"f").i32(-5),
         "Invalid container length -5 from child process (at most 2147483647 bytes)"},
        {CodeToParent::append_fm_binary_with_context, Wire().i64(token).i32(-1),
         "Invalid appended data length -1 from child process (at most 2147483647 bytes)"},
        // The bytes announced never come.
        {CodeToParent::append_fm_binary_with_context, Wire().i64(token).i32(100).raw(Bytes(10, 1)),
         "Unexpected end of stream from child process"},
    };
    for (const FailingCallback& c : cases) {
        // Each case gets a fresh parent and child, since each one breaks its channel.
        StandaloneExchange run;
        run.child.write(Wire().message(thread_5, c.code).raw(c.payload.bytes));
        // Closing the output turns the bytes that never came into an end of stream.
        if (c.error == "Unexpected end of stream from child process") run.child.close_output();
        EXPECT_EQ(run.exchange.error(), c.error) << to_string(c.code);
        EXPECT_TRUE(run.parent.is_channel_broken()) << c.error;
    }
}

}  // namespace
}  // namespace testing
}  // namespace corvane
