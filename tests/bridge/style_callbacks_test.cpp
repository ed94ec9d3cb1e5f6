/*
 * These tests cover the style callbacks a child sends during an exchange: creating a character
 * style, setting its face, font, size and color, applying it to a run of the host text and reading
 * styles back by position. Every step is one callback through the fixture's answer_int32,
 * answer_int64 or no_answer helpers. The host text's style runs are inspected only after
 * finish_exchange. The second test checks how values too wide for the host's types are cut to
 * their low bits.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BridgeFixture.h"

namespace corvane {
namespace testing {
namespace {

// A bridge with one exchange in progress on thread 5 and a host text, owned
// by the call, for the child to style.
class StyleCallbackTest : public CallTextTest {
protected:
    // The three numbers read back from a style token; operator== lets one EXPECT_TRUE compare a
    // whole record, with the position or face printed on failure.
    struct Values {
        int32_t face;
        int32_t font;
        int32_t size;
        bool operator==(const Values& other) const {
            return face == other.face && font == other.font && size == other.size;
        }
    };
    // Three separate getter callbacks, each carrying the style token as a 64-bit payload.
    Values values_of(int64_t style) {
        return {answer_int32(CodeToParent::get_face, Wire().i64(style)),
                answer_int32(CodeToParent::get_font_id, Wire().i64(style)),
                answer_int32(CodeToParent::get_font_size, Wire().i64(style))};
    }
    // The values are sent exactly as given, so callers can pass out-of-range numbers and see how
    // they are cut.
    int64_t create_style(int32_t face, int32_t font, int32_t size) {
        const int64_t style = answer_int64(CodeToParent::create_char_style);
        no_answer(CodeToParent::set_face, Wire().i64(style).i32(face));
        no_answer(CodeToParent::set_font_id, Wire().i64(style).i32(font));
        no_answer(CodeToParent::set_font_size, Wire().i64(style).i32(size));
        return style;
    }
};

TEST_F(StyleCallbackTest, StyleAppliedToARunAndReadBack) {
    const int64_t text = token_of(host_text);
    // The run covers start 6, length 5, so the positions 6 to 10 are styled.
    const int64_t bold = create_style(fmx::CharacterStyle::kFace_Bold, 3, 14);
    no_answer(CodeToParent::set_color, Wire().i64(bold).i32(200).i32(20).i32(30).i32(255));
    no_answer(CodeToParent::set_char_style, Wire().i64(text).i64(bold).i64(6).i64(5));  // "world"

    const Values plain{fmx::CharacterStyle::kFace_Plain, 0, fmx::CharacterStyle::kDefaultSize};
    const Values styled{fmx::CharacterStyle::kFace_Bold, 3, 14};
    struct Case {
        int64_t position;
        Values expected;
    };
    // 5 is the last position before the run, 6 its first, 10 its last (6 + 5 - 1), 11 the first
    // after it, and 99 lies past the text, where the plain values still come back.
    const std::vector<Case> cases = {{0, plain}, {5, plain}, {6, styled}, {10, styled}, {11, plain}, {99, plain}};
    for (const Case& c : cases) {
        const int64_t read_back = answer_int64(CodeToParent::get_char_style, Wire().i64(text).i64(c.position));
        // A read-back gives a new token rather than the one applied, so styles are compared by
        // their values.
        EXPECT_NE(read_back, bold);
        EXPECT_TRUE(values_of(read_back) == c.expected) << c.position;
    }
    const int64_t fallback = answer_int64(CodeToParent::get_default_char_style, Wire().i64(text));
    EXPECT_TRUE(values_of(fallback) == plain);

    // The color travels with the run as well.
    finish_exchange();
    ASSERT_EQ(host_text.GetStyleRuns().size(), 1u);
    const fmx::Text::StyleRun& run = host_text.GetStyleRuns()[0];
    EXPECT_EQ(run.start, 6u);
    EXPECT_EQ(run.length, 5u);
    // The expected style takes the font first and then face, size and color, an order that differs
    // from create_style's face, font, size.
    EXPECT_EQ(run.style, fmx::CharacterStyle(3, fmx::CharacterStyle::kFace_Bold, 14,
                                             fmx::CharacterStyle::Color(200, 20, 30, 255)));
}

TEST_F(StyleCallbackTest, WideValuesKeepTheirLowBits) {
    struct Case {
        int32_t face, font, size;
        Values expected;
    };
    // Each value keeps its low 16 bits and reads back unsigned: 0x8000 gives 32768, 0x18001 gives
    // 0x8001, 70000 gives 4464, -2 gives 65534, -1 gives 65535 and 0x10000 gives 0.
    const std::vector<Case> cases = {
        {0x8000, 0, 12, {32768, 0, 12}},
        {0x18001, 70000, -2, {0x8001, 70000 - 65536, 65534}},
        {-1, -1, 0x10000, {65535, 65535, 0}},
    };
    for (const Case& c : cases) {
        const int64_t style = create_style(c.face, c.font, c.size);
        EXPECT_TRUE(values_of(style) == c.expected) << c.face;
    }

    // Channels keep their low 8 bits; positions and lengths their low 32.
    const int64_t colored = create_style(0, 0, 12);
    // Channels wrap to 8 bits: 300 gives 44, -1 gives 255, 256 gives 0 and 0x1FF gives 255, which
    // is the `wrapped` color checked below.
    no_answer(CodeToParent::set_color, Wire().i64(colored).i32(300).i32(-1).i32(256).i32(0x1FF));
    const int64_t text = token_of(host_text);
    // Only the low 32 bits count, so start (1 << 32) + 2 becomes 2 and length (7 << 32) + 1
    // becomes 1.
    no_answer(CodeToParent::set_char_style,
              Wire().i64(text).i64(colored).i64((int64_t{1} << 32) + 2).i64((int64_t{7} << 32) + 1));
    const int64_t to_the_end = create_style(fmx::CharacterStyle::kFace_Italic, 0, 12);
    // A length of -1 runs to the end of the text, which the test expects as a run of length 2 from
    // position 9.
    no_answer(CodeToParent::set_char_style, Wire().i64(text).i64(to_the_end).i64(9).i64(-1));
    finish_exchange();

    const fmx::CharacterStyle::Color wrapped(44, 255, 0, 255);
    const std::vector<fmx::Text::StyleRun>& runs = host_text.GetStyleRuns();
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].start, 2u);
    EXPECT_EQ(runs[0].length, 1u);
    EXPECT_EQ(runs[0].style.GetColor(), wrapped);
    EXPECT_EQ(runs[1].start, 9u);
    EXPECT_EQ(runs[1].length, 2u);
    EXPECT_EQ(runs[1].style.GetFace(), fmx::CharacterStyle::kFace_Italic);
}

}  // namespace
}  // namespace testing
}  // namespace corvane
