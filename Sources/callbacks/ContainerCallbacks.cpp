// Callbacks on host containers: reading and building them stream by stream,
// and creating them from a file, from bytes or piece by piece through a
// streaming context. Each handler reads its whole payload, then returns the
// act that runs it; a token that names no live container or value gets an
// answer of the usual shape with neutral values.

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "FMUtils.h"
#include "callbacks/CallbackLimits.h"
#include "callbacks/CallbackShapes.h"
#include "exception/TobrinException.h"
#include "util/lin/PosixUtils.h"

namespace corvane {

namespace {

const fmx::QuadChar file_name_stream_type("FNAM");

// A stream type is four 8-bit characters; the child sends it as a text. A
// shorter text is padded with spaces, a character beyond 8 bits becomes '?'.
fmx::QuadChar quad_char_of(const Units& type) {
    char chars[4] = {' ', ' ', ' ', ' '};
    for (size_t i = 0; i < 4 && i < type.size(); ++i)
        chars[i] = type[i] <= 0xFF ? static_cast<char>(type[i]) : '?';
    return fmx::QuadChar(chars[0], chars[1], chars[2], chars[3]);
}

Units units_of(const fmx::QuadChar& type) {
    Units units;
    for (int i = 0; i < 4; ++i) units.push_back(type[i]);
    return units;
}

// A byte count from the child, checked before anything is allocated for it.
void check_byte_count(int64_t count, const char* what) {
    if (count < 0 || count > max_container_byte_count)
        throw tobrin_exception(fmt::format("Invalid {} {:d} from child process (at most {:d} bytes)", what, count,
                                           max_container_byte_count));
}

// Raw bytes from the child, held by the act that hands them to the host (an
// act is copied as a std::function, the bytes are not).
using RawBytes = std::shared_ptr<GrowingBytes>;

// A count of raw bytes in the payload, then the bytes. A bad count cannot be
// read past, so it throws while the payload is being read.
RawBytes read_counted_raw_bytes(FILE_PTR in, const char* what) {
    const int32_t count = StreamUtils::read32_be(in);
    check_byte_count(count, what);
    return std::make_shared<GrowingBytes>(
        StreamUtils::read_announced_large_bytes(in, static_cast<size_t>(count)));
}

// Up to `length` bytes of the file at `path` in a zero-filled buffer of
// exactly `length` bytes.
Bytes read_file_prefix(const Units& path, size_t length) {
    const std::string utf8_path = to_utf8(path);
    // A path cut at a NUL unit would name another file than the one asked for.
    const bool has_nul = std::find(path.begin(), path.end(), 0) != path.end();
    std::unique_ptr<FILE, int (*)(FILE*)> file(has_nul ? nullptr : std::fopen(utf8_path.c_str(), "rb"), &std::fclose);
    if (!file) throw tobrin_exception("Unable to open file path at " + utf8_path);
    Bytes buffer(length, 0);
    const size_t read = buffer.empty() ? 0 : std::fread(buffer.data(), 1, buffer.size(), file.get());
    LogManager::debug("FMBinary bytes read: {:d}", read);
    // A read error (a folder, a device) would pass zeros off as the file's content.
    if (std::ferror(file.get())) {
        const int err = errno;
        throw tobrin_exception(fmt::format("Unable to read file at {}: {}", utf8_path, PosixUtils::str_error(err)),
                               err);
    }
    return buffer;
}

}  // namespace

FMX_UInt32 PipeParent::latest_binary_context(const CallbackRequest& request) const {
    const auto found = fmBinaryContextHolder.find(request.thread_id);
    if (found == fmBinaryContextHolder.end() || found->second.empty()) {
        const std::string message =
            fmt::format("No streaming context for {} on thread {:d}", to_string(request.code), request.thread_id);
        LogManager::error("{}", message);
        throw tobrin_exception(message);
    }
    return *found->second.back();
}

PreparedCallback on_get_fm_data_as_fm_binary(CallbackContext& context) {
    const Token data_token = read_token(context.in);
    return [context, data_token] {
        CallbackReply reply;
        auto* data = context.resolve<fmx::Data>(data_token, TokenType::data);
        Token binary_token = 0;
        if (data != nullptr) {
            binary_token = token_of(data->GetBinaryData());
            context.add_derived_token({data_token, TokenType::data}, {binary_token, TokenType::binary_data});
        }
        reply.add_int64(binary_token);
        return reply;
    };
}

PreparedCallback on_get_stream_count(CallbackContext& context) {
    return query<fmx::BinaryData>(
        context, int32_t{0}, [](const fmx::BinaryData& binary) { return static_cast<int32_t>(binary.GetCount()); });
}

PreparedCallback on_get_stream_type(CallbackContext& context) {
    const Token binary_token = read_token(context.in);
    const int32_t index = StreamUtils::read32_be(context.in);
    return [context, binary_token, index] {
        CallbackReply reply;
        const auto* binary = context.resolve<fmx::BinaryData>(binary_token, TokenType::binary_data);
        if (binary == nullptr) {
            reply.add_text(Units());
            return reply;
        }
        fmx::QuadCharUniquePtr type;
        binary->GetType(index, *type);
        reply.add_text(units_of(*type));
        reply.hold_after_answer(std::move(type));
        return reply;
    };
}

PreparedCallback on_get_stream_data(CallbackContext& context) {
    const Token binary_token = read_token(context.in);
    const int32_t index = StreamUtils::read32_be(context.in);
    const int32_t offset = StreamUtils::read32_be(context.in);
    const int32_t size = StreamUtils::read32_be(context.in);
    return [context, binary_token, index, offset, size] {
        check_byte_count(size, "stream buffer size");
        if (offset < 0) throw tobrin_exception(fmt::format("Invalid offset {:d} for reading a stream", offset));
        CallbackReply reply;
        // Exactly the size asked for: bytes the host does not have are zero,
        // and only written, never held, since the size is the child's.
        const auto* binary = context.resolve<fmx::BinaryData>(binary_token, TokenType::binary_data);
        size_t filled = 0;
        if (binary != nullptr && index >= 0 && index < binary->GetCount()) {
            const size_t stream_size = binary->GetSize(index);
            const size_t start = static_cast<size_t>(offset);
            filled = start < stream_size ? std::min(stream_size - start, static_cast<size_t>(size)) : 0;
        }
        Bytes buffer(filled, 0);
        if (!buffer.empty())
            binary->GetData(index, static_cast<FMX_UInt32>(offset), static_cast<FMX_UInt32>(filled), buffer.data());
        reply.add_padded_raw_bytes(std::move(buffer), static_cast<size_t>(size));
        return reply;
    };
}

PreparedCallback on_add_stream_data(CallbackContext& context) {
    const Token binary_token = read_token(context.in);
    Units type = StreamUtils::read_unicode_bytes(context.in);
    RawBytes bytes = read_counted_raw_bytes(context.in, "stream data size");
    return [context, binary_token, type = std::move(type), bytes = std::move(bytes)] {
        CallbackReply reply;
        auto* binary = context.resolve<fmx::BinaryData>(binary_token, TokenType::binary_data);
        if (binary == nullptr) return reply;
        fmx::QuadCharUniquePtr stream_type(quad_char_of(type));
        const FMX_ErrorCode result =
            binary->Add(*stream_type, static_cast<FMX_UInt32>(bytes->size()), bytes->data());
        LogManager::debug("Add stream data result: {:d}", result);
        reply.hold_after_answer(std::move(stream_type));
        return reply;
    };
}

PreparedCallback on_remove_stream(CallbackContext& context) {
    const Token binary_token = read_token(context.in);
    Units type = StreamUtils::read_unicode_bytes(context.in);
    return [context, binary_token, type = std::move(type)] {
        CallbackReply reply;
        auto* binary = context.resolve<fmx::BinaryData>(binary_token, TokenType::binary_data);
        if (binary == nullptr) return reply;
        fmx::QuadCharUniquePtr stream_type(quad_char_of(type));
        binary->Remove(*stream_type);
        reply.hold_after_answer(std::move(stream_type));
        return reply;
    };
}

PreparedCallback on_get_stream_size(CallbackContext& context) {
    const Token binary_token = read_token(context.in);
    const int32_t index = StreamUtils::read32_be(context.in);
    return [context, binary_token, index] {
        CallbackReply reply;
        const auto* binary = context.resolve<fmx::BinaryData>(binary_token, TokenType::binary_data);
        reply.add_int32(binary != nullptr ? static_cast<int32_t>(binary->GetSize(index)) : 0);
        return reply;
    };
}

PreparedCallback on_get_stream_total_size(CallbackContext& context) {
    return query<fmx::BinaryData>(
        context, int32_t{0}, [](const fmx::BinaryData& binary) { return static_cast<int32_t>(binary.GetTotalSize()); });
}

PreparedCallback on_create_fm_binary(CallbackContext&) {
    return create_held([] { return fmx::BinaryDataUniquePtr(); });
}

PreparedCallback on_add_stream_fnam(CallbackContext& context) {
    const Token binary_token = read_token(context.in);
    Units name = StreamUtils::read_unicode_bytes(context.in);
    return [context, binary_token, name = std::move(name)] {
        CallbackReply reply;
        auto* binary = context.resolve<fmx::BinaryData>(binary_token, TokenType::binary_data);
        if (binary == nullptr) return reply;
        // A container has one file name: every earlier one goes.
        while (binary->Remove(file_name_stream_type)) {
        }
        fmx::TextUniquePtr text = make_text(name);
        const FMX_ErrorCode result = binary->AddFNAMData(*text);
        LogManager::debug("Add stream filename result: {:d}", result);
        reply.hold_after_answer(std::move(text));
        return reply;
    };
}

PreparedCallback on_add_stream_size(CallbackContext& context) {
    const Token binary_token = read_token(context.in);
    const int16_t width = StreamUtils::read16_be(context.in);
    const int16_t height = StreamUtils::read16_be(context.in);
    return [context, binary_token, width, height] {
        CallbackReply reply;
        auto* binary = context.resolve<fmx::BinaryData>(binary_token, TokenType::binary_data);
        if (binary == nullptr) return reply;
        const FMX_ErrorCode result = binary->AddSIZEData(width, height);
        LogManager::debug("Add stream size result: {:d}", result);
        return reply;
    };
}

PreparedCallback on_write_fm_binary_to_fm_data(CallbackContext& context) {
    const Token data_token = read_token(context.in);
    LogManager::debug("FMData token: {:d}", data_token);
    const Token binary_token = read_token(context.in);
    LogManager::debug("FMBinary token: {:d}", binary_token);
    return [context, data_token, binary_token] {
        CallbackReply reply;
        auto* data = context.resolve<fmx::Data>(data_token, TokenType::data);
        const auto* binary = context.resolve<fmx::BinaryData>(binary_token, TokenType::binary_data);
        if (data == nullptr || binary == nullptr) return reply;
        if (binary == &data->GetBinaryData()) {
            // The value's own container, which setting replaces.
            const fmx::BinaryData copy(*binary);
            data->SetBinaryData(copy, true);
        } else {
            data->SetBinaryData(*binary, true);
        }
        return reply;
    };
}

PreparedCallback on_get_stream_fnam(CallbackContext& context) {
    const Token binary_token = read_token(context.in);
    return [context, binary_token] {
        CallbackReply reply;
        const auto* binary = context.resolve<fmx::BinaryData>(binary_token, TokenType::binary_data);
        if (binary == nullptr) {
            reply.add_text(Units());
            return reply;
        }
        fmx::TextUniquePtr name;
        const FMX_ErrorCode result = binary->GetFNAMData(*name);
        LogManager::debug("Get stream filename result: {:d}", result);
        reply.add_text(units_of(*name));
        return reply;
    };
}

namespace {

// A new container of one stream named `name`, answered by its token and held.
// The host's constructor takes the bytes by a non-const pointer; it copies them.
CallbackReply answer_new_container(const Units& name, uint8_t* bytes, size_t size) {
    CallbackReply reply;
    fmx::BinaryDataUniquePtr binary(*make_text(name), static_cast<FMX_UInt32>(size),
                                    size == 0 ? nullptr : bytes);
    reply.add_int64(token_of(*binary));
    reply.hold_after_answer(std::move(binary));
    return reply;
}

}  // namespace

PreparedCallback on_create_fm_binary_from_file(CallbackContext& context) {
    Units path = StreamUtils::read_unicode_bytes(context.in);
    Units name = StreamUtils::read_unicode_bytes(context.in);
    const int64_t length = StreamUtils::read64_be(context.in);
    LogManager::debug("FMBinary received length: {:d}", length);
    return [path = std::move(path), name = std::move(name), length] {
        // Within the bound the length also fits the host's 32-bit size.
        check_byte_count(length, "file length");
        Bytes file = read_file_prefix(path, static_cast<size_t>(length));
        return answer_new_container(name, file.data(), file.size());
    };
}

PreparedCallback on_create_fm_binary_from_bytes(CallbackContext& context) {
    Units name = StreamUtils::read_unicode_bytes(context.in);
    RawBytes bytes = read_counted_raw_bytes(context.in, "container length");
    return [name = std::move(name), bytes = std::move(bytes)]() mutable {
        CallbackReply reply = answer_new_container(name, bytes->data(), bytes->size());
        // The host holds its own copy now: the value need not stay twice.
        bytes.reset();
        return reply;
    };
}

PreparedCallback on_create_fm_binary_with_context(CallbackContext& context) {
    Units type = StreamUtils::read_unicode_bytes(context.in);
    Units name = StreamUtils::read_unicode_bytes(context.in);
    return [type = std::move(type), name = std::move(name)] {
        CallbackReply reply;
        auto stream_context = std::make_unique<FMX_UInt32>(0);
        const fmx::TextUniquePtr file_name = make_text(name);
        fmx::BinaryDataUniquePtr binary(*file_name, stream_context.get());
        LogManager::debug("Filename for creating FM binary with context: {}", Utf8Of{name});
        binary->RemoveAll();
        const FMX_ErrorCode name_error = binary->AddFNAMData(*file_name);
        if (name_error > 0) LogManager::warn("An error occurred adding filename data to container: {:d}", name_error);
        const FMX_ErrorCode begin_error = binary->AddBegin(quad_char_of(type), stream_context.get());
        if (begin_error > 0)
            LogManager::warn("An error occurred beginning binary container data stream: {:d}", begin_error);
        reply.add_int64(token_of(*binary));
        reply.hold_after_answer(std::move(stream_context));
        reply.hold_after_answer(std::move(binary));
        return reply;
    };
}

PreparedCallback on_append_fm_binary_with_context(CallbackContext& context) {
    const Token binary_token = read_token(context.in);
    RawBytes bytes = read_counted_raw_bytes(context.in, "appended data length");
    return [context, binary_token, bytes = std::move(bytes)] {
        CallbackReply reply;
        auto* binary = context.resolve<fmx::BinaryData>(binary_token, TokenType::binary_data);
        if (binary == nullptr) return reply;
        const FMX_UInt32 stream_context = context.latest_binary_context();
        const FMX_ErrorCode result =
            binary->AddAppend(stream_context, static_cast<FMX_UInt32>(bytes->size()), bytes->data());
        if (result > 0) LogManager::warn("An error occurred appending to binary container data stream: {:d}", result);
        return reply;
    };
}

PreparedCallback on_close_fm_binary_with_context(CallbackContext& context) {
    const Token binary_token = read_token(context.in);
    return [context, binary_token] {
        CallbackReply reply;
        auto* binary = context.resolve<fmx::BinaryData>(binary_token, TokenType::binary_data);
        if (binary == nullptr) return reply;
        const FMX_ErrorCode result = binary->AddFinish(context.latest_binary_context());
        if (result > 0) LogManager::warn("An error occurred finishing binary container data stream: {:d}", result);
        return reply;
    };
}

}  // namespace corvane
