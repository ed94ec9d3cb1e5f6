// Callbacks on character styles and the styles of text runs. A token that
// names no live style or text gets an answer of the usual shape with neutral
// values.

#include "callbacks/CallbackShapes.h"

namespace corvane {

namespace {

using Style = fmx::CharacterStyle;

// Reads a style token and one int32 the setter takes the low 16 bits of.
template <class Set>
PreparedCallback set_style_field(CallbackContext& context, Set set) {
    // The token and the value are read now, while the stream is positioned on them. Only the
    // deferred update touches the host style. Only the low 16 bits of the int32 are kept:
    // 0x00010018 becomes 0x0018, which is 24.
    const Token style = read_token(context.in);
    const auto value = low_bits<FMX_UInt16>(StreamUtils::read32_be(context.in));
    return update<Style>(context, style, [set, value](Style& target) { set(target, value); });
}

}  // namespace

PreparedCallback on_create_char_style(CallbackContext&) {
    // Nothing is read from the stream. The factory is handed to create_held, which is given no
    // token.
    return create_held([] { return fmx::CharacterStyleUniquePtr(); });
}

PreparedCallback on_set_face(CallbackContext& context) {
    // Face, font and size share one wire shape: a style token, then one int32 cut to 16 bits.
    return set_style_field(context, [](Style& style, FMX_UInt16 face) { style.SetFace(face); });
}

PreparedCallback on_set_font_id(CallbackContext& context) {
    return set_style_field(context, [](Style& style, FMX_UInt16 font) { style.SetFont(font); });
}

PreparedCallback on_set_font_size(CallbackContext& context) {
    return set_style_field(context, [](Style& style, FMX_UInt16 size) { style.SetSize(size); });
}

PreparedCallback on_set_color(CallbackContext& context) {
    const Token style_token = read_token(context.in);
    FMX_UChar channels[4];  // red, green, blue, alpha
    // Four int32 values follow the token, in the order red, green, blue, alpha. Each keeps only
    // its low 8 bits, so 300 arrives as 44.
    for (FMX_UChar& channel : channels) channel = low_bits<FMX_UChar>(StreamUtils::read32_be(context.in));
    return [context, style_token, red = channels[0], green = channels[1], blue = channels[2], alpha = channels[3]] {
        CallbackReply reply;
        auto* style = context.resolve<Style>(style_token, TokenType::char_style);
        // A token that names no live style, or names an object of another type, gives an empty
        // reply and sets no color.
        if (style == nullptr) return reply;
        fmx::ColorUniquePtr color(red, green, blue, alpha);
        style->SetColor(*color);
        // The color object is moved into the reply with hold_after_answer, so it is not destroyed
        // when this lambda returns.
        reply.hold_after_answer(std::move(color));
        return reply;
    };
}

PreparedCallback on_get_face(CallbackContext& context) {
    // Zero is the answer when the token names no live style. Otherwise the 16-bit field is widened
    // to int32.
    return query<Style>(context, int32_t{0}, [](const Style& style) { return static_cast<int32_t>(style.GetFace()); });
}

PreparedCallback on_get_font_id(CallbackContext& context) {
    return query<Style>(context, int32_t{0}, [](const Style& style) { return static_cast<int32_t>(style.GetFont()); });
}

PreparedCallback on_get_font_size(CallbackContext& context) {
    return query<Style>(context, int32_t{0}, [](const Style& style) { return static_cast<int32_t>(style.GetSize()); });
}

PreparedCallback on_set_char_style(CallbackContext& context) {
    const Token text_token = read_token(context.in);
    const Token style_token = read_token(context.in);
    // Position and length each travel as int64 and are cut to their low 32 bits. A position of
    // 0x100000005 becomes 5.
    const auto position = low_bits<FMX_UInt32>(StreamUtils::read64_be(context.in));
    const auto length = low_bits<FMX_UInt32>(StreamUtils::read64_be(context.in));
    return [context, text_token, style_token, position, length] {
        auto* text = context.resolve<fmx::Text>(text_token, TokenType::text);
        const auto* style = context.resolve<Style>(style_token, TokenType::char_style);
        // If either token is dead, the text is left unchanged, but the reply still has the usual
        // empty shape.
        if (text != nullptr && style != nullptr) text->SetStyle(*style, position, length);
        return CallbackReply();
    };
}

PreparedCallback on_get_char_style(CallbackContext& context) {
    const Token text_token = read_token(context.in);
    // The 64-bit position is cut to 32 bits. The style found at that position is copied into a new
    // style object, which is then held for the child.
    const auto position = low_bits<FMX_UInt32>(StreamUtils::read64_be(context.in));
    return create_held_from<fmx::Text>(context, text_token, [position](const fmx::Text& text) {
        fmx::CharacterStyleUniquePtr style;
        text.GetStyle(*style, position);
        return style;
    });
}

PreparedCallback on_get_default_char_style(CallbackContext& context) {
    // No position is read here. The text's default style is copied into a new style object.
    return create_held_from<fmx::Text>(context, [](const fmx::Text& text) {
        fmx::CharacterStyleUniquePtr style;
        text.GetDefaultStyle(*style);
        return style;
    });
}

}  // namespace corvane
