#pragma once

// What the callback handlers have in common: reading the wire's fields,
// converting texts, and the three shapes most handlers take (ask a live
// object, change a live object, create an object the exchange holds). With
// them a handler is a few lines, as on the Java side.

#include <fmt/format.h>

#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "FMUtils.h"
#include "callbacks/Handlers.h"
#include "util/StreamUtils.h"

namespace corvane {

using Units = std::vector<uint16_t>;
using Bytes = std::vector<uint8_t>;

// --- Reading the payload ---------------------------------------------------
inline Token read_token(FILE_PTR in) { return StreamUtils::read64_be(in); }
inline bool read_flag(FILE_PTR in) { return StreamUtils::get_c(in) != 0; }

// Positions, lengths and style values travel wider than the host keeps them;
// the host takes their low bits.
template <class Narrow, class Wide>
Narrow low_bits(Wide value) {
    static_assert(std::is_integral<Narrow>::value && std::is_integral<Wide>::value, "integers only");
    return static_cast<Narrow>(static_cast<std::make_unsigned_t<Wide>>(value));
}

// --- Texts: UTF-16 units on the wire ------------------------------------------
inline std::string to_utf8(const uint16_t* units, size_t count) {
    return utf16_to_utf8_string(std::u16string(units, units + count));
}

inline std::string to_utf8(const Units& units) { return to_utf8(units.data(), units.size()); }

// The units of a long text read into raw bytes as they arrived
// (StreamUtils::read_large_unicode_bytes); the bytes are aligned for units.
struct UnitsIn {
    explicit UnitsIn(const GrowingBytes& bytes)
        : data(reinterpret_cast<const uint16_t*>(bytes.data())), count(bytes.size() / sizeof(uint16_t)) {}
    const uint16_t* data;
    size_t count;
};

// Units in a log statement, converted only when the statement is written: a
// text of megabytes must not be converted for a debug line nobody reads.
struct Utf8Of {
    Utf8Of(const Units& units) : data(units.data()), count(units.size()) {}
    Utf8Of(const UnitsIn& units) : data(units.data), count(units.count) {}
    const uint16_t* data;
    size_t count;
};

inline fmx::TextUniquePtr make_text(const uint16_t* units, size_t count) {
    fmx::TextUniquePtr text;
    static const FMX_Unichar no_units[1] = {0};
    text->AssignUnicodeWithLength(count == 0 ? no_units : units, static_cast<FMX_UInt32>(count));
    return text;
}

inline fmx::TextUniquePtr make_text(const Units& units) { return make_text(units.data(), units.size()); }

inline Units units_of(const fmx::Text& text) {
    Units units(text.GetSize(), 0);
    if (!units.empty()) text.GetUnicode(units.data(), 0, static_cast<FMX_UInt32>(units.size()));
    return units;
}

// --- Shapes ------------------------------------------------------------------
// The token type each host class is named by.
template <class T>
struct TokenTypeOf;
#define CORVANE_TOKEN_TYPE_OF(Class, type)                  \
    template <>                                             \
    struct TokenTypeOf<Class> {                             \
        static constexpr TokenType value = TokenType::type; \
    };
CORVANE_TOKEN_TYPE_OF(fmx::Data, data)
CORVANE_TOKEN_TYPE_OF(fmx::Text, text)
CORVANE_TOKEN_TYPE_OF(fmx::BinaryData, binary_data)
CORVANE_TOKEN_TYPE_OF(fmx::RowVect, row_vect)
CORVANE_TOKEN_TYPE_OF(fmx::DataVect, data_vect)
CORVANE_TOKEN_TYPE_OF(fmx::DateTime, date_time)
CORVANE_TOKEN_TYPE_OF(fmx::QuadChar, quad_char)
CORVANE_TOKEN_TYPE_OF(fmx::Locale, locale)
CORVANE_TOKEN_TYPE_OF(fmx::FixPt, fix_pt)
CORVANE_TOKEN_TYPE_OF(fmx::CharacterStyle, char_style)
CORVANE_TOKEN_TYPE_OF(fmx::CharacterStyle::Color, color)
#undef CORVANE_TOKEN_TYPE_OF

// The answer's field for each type an answer may have.
inline void add_answer(CallbackReply& reply, bool value) { reply.add_byte(value); }
inline void add_answer(CallbackReply& reply, int16_t value) { reply.add_int16(value); }
inline void add_answer(CallbackReply& reply, int32_t value) { reply.add_int32(value); }
inline void add_answer(CallbackReply& reply, int64_t value) { reply.add_int64(value); }
inline void add_answer(CallbackReply& reply, Units value) { reply.add_text(std::move(value)); }
// A host text is answered from a copy of it, never gathered into units first.
inline void add_answer(CallbackReply& reply, const fmx::Text& value) { reply.add_text(value); }

// Reads a token; answers ask(object) when it names a live T (as an Answer
// where it converts to one, a host text as itself), `neutral` otherwise.
template <class T, class Answer, class Ask>
PreparedCallback query(CallbackContext& context, Answer neutral, Ask ask) {
    const Token token = read_token(context.in);
    return [context, token, neutral = std::move(neutral), ask] {
        CallbackReply reply;
        const T* object = context.resolve<T>(token, TokenTypeOf<T>::value);
        if (object == nullptr) {
            add_answer(reply, neutral);
        } else if constexpr (std::is_convertible_v<decltype(ask(*object)), Answer>) {
            add_answer(reply, Answer(ask(*object)));
        } else {
            add_answer(reply, ask(*object));
        }
        return reply;
    };
}

// Changes the live T the token names (nothing when it names none); answers
// nothing.
template <class T, class Change>
PreparedCallback update(CallbackContext& context, Token token, Change change) {
    return [context, token, change] {
        if (T* object = context.resolve<T>(token, TokenTypeOf<T>::value)) change(*object);
        return CallbackReply();
    };
}

// Answers the token of the object make() returns, which the exchange holds.
template <class Make>
PreparedCallback create_held(Make make) {
    return [make] {
        CallbackReply reply;
        auto object = make();
        reply.add_int64(token_of(*object));
        reply.hold_after_answer(std::move(object));
        return reply;
    };
}

// Answers the token of the object make(source) returns for the live T the
// token names, held by the exchange, or 0 when it names none.
template <class T, class Make>
PreparedCallback create_held_from(CallbackContext& context, Token token, Make make) {
    return [context, token, make] {
        CallbackReply reply;
        const T* source = context.resolve<T>(token, TokenTypeOf<T>::value);
        if (source == nullptr) {
            reply.add_int64(0);
            return reply;
        }
        auto object = make(*source);
        reply.add_int64(token_of(*object));
        reply.hold_after_answer(std::move(object));
        return reply;
    };
}

// The same with a token read from the payload.
template <class T, class Make>
PreparedCallback create_held_from(CallbackContext& context, Make make) {
    const Token token = read_token(context.in);
    return create_held_from<T>(context, token, make);
}

}  // namespace corvane

template <>
struct fmt::formatter<corvane::Utf8Of> : fmt::formatter<fmt::string_view> {
    template <typename Context>
    auto format(const corvane::Utf8Of& text, Context& context) const {
        const std::string utf8 = corvane::to_utf8(text.data, text.count);
        return fmt::formatter<fmt::string_view>::format(fmt::string_view(utf8), context);
    }
};
