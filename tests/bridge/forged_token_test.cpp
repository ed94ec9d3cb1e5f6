// A token from the child is only an address: a made-up one, a dead one or a
// live one of the wrong type must get the callback's neutral answer, never a
// dereference, and the exchange goes on.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "BridgeFixture.h"

namespace corvane {
namespace testing {
namespace {

// How a callback is sent with a forged token, and its neutral answer.
struct ForgedCase {
    TokenType expected;  // what the callback wants in the forged token
    // Builds the whole request from the forged token, so only the token changes between tries
    // while the other arguments stay fixed.
    std::function<Wire(int64_t)> payload;
    // Compared byte for byte; its size is also how many bytes are read back, and empty means no
    // body is expected.
    Bytes answer;  // the neutral body
};

// Served codes that name no host object the child chose.
const std::set<CodeToParent> codes_without_tokens = {
    CodeToParent::clear_memory, CodeToParent::unregister_function, CodeToParent::register_function,
    CodeToParent::unregister_script_step, CodeToParent::register_script_step, CodeToParent::evaluate_expression,
    CodeToParent::execute_sql_11, CodeToParent::create_fm_text, CodeToParent::create_empty_fm_data,
    CodeToParent::create_fm_binary, CodeToParent::create_char_style, CodeToParent::create_empty_fm_text,
    CodeToParent::execute_sql_13, CodeToParent::create_fm_binary_from_file, CodeToParent::create_fm_binary_from_bytes,
    CodeToParent::create_fm_binary_with_context, CodeToParent::bring_app_window_to_front,
    CodeToParent::bring_process_window_to_front, CodeToParent::set_fm_as_parent_window,
    CodeToParent::show_file_chooser, CodeToParent::get_fm_window_coordinates, CodeToParent::on_error,
    CodeToParent::show_faux_window, CodeToParent::get_active_window_name, CodeToParent::store_dll_path,
    CodeToParent::get_manifest_attributes, CodeToParent::get_fm_window_handle, CodeToParent::enable_fm_window,
    CodeToParent::disable_fm_window, CodeToParent::disable_window_management, CodeToParent::register_scroll_event,
    // Token 0 means "no parameter" here; a forged one is an error the host
    // sees (environment_callbacks_test).
    CodeToParent::trigger_script,
};

// The X-macro list is expanded with a served macro that emits each code and a comma and an
// unserved macro that emits nothing, so the set holds only served codes; both macros are undefined
// right away.
std::set<CodeToParent> served_codes() {
    return {
#define CORVANE_SERVED(name, value) CodeToParent::name,
#define CORVANE_UNSERVED(name, value)
        CORVANE_CODES_TO_PARENT(CORVANE_SERVED, CORVANE_UNSERVED)
#undef CORVANE_SERVED
#undef CORVANE_UNSERVED
    };
}

// A bridge with one exchange in progress on thread 5 and a host text owned
// by the call, beside the objects the test creates.
using ForgedTokenTest = CallTextTest;

// Tries every token-taking callback with three made-up tokens and every live token of another
// type, checks each neutral answer and log line, then checks that the live objects are unchanged.
TEST_F(ForgedTokenTest, EveryCallbackThatTakesATokenAnswersForgedOnesNeutrally) {
    const int64_t live_data = create_data();
    const int64_t live_text = create_text(u"t");
    // A binary container with one FILE stream of four bytes, checked at the end.
    const int64_t live_binary = answer_int64(CodeToParent::create_fm_binary);
    no_answer(CodeToParent::add_stream_data, Wire().i64(live_binary).text(u"FILE").i32(4).raw({'k', 'e', 'e', 'p'}));
    const int64_t live_style = answer_int64(CodeToParent::create_char_style);
    // The style's face, font and size are set here so the end can show that forged calls left them
    // alone.
    no_answer(CodeToParent::set_face, Wire().i64(live_style).i32(fmx::CharacterStyle::kFace_Bold));
    no_answer(CodeToParent::set_font_id, Wire().i64(live_style).i32(1));
    no_answer(CodeToParent::set_font_size, Wire().i64(live_style).i32(10));
    // Live objects of the wrong type are as unusable as made-up addresses.
    const std::vector<TypedToken> live = {{live_data, TokenType::data},
                                          {live_text, TokenType::text},
                                          {token_of(host_text), TokenType::text},
                                          {live_binary, TokenType::binary_data},
                                          {live_style, TokenType::char_style}};

    // The neutral answers: an int32 zero, eight zero bytes for both the long and the double
    // getters, and empty text, which is a zero int32 length prefix.
    const Bytes int32_zero(4, 0);
    const Bytes int64_zero(8, 0);
    const Bytes empty_text(4, 0);
    const auto token_only = [](int64_t t) { return Wire().i64(t); };
    // The same token is sent in both places, so both the source and the destination are forged.
    const auto twice = [](int64_t t) { return Wire().i64(t).i64(t); };
    const auto with_int32 = [](int64_t t) { return Wire().i64(t).i32(1); };
    const auto with_index = [](int64_t t) { return Wire().i64(t).i32(0); };
    const auto with_text = [](int64_t t) { return Wire().i64(t).text(u"x"); };
    // Neutral answers include byte 0 for the two emptiness checks, and for get_stream_data five
    // zero bytes, matching the length requested. set_char_style forges the text and keeps a live
    // style.
    const std::map<CodeToParent, ForgedCase> cases = {
        // Values and texts.
        {CodeToParent::get_fm_data_as_fm_text, {TokenType::data, token_only, int64_zero}},
        {CodeToParent::set_string_data, {TokenType::data, with_text, {}}},
        {CodeToParent::get_fm_data_as_string, {TokenType::data, token_only, empty_text}},
        {CodeToParent::write_fm_text_to_fm_data, {TokenType::text, twice, {}}},
        {CodeToParent::is_empty, {TokenType::data, token_only, {0}}},
        {CodeToParent::get_text_length, {TokenType::text, token_only, int32_zero}},
        {CodeToParent::get_long_data, {TokenType::data, token_only, int64_zero}},
        {CodeToParent::get_double_data, {TokenType::data, token_only, int64_zero}},
        {CodeToParent::get_native_type, {TokenType::data, token_only, int32_zero}},
        {CodeToParent::get_date_time_data_as_seconds, {TokenType::data, token_only, int64_zero}},
        {CodeToParent::set_date_time_data,
         {TokenType::data, [](int64_t t) { return Wire().i64(t).i32(2024).i32(1).i32(1).i32(0).i32(0).i32(0); }, {}}},
        {CodeToParent::append_bytes_to_fm_text, {TokenType::text, with_text, {}}},
        {CodeToParent::append_text, {TokenType::text, twice, {}}},
        {CodeToParent::read_bytes_from_fm_text,
         {TokenType::text, [](int64_t t) { return Wire().i64(t).i32(0).i32(3); }, empty_text}},
        // Query results.
        {CodeToParent::get_row_vect_size, {TokenType::row_vect, token_only, int32_zero}},
        {CodeToParent::get_row_vect_data, {TokenType::row_vect, with_index, int64_zero}},
        {CodeToParent::is_row_vect_empty, {TokenType::row_vect, token_only, {0}}},
        {CodeToParent::get_data_vect_size, {TokenType::data_vect, token_only, int32_zero}},
        {CodeToParent::get_data_vect_data, {TokenType::data_vect, with_index, int64_zero}},
        // Containers.
        {CodeToParent::get_fm_data_as_fm_binary, {TokenType::data, token_only, int64_zero}},
        {CodeToParent::get_stream_count, {TokenType::binary_data, token_only, int32_zero}},
        {CodeToParent::get_stream_type, {TokenType::binary_data, with_index, empty_text}},
        {CodeToParent::get_stream_data,
         {TokenType::binary_data, [](int64_t t) { return Wire().i64(t).i32(0).i32(0).i32(5); }, Bytes(5, 0)}},
        {CodeToParent::add_stream_data,
         {TokenType::binary_data, [](int64_t t) { return Wire().i64(t).text(u"FILE").i32(2).byte('x').byte('y'); }, {}}},
        {CodeToParent::remove_stream, {TokenType::binary_data, [](int64_t t) { return Wire().i64(t).text(u"FILE"); }, {}}},
        {CodeToParent::get_stream_size, {TokenType::binary_data, with_index, int32_zero}},
        {CodeToParent::get_stream_total_size, {TokenType::binary_data, token_only, int32_zero}},
        {CodeToParent::add_stream_fnam, {TokenType::binary_data, [](int64_t t) { return Wire().i64(t).text(u"n"); }, {}}},
        {CodeToParent::add_stream_size,
         {TokenType::binary_data, [](int64_t t) { return Wire().i64(t).i16(1).i16(2); }, {}}},
        {CodeToParent::write_fm_binary_to_fm_data, {TokenType::data, twice, {}}},
        {CodeToParent::get_stream_fnam, {TokenType::binary_data, token_only, empty_text}},
        // Without a live container the missing context does not matter.
        {CodeToParent::append_fm_binary_with_context,
         {TokenType::binary_data, [](int64_t t) { return Wire().i64(t).i32(1).byte('x'); }, {}}},
        {CodeToParent::close_fm_binary_with_context, {TokenType::binary_data, token_only, {}}},
        // Styles.
        {CodeToParent::set_face, {TokenType::char_style, with_int32, {}}},
        {CodeToParent::set_font_id, {TokenType::char_style, with_int32, {}}},
        {CodeToParent::set_font_size, {TokenType::char_style, with_int32, {}}},
        {CodeToParent::set_color,
         {TokenType::char_style, [](int64_t t) { return Wire().i64(t).i32(1).i32(2).i32(3).i32(4); }, {}}},
        {CodeToParent::get_face, {TokenType::char_style, token_only, int32_zero}},
        {CodeToParent::get_font_id, {TokenType::char_style, token_only, int32_zero}},
        {CodeToParent::get_font_size, {TokenType::char_style, token_only, int32_zero}},
        {CodeToParent::set_char_style,
         {TokenType::text, [&](int64_t t) { return Wire().i64(t).i64(live_style).i64(0).i64(-1); }, {}}},
        {CodeToParent::get_char_style, {TokenType::text, [](int64_t t) { return Wire().i64(t).i64(0); }, int64_zero}},
        {CodeToParent::get_default_char_style, {TokenType::text, token_only, int64_zero}},
    };

    // Every served code is sent forged tokens here or takes none.
    for (CodeToParent code : served_codes())
        EXPECT_NE(cases.count(code) + codes_without_tokens.count(code), 0u) << to_string(code) << " is not tried";
    for (const auto& [code, c] : cases) {
        // No code may appear in both lists, so together they split the served codes.
        EXPECT_EQ(codes_without_tokens.count(code), 0u) << to_string(code);
        // Three made-up tokens: an address no object holds, zero and a negative value. Each live
        // token of another type is then added, so a data case tries 3 + 4 = 7 tokens and a text
        // case tries 3 + 3 = 6.
        std::vector<int64_t> forged_tokens = {0x7F00DEADBEE0, 0, -8};
        for (const TypedToken& object : live)
            if (object.type != c.expected) forged_tokens.push_back(object.token);
        for (int64_t forged : forged_tokens) {
            // Each try must get the neutral body and a log line with the token in decimal, the
            // expected type, the code and thread 5.
            EXPECT_EQ(answer_bytes(code, c.payload(forged), c.answer.size()), c.answer) << to_string(code);
            EXPECT_TRUE(log.contains(fmt::format("Invalid token {:d} for {} in {} on thread 5", forged,
                                                 token_type_name(c.expected), to_string(code))))
                << to_string(code) << " " << forged;
        }
    }

    // The live objects are as they were.
    EXPECT_EQ(text_length(live_text), 1);
    // No forged call wrote into the live data value, so it still reads as empty.
    EXPECT_EQ(data_as_string(live_data), u"");
    // The container still has its one FILE stream, four bytes long, with the same bytes.
    EXPECT_EQ(answer_int32(CodeToParent::get_stream_count, Wire().i64(live_binary)), 1);
    EXPECT_EQ(answer_text(CodeToParent::get_stream_type, Wire().i64(live_binary).i32(0)), u"FILE");
    EXPECT_EQ(answer_int32(CodeToParent::get_stream_size, Wire().i64(live_binary).i32(0)), 4);
    EXPECT_EQ(answer_bytes(CodeToParent::get_stream_data, Wire().i64(live_binary).i32(0).i32(0).i32(4), 4),
              (Bytes{'k', 'e', 'e', 'p'}));
    // A live text with a forged style keeps its styles.
    no_answer(CodeToParent::set_char_style, Wire().i64(token_of(host_text)).i64(0x7F00DEADBEE0).i64(0).i64(-1));
    // After forged set_face, set_font_id and set_font_size calls, the live style keeps bold, font
    // 1 and size 10.
    EXPECT_EQ(answer_int32(CodeToParent::get_face, Wire().i64(live_style)), fmx::CharacterStyle::kFace_Bold);
    EXPECT_EQ(answer_int32(CodeToParent::get_font_id, Wire().i64(live_style)), 1);
    EXPECT_EQ(answer_int32(CodeToParent::get_font_size, Wire().i64(live_style)), 10);
    // Dozens of rejected calls left the channel whole.
    EXPECT_FALSE(parent.is_channel_broken());
    finish_exchange();
    // Checked once the exchange has ended: the forged style added no run to the live text.
    EXPECT_TRUE(host_text.GetStyleRuns().empty());
}

}  // namespace
}  // namespace testing
}  // namespace corvane
