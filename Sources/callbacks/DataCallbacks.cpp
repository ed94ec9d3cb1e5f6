// Callbacks on host values, texts, numbers, timestamps, SQL results and their
// vectors. Each handler reads its whole payload, then returns the act that
// runs it; a token that names no live object of the expected type gets an
// answer of the usual shape with neutral values.

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "FMUtils.h"
#include "callbacks/CallbackLimits.h"
#include "callbacks/SqlRequest.h"
#include "exception/TobrinException.h"

namespace corvane {

namespace {

// Rejects a row or item index outside the vector before the host sees it.
void check_index(int32_t index, FMX_UInt32 size, const char* what) {
    // A negative index fails first, so the cast to unsigned never turns it into a large
    // valid-looking one; otherwise index must be below size, e.g. index 3 of a 3-entry vector
    // throws, and an empty vector rejects every index.
    if (index < 0 || static_cast<FMX_UInt32>(index) >= size)
        throw tobrin_exception(fmt::format("Index {:d} is out of range for a {} of {:d} entries", index, what, size));
}

}  // namespace

PreparedCallback on_clear_memory(CallbackContext& context) {
    // No payload is read; the thread's objects are released only when the act runs, and the answer
    // has no fields.
    return [context] {
        context.release_thread_objects();
        return CallbackReply();
    };
}

PreparedCallback on_get_fm_data_as_fm_text(CallbackContext& context) {
    const Token data_token = read_token(context.in);
    // Answers the token of the value's text form, or 0 when the value's token is not live; the
    // text token is recorded as derived from the value's token so later callbacks can resolve it.
    return [context, data_token] {
        CallbackReply reply;
        const auto* data = context.resolve<fmx::Data>(data_token, TokenType::data);
        Token text_token = 0;
        if (data != nullptr) {
            text_token = token_of(data->GetAsText());
            context.add_derived_token({data_token, TokenType::data}, {text_token, TokenType::text});
        }
        reply.add_int64(text_token);
        return reply;
    };
}

PreparedCallback on_create_fm_text(CallbackContext& context) {
    // The whole long text is read as raw bytes while the payload is read; the shared pointer lets
    // the act be copied as a std::function without copying the bytes, and mutable lets the act
    // drop them.
    auto bytes = std::make_shared<GrowingBytes>(StreamUtils::read_large_unicode_bytes(context.in));
    return [bytes]() mutable {
        CallbackReply reply;
        const UnitsIn units(*bytes);
        fmx::TextUniquePtr text = make_text(units.data, units.count);
        // Once the host text has its own copy, the wire's bytes are released, so a long text is
        // not kept twice while the answer is written.
        bytes.reset();
        LogManager::debug("Released text size {:d}", text->GetSize());
        // The token goes into the answer first; the text itself is held for the exchange's thread
        // only after the answer is out.
        reply.add_int64(token_of(*text));
        reply.hold_after_answer(std::move(text));
        return reply;
    };
}

PreparedCallback on_set_string_data(CallbackContext& context) {
    const Token data_token = read_token(context.in);
    auto bytes = std::make_shared<GrowingBytes>(StreamUtils::read_large_unicode_bytes(context.in));
    return [context, data_token, bytes]() mutable {
        CallbackReply reply;
        auto* data = context.resolve<fmx::Data>(data_token, TokenType::data);
        // A dead value token changes nothing and answers nothing; the bytes then go when the act
        // itself is destroyed.
        if (data == nullptr) return reply;
        const UnitsIn units(*bytes);
        // Utf8Of defers the conversion, so the units become UTF-8 only if the debug line is
        // actually written.
        LogManager::debug("Attempting to set string {} to FMData", Utf8Of{units});
        fmx::TextUniquePtr text = make_text(units.data, units.count);
        // The wire's copy goes before the host makes its own: a long text
        // then costs two copies at once, not three.
        bytes.reset();
        // The text is stored as a text value under the value's own current locale.
        data->SetAsText(*text, data->GetLocale(), fmx::Data::kDTText);
        reply.hold_after_answer(std::move(text));
        return reply;
    };
}

PreparedCallback on_get_fm_data_as_string(CallbackContext& context) {
    // The lambda returns a host text, which does not convert to Units, so query takes its else
    // branch and answers from a copy of the text when the answer is written; a dead token answers
    // an empty text.
    return query<fmx::Data>(context, Units(), [](const fmx::Data& data) -> const fmx::Text& { return data.GetAsText(); });
}

PreparedCallback on_write_fm_text_to_fm_data(CallbackContext& context) {
    const Token text_token = read_token(context.in);
    LogManager::debug("FMText token: {:d}", text_token);
    const Token data_token = read_token(context.in);
    LogManager::debug("FMData token: {:d}", data_token);
    return [context, text_token, data_token] {
        CallbackReply reply;
        const auto* text = context.resolve<fmx::Text>(text_token, TokenType::text);
        auto* data = context.resolve<fmx::Data>(data_token, TokenType::data);
        // Either token dead leaves the value unchanged, with no answer fields.
        if (text == nullptr || data == nullptr) return reply;
        // The text may be the value's own text form, which setting replaces.
        const fmx::Text copy(*text);
        data->SetAsText(copy, data->GetLocale(), fmx::Data::kDTText);
        return reply;
    };
}

PreparedCallback on_create_empty_fm_data(CallbackContext&) {
    // Answers the token of a new empty value, which the exchange then holds.
    return create_held([] { return fmx::DataUniquePtr(); });
}

PreparedCallback on_is_empty(CallbackContext& context) {
    const Token data_token = read_token(context.in);
    LogManager::debug("FMData token: {:d}", data_token);
    return [context, data_token] {
        CallbackReply reply;
        const auto* data = context.resolve<fmx::Data>(data_token, TokenType::data);
        // A dead token answers false, the same byte a non-empty value gives.
        if (data == nullptr) {
            reply.add_byte(false);
            return reply;
        }
        LogManager::info("Calling IsEmpty");
        const bool empty = data->IsEmpty();
        LogManager::info("Sending callback result for IsEmpty...");
        reply.add_byte(empty);
        // This log step is queued on the reply and runs once the answer has been sent.
        reply.after_answer([] { LogManager::info("Done sending callback result for IsEmpty"); });
        return reply;
    };
}

PreparedCallback on_get_text_length(CallbackContext& context) {
    // The length is the host's unit count, cut to 32 bits; a dead token answers 0.
    return query<fmx::Text>(context, int32_t{0},
                            [](const fmx::Text& text) { return static_cast<int32_t>(text.GetSize()); });
}

PreparedCallback on_get_long_data(CallbackContext& context) {
    // The number is read with AsLong, so a value with a fraction answers only what AsLong gives.
    return query<fmx::Data>(context, int64_t{0}, [](const fmx::Data& data) { return data.GetAsNumber().AsLong(); });
}

PreparedCallback on_get_double_data(CallbackContext& context) {
    // A double travels as the 64 bits of its IEEE 754 pattern.
    return query<fmx::Data>(context, int64_t{0}, [](const fmx::Data& data) {
        // The answer carries the raw bits, e.g. 1.0 is sent as 0x3FF0000000000000; a dead token
        // answers 0, the pattern of +0.0.
        const double value = data.GetAsNumber().AsFloat();
        int64_t bits = 0;
        static_assert(sizeof bits == sizeof value, "a double is 64 bits");
        std::memcpy(&bits, &value, sizeof bits);
        return bits;
    });
}

PreparedCallback on_get_native_type(CallbackContext& context) {
    // The host's native type enum travels as a 32-bit integer.
    return query<fmx::Data>(context, int32_t{0},
                            [](const fmx::Data& data) { return static_cast<int32_t>(data.GetNativeType()); });
}

PreparedCallback on_get_date_time_data_as_seconds(CallbackContext& context) {
    const Token data_token = read_token(context.in);
    return [context, data_token] {
        CallbackReply reply;
        const auto* data = context.resolve<fmx::Data>(data_token, TokenType::data);
        int64_t seconds = 0;
        // An empty value answers 0, the same as a dead token.
        if (data != nullptr && !data->IsEmpty()) {
            const fmx::DateTime& timestamp = data->GetAsTimeStamp();
            // The seconds since midnight land in a fixed-point number, of which AsLong keeps the
            // integer part.
            fmx::FixPt seconds_of_day(0, 16);
            timestamp.GetSecsSinceMidnight(seconds_of_day);
            // Days are widened to 64 bits before the multiply; e.g. day 2 at 3600 seconds gives 2
            // * 86400 + 3600 = 176400.
            seconds = static_cast<int64_t>(timestamp.GetDaysSinceEpoch()) * 86400 + seconds_of_day.AsLong();
        }
        reply.add_int64(seconds);
        return reply;
    };
}

PreparedCallback on_set_date_time_data(CallbackContext& context) {
    const Token data_token = read_token(context.in);
    // The six fields arrive in this order as 32-bit integers, and are narrowed to the host's
    // widths only when set.
    const int32_t year = StreamUtils::read32_be(context.in);
    const int32_t month = StreamUtils::read32_be(context.in);
    const int32_t day = StreamUtils::read32_be(context.in);
    const int32_t hour = StreamUtils::read32_be(context.in);
    const int32_t minute = StreamUtils::read32_be(context.in);
    const int32_t second = StreamUtils::read32_be(context.in);
    return [context, data_token, year, month, day, hour, minute, second] {
        CallbackReply reply;
        auto* data = context.resolve<fmx::Data>(data_token, TokenType::data);
        if (data == nullptr) return reply;
        fmx::DateTimeUniquePtr date_time;
        // The host takes month, day, year in that order, not the wire's year-first order.
        date_time->SetNormalizedDate(static_cast<FMX_Int16>(month), static_cast<FMX_Int16>(day),
                                     static_cast<FMX_Int16>(year));
        // The fraction of a second is always 0.
        date_time->SetNormalizedTime(static_cast<FMX_Int64>(hour), static_cast<FMX_Int16>(minute),
                                     static_cast<FMX_Int16>(second), 0);
        // The value is set as a timestamp, both as its type and as its native type.
        data->SetDateTime(*date_time, fmx::Data::kDTTimeStamp, fmx::Data::kDTTimeStamp);
        // The date-time is kept alive until after the answer rather than freed when the act
        // returns.
        reply.hold_after_answer(std::move(date_time));
        return reply;
    };
}

PreparedCallback on_create_empty_fm_text(CallbackContext&) {
    return create_held([] {
        fmx::TextUniquePtr text;
        // Assigning an empty native string gives a defined empty text before its token is
        // answered.
        text->Assign("", fmx::Text::kEncoding_Native);
        return text;
    });
}

PreparedCallback on_append_bytes_to_fm_text(CallbackContext& context) {
    const Token text_token = read_token(context.in);
    // A short text, read as a counted unit vector, unlike the long-text path of on_create_fm_text.
    Units units = StreamUtils::read_unicode_bytes(context.in);
    return [context, text_token, units = std::move(units)] {
        CallbackReply reply;
        auto* text = context.resolve<fmx::Text>(text_token, TokenType::text);
        if (text == nullptr) return reply;
        fmx::TextUniquePtr appended = make_text(units);
        // From position 0 to kSize_End appends the whole of the new text.
        text->AppendText(*appended, 0, fmx::Text::kSize_End);
        // The temporary text is held after the answer like other host objects made here.
        reply.hold_after_answer(std::move(appended));
        return reply;
    };
}

PreparedCallback on_append_text(CallbackContext& context) {
    const Token target_token = read_token(context.in);
    const Token appended_token = read_token(context.in);
    return [context, target_token, appended_token] {
        CallbackReply reply;
        auto* target = context.resolve<fmx::Text>(target_token, TokenType::text);
        const auto* appended = context.resolve<fmx::Text>(appended_token, TokenType::text);
        // Either token dead appends nothing and answers nothing.
        if (target == nullptr || appended == nullptr) return reply;
        // A text appended to itself is appended from a copy.
        const fmx::Text copy(*appended);
        target->AppendText(copy, 0, fmx::Text::kSize_End);
        return reply;
    };
}

PreparedCallback on_get_row_vect_size(CallbackContext& context) {
    // A dead token answers a size of 0.
    return query<fmx::RowVect>(context, int32_t{0},
                               [](const fmx::RowVect& rows) { return static_cast<int32_t>(rows.Size()); });
}

namespace {

// Answers the token of a vector's element, held as long as the vector is;
// 0 when the vector's token is not live.
template <class Vector>
PreparedCallback element_of(CallbackContext& context, TokenType vector_type, TokenType element_type,
                            const char* what) {
    // The token and index are read with the payload; the index is checked only when the act runs
    // and the vector is live, so a bad index throws instead of answering 0.
    const Token vector_token = read_token(context.in);
    const int32_t index = StreamUtils::read32_be(context.in);
    return [context, vector_token, index, vector_type, element_type, what] {
        CallbackReply reply;
        const auto* vector = context.resolve<Vector>(vector_token, vector_type);
        Token element_token = 0;
        if (vector != nullptr) {
            check_index(index, vector->Size(), what);
            // The element's token is recorded as derived from the vector's token, under the
            // element type the caller passes.
            element_token = token_of(vector->At(static_cast<FMX_UInt32>(index)));
            context.add_derived_token({vector_token, vector_type}, {element_token, element_type});
        }
        reply.add_int64(element_token);
        return reply;
    };
}

}  // namespace

PreparedCallback on_get_row_vect_data(CallbackContext& context) {
    // A row of a row vector is itself a data vector.
    return element_of<fmx::RowVect>(context, TokenType::row_vect, TokenType::data_vect, "row vector");
}

PreparedCallback on_is_row_vect_empty(CallbackContext& context) {
    // A dead token answers false, the same as a non-empty vector.
    return query<fmx::RowVect>(context, false, [](const fmx::RowVect& rows) { return rows.IsEmpty(); });
}

PreparedCallback on_get_data_vect_size(CallbackContext& context) {
    return query<fmx::DataVect>(context, int32_t{0},
                                [](const fmx::DataVect& items) { return static_cast<int32_t>(items.Size()); });
}

PreparedCallback on_get_data_vect_data(CallbackContext& context) {
    // An item of a data vector is a host value.
    return element_of<fmx::DataVect>(context, TokenType::data_vect, TokenType::data, "data vector");
}

PreparedCallback on_execute_sql_13(CallbackContext& context) {
    // The reads follow wire order: the statement's head, the two separators, then the parameters.
    SqlRequest sql = SqlRequest::read_head(context.in);
    // Only the low 16 bits count, e.g. a wire value of -1 becomes 0xFFFF.
    const auto column_separator = low_bits<FMX_UInt16>(StreamUtils::read16_be(context.in));
    const auto row_separator = low_bits<FMX_UInt16>(StreamUtils::read16_be(context.in));
    sql.read_parameters(context.in);
    return [context, sql = std::move(sql), column_separator, row_separator] {
        CallbackReply reply;
        fmx::DataUniquePtr result;
        // The result value is created whether or not the query fails, so its token is answered
        // even alongside an error.
        const FMX_ErrorCode error = context.request.environment.ExecuteFileSQLTextResult(
            *make_text(sql.sql), *make_text(sql.file_name), *sql.bound_parameters(), *result, column_separator,
            row_separator);
        if (error > 0) LogManager::debug("An error occurred during ExecuteFileSQL: {:d}", error);
        // The error code comes first in the answer, then the result's token.
        reply.add_int16(error);
        reply.add_int64(token_of(*result));
        reply.hold_after_answer(std::move(result));
        return reply;
    };
}

PreparedCallback on_read_bytes_from_fm_text(CallbackContext& context) {
    const Token text_token = read_token(context.in);
    const int32_t offset = StreamUtils::read32_be(context.in);
    const int32_t amount = StreamUtils::read32_be(context.in);
    return [context, text_token, offset, amount] {
        // Offset and amount are checked when the act runs, so a bad request fails there, not while
        // the payload is read.
        if (offset < 0)
            throw tobrin_exception(fmt::format("Invalid offset {:d} for reading from a text", offset));
        if (amount < 0 || amount > max_text_read_units)
            throw tobrin_exception(fmt::format("Invalid amount {:d} for reading from a text (at most {:d} units)",
                                               amount, max_text_read_units));
        CallbackReply reply;
        const auto* text = context.resolve<fmx::Text>(text_token, TokenType::text);
        if (text == nullptr) {
            // A dead token answers an empty text, not amount zero units.
            reply.add_text(Units());
            return reply;
        }
        // Units the text does not have are zero, and only written: the
        // amount is the child's, not what the text holds.
        const size_t size = text->GetSize();
        const size_t start = static_cast<size_t>(offset);
        // E.g. a 10-unit text, offset 8, amount 5: filled is 2 and three zero units pad the
        // answer; at offset 12 filled is 0 and all 5 units are zero.
        const size_t filled = start < size ? std::min(size - start, static_cast<size_t>(amount)) : 0;
        Units units(filled, 0);
        if (!units.empty())
            text->GetUnicode(units.data(), static_cast<FMX_UInt32>(offset), static_cast<FMX_UInt32>(filled));
        reply.add_padded_text(std::move(units), static_cast<size_t>(amount));
        return reply;
    };
}

}  // namespace corvane
