/*
 * Tests the callbacks a child uses on text, number, timestamp, SQL and row values held by the
 * host, through a bridge with an exchange open on thread 5. Values are named by int64 tokens.
 * Those created during an exchange belong to their thread until its clear_memory, while those made
 * reachable by ScopedCallTokens, and anything reached through them, last only as long as the call.
 * Bad amounts and indexes end just their exchange, while counts that decide how much of the stream
 * to read break the channel.
 */
#include <gtest/gtest.h>
#include <fmt/format.h>

#include <memory>
#include <string>
#include <vector>

#include "BridgeFixture.h"

namespace corvane {
namespace testing {
namespace {

// A bridge with one exchange in progress on thread 5.
using DataCallbackTest = ExchangeTest;

TEST_F(DataCallbackTest, TextRoundTripThroughTheCallsResultValue) {
    fmx::Data result;
    const PipeParent::ScopedCallTokens call(parent, {{token_of(result), TokenType::data}});

    const int64_t text = create_text(u"h\u00e9");
    // Two units, although é takes two bytes in UTF-8.
    EXPECT_EQ(text_length(text), 2);
    no_answer(CodeToParent::write_fm_text_to_fm_data, Wire().i64(text).i64(token_of(result)));
    EXPECT_EQ(data_as_string(token_of(result)), u"h\u00e9");
    // The host sees the value once the call is over.
    finish_exchange();
    EXPECT_EQ(result.GetAsText().GetUTF8(), "h\xc3\xa9");
    EXPECT_EQ(result.GetNativeType(), fmx::Data::kDTText);
}

TEST_F(DataCallbackTest, NumbersTravelAsBigEndianInt64) {
    fmx::Data minus_one;
    minus_one.SetAsNumber(fmx::FixPt(-1));
    fmx::Data one_and_a_half;
    fmx::FixPt number;
    number.AssignDouble(1.5);
    one_and_a_half.SetAsNumber(number);
    const PipeParent::ScopedCallTokens call(
        parent, {{token_of(minus_one), TokenType::data}, {token_of(one_and_a_half), TokenType::data}});

    // -1 as a big-endian int64 is eight 0xFF bytes, and 1.5 as an IEEE double is 3F F8 followed by
    // six zeros.
    EXPECT_EQ(answer_bytes(CodeToParent::get_long_data, Wire().i64(token_of(minus_one)), 8), Bytes(8, 0xFF));
    EXPECT_EQ(answer_bytes(CodeToParent::get_double_data, Wire().i64(token_of(one_and_a_half)), 8),
              (Bytes{0x3F, 0xF8, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(answer_int32(CodeToParent::get_native_type, Wire().i64(token_of(minus_one))), fmx::Data::kDTNumber);
}

// Days since 1/1/1970 of a proleptic Gregorian date.
int64_t days_from_civil(int64_t y, unsigned m, unsigned d) {
    // Years are counted from March so a leap day falls at the end of a year. m <= 2 is 1 for
    // January and February, which moves them into the previous year.
    y -= m <= 2;
    // Eras of 400 years hold 146097 days each. Subtracting 399 first makes the division round down
    // for negative years.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // Day of the year counted from March 1. For February 29, m + 9 is 11, giving (1683 + 2) / 5 =
    // 337, plus 28 is 365.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 719468 shifts the count so that 1970-01-01 is 0. 2024-02-29 gives 19782 and 1/1/1 gives
    // -719162.
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

TEST_F(DataCallbackTest, TimestampsAsSecondsSinceTheHostsEpoch) {
    const int64_t empty = create_data();
    // A value never given a timestamp answers 0 seconds.
    EXPECT_EQ(answer_int64(CodeToParent::get_date_time_data_as_seconds, Wire().i64(empty)), 0);

    const int64_t stamped = create_data();
    no_answer(CodeToParent::set_date_time_data, Wire().i64(stamped).i32(2024).i32(2).i32(29).i32(13).i32(14).i32(15));
    // Day 1 is 1/1/1.
    const int64_t day = days_from_civil(2024, 2, 29) - days_from_civil(1, 1, 1) + 1;
    EXPECT_EQ(answer_int64(CodeToParent::get_date_time_data_as_seconds, Wire().i64(stamped)),
              day * 86400 + 13 * 3600 + 14 * 60 + 15);
    EXPECT_EQ(answer_int32(CodeToParent::get_native_type, Wire().i64(stamped)), fmx::Data::kDTTimeStamp);
}

TEST_F(DataCallbackTest, ReadBytesPastTheEndLeavesZeroUnits) {
    const int64_t text = create_text(u"ab");
    // Reading 3 units from offset 1 of ab asks for 6 bytes: b with its zero high byte, then two
    // units of zeros past the end.
    callback(thread_5, CodeToParent::read_bytes_from_fm_text, Wire().i64(text).i32(1).i32(3));
    EXPECT_EQ(child.i32(), 6);
    EXPECT_EQ(child.read(6), (Bytes{'b', 0, 0, 0, 0, 0}));
    child.expect_separator();
}

TEST_F(DataCallbackTest, TextsAreBuiltByAppending) {
    const int64_t text = answer_int64(CodeToParent::create_empty_fm_text);
    no_answer(CodeToParent::append_bytes_to_fm_text, Wire().i64(text).text(u"ab"));
    // Appending the text to itself turns ab into abab, hence the length of 4.
    no_answer(CodeToParent::append_text, Wire().i64(text).i64(text));
    EXPECT_EQ(text_length(text), 4);

    const int64_t data = create_data();
    no_answer(CodeToParent::set_string_data, Wire().i64(data).text(u"xyz"));
    const int64_t inner = answer_int64(CodeToParent::get_fm_data_as_fm_text, Wire().i64(data));
    // The text inside a value writes through to that value, so appending abab to it turns xyz into
    // xyzabab.
    no_answer(CodeToParent::append_text, Wire().i64(inner).i64(text));
    EXPECT_EQ(data_as_string(data), u"xyzabab");
    EXPECT_EQ(answer_byte(CodeToParent::is_empty, Wire().i64(data)), 0);
}

TEST_F(DataCallbackTest, ClearMemoryReleasesOnlyItsThreadsObjects) {
    const int64_t text = create_text(u"hi");
    finish_exchange();

    // Another thread's clear_memory leaves thread 5's objects alone.
    {
        // Thread 9 runs its own exchange and clears its memory, yet the text made on thread 5
        // still reads as length 2 from thread 9.
        Exchange nine(parent, child, 9);
        expect_command(9);
        callback(9, CodeToParent::clear_memory);
        child.expect_separator();
        EXPECT_EQ(text_length(text, 9), 2);
        child.write(Wire().finished(9, 0));
        EXPECT_EQ(nine.get(), 0);
    }
    // Its own releases them: the token is dead and answered neutrally.
    start_exchange();
    no_answer(CodeToParent::clear_memory);
    EXPECT_FALSE(parent.is_token_live({text, TokenType::text}));
    // A dead token is answered as 0 and logged with its type, code and thread.
    EXPECT_EQ(text_length(text), 0);
    EXPECT_TRUE(log.contains(fmt::format("Invalid token {:d} for fmx::Text in CodeToParent::get_text_length on thread 5",
                                         text)));
    // A thread without objects clears nothing.
    no_answer(CodeToParent::clear_memory);
}

TEST_F(DataCallbackTest, ExecuteSqlWithATextResult) {
    const HostFile file;
    const std::u16string query = u"SELECT name, qty FROM items WHERE qty > ? ORDER BY qty";
    // The SQL call answers an error code followed by a token for the result, here using ','
    // between columns and a newline between rows, with one parameter.
    const auto [error, result] = error_and_token(
        CodeToParent::execute_sql_13, Wire().text(query).text(u"Stock").i16(',').i16('\n').i32(1).text(u"1"));
    EXPECT_EQ(error, 0);
    EXPECT_EQ(data_as_string(result), u"b,2\nc,3");

    const auto [missing_error, empty_result] = error_and_token(
        CodeToParent::execute_sql_13, Wire().text(query).text(u"Nowhere").i16(',').i16('\n').i32(0));
    // With an unknown file, the host's file-missing error comes back instead of 0.
    EXPECT_EQ(missing_error, fmx::kErrFileMissing);
    // The result is held even so: a live, empty value.
    EXPECT_EQ(answer_byte(CodeToParent::is_empty, Wire().i64(empty_result)), 1);
}

TEST_F(DataCallbackTest, RowsAndItemsOfAResultAndTheirScope) {
    const HostFile file;
    fmx::RowVect rows;
    ASSERT_EQ(fmx::ExprEnv(0, 0).ExecuteFileSQL(fmx::Text("SELECT name, qty FROM items WHERE qty > 1"),
                                                 fmx::Text("Stock"), fmx::DataVect(), rows),
              0);
    auto call = std::make_unique<PipeParent::ScopedCallTokens>(
        parent, std::vector<TypedToken>{{token_of(rows), TokenType::row_vect}});

    // Two rows qualify. The row at index 1 has c as its first item.
    EXPECT_EQ(answer_int32(CodeToParent::get_row_vect_size, Wire().i64(token_of(rows))), 2);
    EXPECT_EQ(answer_byte(CodeToParent::is_row_vect_empty, Wire().i64(token_of(rows))), 0);
    const int64_t row = answer_int64(CodeToParent::get_row_vect_data, Wire().i64(token_of(rows)).i32(1));
    EXPECT_EQ(answer_int32(CodeToParent::get_data_vect_size, Wire().i64(row)), 2);
    const int64_t item = answer_int64(CodeToParent::get_data_vect_data, Wire().i64(row).i32(0));
    EXPECT_EQ(data_as_string(item), u"c");
    const int64_t inner_text = answer_int64(CodeToParent::get_fm_data_as_fm_text, Wire().i64(item));
    EXPECT_EQ(text_length(inner_text), 1);

    // What was reached through the call's values ends with the call.
    call.reset();
    // Each token is checked under its own type, since liveness is asked per type.
    for (TypedToken token : {TypedToken{row, TokenType::data_vect}, TypedToken{item, TokenType::data},
                             TypedToken{inner_text, TokenType::text}})
        EXPECT_FALSE(parent.is_token_live(token)) << token_type_name(token.type);
    // A dead data token reads as empty text.
    EXPECT_EQ(data_as_string(item), u"");
}

TEST_F(DataCallbackTest, AbsurdAmountsAndIndexesEndTheExchangeInStep) {
    const int64_t text = create_text(u"ab");
    fmx::RowVect two_rows;
    // Two empty rows give a vector of size 2 for the index checks below.
    two_rows.PushBack(fmx::DataVect());
    two_rows.PushBack(fmx::DataVect());
    const PipeParent::ScopedCallTokens call(parent, {{token_of(two_rows), TokenType::row_vect}});
    finish_exchange();

    // Amounts are capped at 134217728 units, offsets and amounts must not be negative, and row
    // indexes must lie within 0 to size minus 1. A value of 0x7FFFFFFF units is refused before
    // anything is read.
    const std::vector<FailingCallback> cases = {
        {CodeToParent::read_bytes_from_fm_text, Wire().i64(text).i32(0).i32(-1),
         "Invalid amount -1 for reading from a text (at most 134217728 units)"},
        {CodeToParent::read_bytes_from_fm_text, Wire().i64(text).i32(0).i32(0x7FFFFFFF),
         "Invalid amount 2147483647 for reading from a text (at most 134217728 units)"},
        {CodeToParent::read_bytes_from_fm_text, Wire().i64(text).i32(-1).i32(1),
         "Invalid offset -1 for reading from a text"},
        {CodeToParent::get_row_vect_data, Wire().i64(token_of(two_rows)).i32(2),
         "Index 2 is out of range for a row vector of 2 entries"},
        {CodeToParent::get_row_vect_data, Wire().i64(token_of(two_rows)).i32(-1),
         "Index -1 is out of range for a row vector of 2 entries"},
    };
    for (const FailingCallback& c : cases) {
        EXPECT_EQ(failing_exchange(c.code, c.payload), c.error);
        EXPECT_FALSE(parent.is_channel_broken());
    }
    // Still in step: the next exchange works and the objects are still there.
    start_exchange();
    EXPECT_EQ(text_length(text), 2);
}

// These counts decide how much more of the stream belongs to the message, so a bad one leaves the
// stream out of step and breaks the channel. The SQL parameter count is capped at 65535.
TEST(DataCallbackFraming, CountsThatCannotBeReadOnBreakTheChannel) {
    const std::vector<FailingCallback> cases = {
        {CodeToParent::create_fm_text, Wire().i32(-4), "Invalid unicode byte length -4 from child process"},
        {CodeToParent::execute_sql_13, Wire().text(u"SELECT 1").text(u"").i16(',').i16('\n').i32(-1),
         "Invalid SQL parameter count -1 from child process (at most 65535)"},
        {CodeToParent::execute_sql_13, Wire().text(u"SELECT 1").text(u"").i16(',').i16('\n').i32(1 << 30),
         "Invalid SQL parameter count 1073741824 from child process (at most 65535)"},
    };
    for (const FailingCallback& c : cases) {
        // A fresh parent and child for each case, as each case breaks its channel.
        StandaloneExchange run;
        run.child.write(Wire().message(thread_5, c.code).raw(c.payload.bytes).sep());
        EXPECT_EQ(run.exchange.error(), c.error);
        EXPECT_TRUE(run.parent.is_channel_broken());
    }
}

}  // namespace
}  // namespace testing
}  // namespace corvane
