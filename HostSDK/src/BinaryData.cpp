/*
 * Keeps a container as a vector of typed streams whose bytes live in shared vectors, so copying a
 * container copies only pointers. A stream built in pieces is found by a streaming context from
 * next_context: AddBegin stores it in the stream, AddAppend looks the stream up by it and detaches
 * shared bytes before writing, and AddFinish sets it back to 0. A copy clears every context, so
 * only the original can go on appending. The FNAM and SIZE helpers are thin encoders over Add and
 * GetIndex, and they always act on the first stream of their type.
 */
#include "hostsdk/BinaryData.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "hostsdk/Errors.h"
#include "hostsdk/Text.h"

namespace fmx {

namespace {

const QuadChar kFileNameType("FNAM");
const QuadChar kSizeType("SIZE");
const QuadChar kFileDataType("FILE");

// Streaming contexts are unique in the process, so that a context from one
// container (or a finished one) is never taken for another.
FMX_UInt32 next_context() {
    // A function-local static shared by every container and thread; the atomic increment keeps two
    // threads from ever receiving the same value.
    static std::atomic<FMX_UInt32> counter{0};
    FMX_UInt32 context = ++counter;
    while (context == 0) context = ++counter;  // 0 means "no context"
    return context;
}

// An amount of 0 never reads the buffer, so a null buffer with a zero amount gives an empty
// stream; Add has already rejected null with a non-zero amount.
std::vector<std::uint8_t> bytes_from(FMX_UInt32 amount, const void* buffer) {
    const auto* begin = static_cast<const std::uint8_t*>(buffer);
    return amount == 0 ? std::vector<std::uint8_t>() : std::vector<std::uint8_t>(begin, begin + amount);
}

}  // namespace

BinaryData::BinaryData() = default;

// Copying the vector copies the shared_ptrs, so the copy shares the bytes. Clearing the contexts
// makes AddAppend reject them on the copy, while the original's AddAppend sees a use count above 1
// and detaches first.
BinaryData::BinaryData(const BinaryData& other) : streams_(other.streams_) {
    for (auto& stream : streams_) stream.open_context = 0;
}

BinaryData::BinaryData(BinaryData&& other) noexcept = default;

// Copy-then-swap: if copying throws, this container is left as it was.
BinaryData& BinaryData::operator=(const BinaryData& other) {
    if (this != &other) {
        BinaryData copy(other);
        streams_.swap(copy.streams_);
    }
    return *this;
}

BinaryData& BinaryData::operator=(BinaryData&& other) noexcept = default;

BinaryData::~BinaryData() = default;

// A null buffer forces the amount to 0, so Add cannot reject it; the result is always a FNAM
// stream followed by a FILE stream, which may be empty.
BinaryData::BinaryData(const Text& name, FMX_UInt32 amount, void* buffer) {
    AddFNAMData(name);
    Add(kFileDataType, buffer == nullptr ? 0 : amount, buffer);
}

BinaryData::BinaryData(const Text& name, FMX_UInt32* context) {
    AddFNAMData(name);
    // A local receives the context so that AddBegin's null check passes even when the caller
    // passes no pointer.
    FMX_UInt32 opened = 0;
    AddBegin(kFileDataType, &opened);
    if (context != nullptr) *context = opened;
}

bool BinaryData::operator==(const BinaryData& other) const {
    // Order counts: the same streams in a different order compare unequal. open_context is not
    // compared.
    if (streams_.size() != other.streams_.size()) return false;
    for (std::size_t i = 0; i < streams_.size(); ++i) {
        // Compares byte contents, not pointers, so equal bytes built separately still match.
        if (streams_[i].type != other.streams_[i].type || *streams_[i].bytes != *other.streams_[i].bytes) {
            return false;
        }
    }
    return true;
}

bool BinaryData::operator!=(const BinaryData& other) const { return !(*this == other); }

FMX_Int32 BinaryData::GetCount() const { return static_cast<FMX_Int32>(streams_.size()); }

FMX_Int32 BinaryData::GetIndex(const QuadChar& dataType) const {
    const auto it = std::find_if(streams_.begin(), streams_.end(),
                                 [&](const Stream& stream) { return stream.type == dataType; });
    return it == streams_.end() ? -1 : static_cast<FMX_Int32>(it - streams_.begin());
}

FMX_UInt32 BinaryData::GetTotalSize() const {
    // Summed in size_t and clamped, so two 3 GB streams report 0xFFFFFFFF instead of a wrapped
    // total.
    std::size_t total = 0;
    for (const auto& stream : streams_) total += stream.bytes->size();
    return static_cast<FMX_UInt32>(std::min<std::size_t>(total, std::numeric_limits<FMX_UInt32>::max()));
}

const BinaryData::Stream* BinaryData::stream_at(FMX_Int32 index) const {
    // Both a negative and a too-large index give null. This lets callers pass GetIndex's -1
    // straight in.
    if (index < 0 || static_cast<std::size_t>(index) >= streams_.size()) return nullptr;
    return &streams_[static_cast<std::size_t>(index)];
}

BinaryData::Stream* BinaryData::open_stream(FMX_UInt32 context) {
    // 0 marks finished streams, so without this check context 0 would match the first finished
    // stream.
    if (context == 0) return nullptr;
    const auto it = std::find_if(streams_.begin(), streams_.end(),
                                 [&](const Stream& stream) { return stream.open_context == context; });
    return it == streams_.end() ? nullptr : &*it;
}

FMX_ErrorCode BinaryData::GetType(FMX_Int32 index, QuadChar& dataType) const {
    const Stream* stream = stream_at(index);
    if (stream == nullptr) return kErrInvalidArgument;
    dataType = stream->type;
    return kErrNone;
}

FMX_UInt32 BinaryData::GetSize(FMX_Int32 index) const {
    const Stream* stream = stream_at(index);
    return stream == nullptr ? 0 : static_cast<FMX_UInt32>(stream->bytes->size());
}

FMX_ErrorCode BinaryData::GetData(FMX_Int32 index, FMX_UInt32 offset, FMX_UInt32 amount, void* buffer) const {
    const Stream* stream = stream_at(index);
    if (stream == nullptr || (buffer == nullptr && amount != 0)) return kErrInvalidArgument;
    // An offset equal to the size is allowed and copies nothing. For example, with a 10-byte
    // stream, offset 8 and amount 5 copy 2 bytes, and the rest of the buffer is left untouched.
    if (offset > stream->bytes->size()) return kErrInvalidArgument;
    const std::size_t count = std::min<std::size_t>(amount, stream->bytes->size() - offset);
    if (count > 0) std::memcpy(buffer, stream->bytes->data() + offset, count);
    return kErrNone;
}

FMX_ErrorCode BinaryData::Add(const QuadChar& dataType, FMX_UInt32 amount, const void* buffer) {
    if (buffer == nullptr && amount != 0) return kErrInvalidArgument;
    // Each added stream gets a fresh byte vector of its own and is closed (context 0).
    streams_.push_back({dataType, std::make_shared<std::vector<std::uint8_t>>(bytes_from(amount, buffer)), 0});
    return kErrNone;
}

bool BinaryData::Remove(const QuadChar& dataType) {
    // Only the first match goes, so after removing one of two FNAM streams the second is the one
    // GetFNAMData reads.
    const FMX_Int32 index = GetIndex(dataType);
    if (index < 0) return false;
    streams_.erase(streams_.begin() + index);
    return true;
}

void BinaryData::RemoveAll() { streams_.clear(); }

FMX_ErrorCode BinaryData::GetFNAMData(Text& filepathlist) const {
    // GetIndex's -1 becomes null through stream_at, so one null check covers a missing stream.
    const Stream* stream = stream_at(GetIndex(kFileNameType));
    if (stream == nullptr) {
        filepathlist.Assign("", Text::kEncoding_UTF8);
        return kErrNotFound;
    }
    const std::string name(stream->bytes->begin(), stream->bytes->end());
    filepathlist.Assign(name.c_str(), Text::kEncoding_UTF8);
    return kErrNone;
}

FMX_ErrorCode BinaryData::AddFNAMData(const Text& filepathlist) {
    const std::string name = filepathlist.GetUTF8();
    return Add(kFileNameType, static_cast<FMX_UInt32>(name.size()), name.data());
}

FMX_ErrorCode BinaryData::GetSIZEData(FMX_Int16& width, FMX_Int16& height) const {
    const Stream* stream = stream_at(GetIndex(kSizeType));
    // A SIZE stream shorter than four bytes counts as absent, and width and height are left as
    // they were. Bytes past the fourth are ignored.
    if (stream == nullptr || stream->bytes->size() < 4) return kErrNotFound;
    const auto& b = *stream->bytes;
    // Big-endian: bytes 01 2C 00 C8 read as width 300 and height 200.
    width = static_cast<FMX_Int16>((b[0] << 8) | b[1]);
    height = static_cast<FMX_Int16>((b[2] << 8) | b[3]);
    return kErrNone;
}

FMX_ErrorCode BinaryData::AddSIZEData(FMX_Int16 width, FMX_Int16 height) {
    // The unsigned casts give the bit pattern, so -1 is stored as FF FF and GetSIZEData reads it
    // back as -1.
    const auto w = static_cast<FMX_UInt16>(width);
    const auto h = static_cast<FMX_UInt16>(height);
    const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(w >> 8), static_cast<std::uint8_t>(w & 0xFF),
                                   static_cast<std::uint8_t>(h >> 8), static_cast<std::uint8_t>(h & 0xFF)};
    return Add(kSizeType, sizeof bytes, bytes);
}

FMX_ErrorCode BinaryData::AddBegin(const QuadChar& dataType, FMX_UInt32* context) {
    if (context == nullptr) return kErrInvalidArgument;
    const FMX_UInt32 opened = next_context();
    // The opened stream goes at the end, so its index is GetCount() - 1 right after this call.
    streams_.push_back({dataType, std::make_shared<std::vector<std::uint8_t>>(), opened});
    *context = opened;
    return kErrNone;
}

FMX_ErrorCode BinaryData::AddAppend(FMX_UInt32 context, FMX_UInt32 amount, const void* buffer) {
    Stream* stream = open_stream(context);
    // A context that is finished, belongs to another container, or was cleared by a copy is not
    // found here.
    if (stream == nullptr || (buffer == nullptr && amount != 0)) return kErrInvalidArgument;
    if (amount == 0) return kErrNone;
    // Copies made while the stream was open keep the bytes they saw.
    if (stream->bytes.use_count() > 1) stream->bytes = std::make_shared<std::vector<std::uint8_t>>(*stream->bytes);
    const auto* begin = static_cast<const std::uint8_t*>(buffer);
    stream->bytes->insert(stream->bytes->end(), begin, begin + amount);
    return kErrNone;
}

FMX_ErrorCode BinaryData::AddFinish(FMX_UInt32 context) {
    Stream* stream = open_stream(context);
    if (stream == nullptr) return kErrInvalidArgument;
    // Once cleared, the context is no longer found, so a later AddAppend or AddFinish with it
    // fails.
    stream->open_context = 0;
    return kErrNone;
}

bool BinaryData::IsOpenContext(FMX_UInt32 context) const {
    return context != 0 && std::any_of(streams_.begin(), streams_.end(), [&](const Stream& stream) {
               return stream.open_context == context;
           });
}

}  // namespace fmx
