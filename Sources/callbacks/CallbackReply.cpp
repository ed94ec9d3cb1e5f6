#include "callbacks/CallbackReply.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>
#include <utility>
#include <vector>

#include "util/StreamUtils.h"

namespace corvane {

CallbackReply& CallbackReply::add_int16(int16_t value) {
    fields.emplace_back([value](FILE_PTR out) { StreamUtils::write_int16_bytes(value, out); });
    return *this;
}

CallbackReply& CallbackReply::add_int32(int32_t value) {
    fields.emplace_back([value](FILE_PTR out) { StreamUtils::write_int32_bytes(value, out); });
    return *this;
}

CallbackReply& CallbackReply::add_int64(int64_t value) {
    fields.emplace_back([value](FILE_PTR out) { StreamUtils::write_int64_bytes(value, out); });
    return *this;
}

CallbackReply& CallbackReply::add_byte(bool value) {
    const int8_t byte = value ? 1 : 0;
    fields.emplace_back([byte](FILE_PTR out) { StreamUtils::putc(byte, out); });
    return *this;
}

CallbackReply& CallbackReply::add_text(std::vector<uint16_t> units) {
    // Kept as they are until written: a long text is not copied on its way.
    auto text = std::make_shared<const std::vector<uint16_t>>(std::move(units));
    fields.emplace_back([text](FILE_PTR out) { StreamUtils::write_unicode_bytes(*text, out); });
    return *this;
}

namespace {

// A text's units a slice at a time: a text of megabytes never needs a
// buffer of its size here. A short write shows in the stream's error flag,
// which the sender checks.
void write_text_in_slices(const fmx::Text& text, FILE_PTR out) {
    constexpr size_t slice_units = 32 * 1024;
    const size_t count = text.GetSize();
    StreamUtils::write_unicode_count(count, out);
    std::vector<uint16_t> slice(std::min(count, slice_units));
    for (size_t done = 0; done < count;) {
        const size_t piece = std::min(slice.size(), count - done);
        text.GetUnicode(slice.data(), static_cast<FMX_UInt32>(done), static_cast<FMX_UInt32>(piece));
        // Units are little-endian in memory, as on the wire.
        if (std::fwrite(slice.data(), sizeof(uint16_t), piece, out) != piece) break;
        done += piece;
    }
    std::fflush(out);
}

}  // namespace

CallbackReply& CallbackReply::add_text(const fmx::Text& text) {
    // A copy, so that the answer is the value as it was asked for, whatever
    // happens to the value before the answer is written; a host may share
    // the units of copies, and otherwise this is the one copy there was.
    auto copy = std::make_shared<fmx::TextUniquePtr>();
    (*copy)->SetText(text);
    fields.emplace_back([copy](FILE_PTR out) { write_text_in_slices(**copy, out); });
    return *this;
}

CallbackReply& CallbackReply::add_raw_bytes(std::vector<uint8_t> bytes) {
    auto shared = std::make_shared<const std::vector<uint8_t>>(std::move(bytes));
    fields.emplace_back([shared](FILE_PTR out) {
        // A short write shows in the stream's error flag, which the sender checks.
        if (!shared->empty()) std::fwrite(shared->data(), 1, shared->size(), out);
        std::fflush(out);
    });
    return *this;
}

namespace {

// Writes count zero bytes from one small block; a short write shows in the
// stream's error flag, which the sender checks.
void write_zeros(size_t count, FILE_PTR out) {
    static const std::array<uint8_t, 64 * 1024> zeros{};
    while (count > 0) {
        const size_t piece = std::min(count, zeros.size());
        if (std::fwrite(zeros.data(), 1, piece, out) != piece) return;
        count -= piece;
    }
}

}  // namespace

CallbackReply& CallbackReply::add_padded_text(std::vector<uint16_t> units, size_t total_units) {
    if (units.size() > total_units) units.resize(total_units);
    auto shared = std::make_shared<const std::vector<uint16_t>>(std::move(units));
    fields.emplace_back([shared, total_units](FILE_PTR out) {
        StreamUtils::write_int32_bytes(static_cast<int32_t>(total_units * 2), out);
        // Units are little-endian in memory, as on the wire.
        if (!shared->empty()) std::fwrite(shared->data(), sizeof(uint16_t), shared->size(), out);
        write_zeros((total_units - shared->size()) * sizeof(uint16_t), out);
        std::fflush(out);
    });
    return *this;
}

CallbackReply& CallbackReply::add_padded_raw_bytes(std::vector<uint8_t> bytes, size_t total_bytes) {
    if (bytes.size() > total_bytes) bytes.resize(total_bytes);
    auto shared = std::make_shared<const std::vector<uint8_t>>(std::move(bytes));
    fields.emplace_back([shared, total_bytes](FILE_PTR out) {
        if (!shared->empty()) std::fwrite(shared->data(), 1, shared->size(), out);
        write_zeros(total_bytes - shared->size(), out);
        std::fflush(out);
    });
    return *this;
}

PipeMessageSource CallbackReply::message_source() const {
    if (fields.empty()) return PipeMessageSource();
    return [fields = fields](FILE_PTR out) {
        for (const auto& write_field : fields) write_field(out);
    };
}

void CallbackReply::run_after_answer_steps() const {
    for (const auto& step : after_answer_steps) step();
}

}  // namespace corvane
