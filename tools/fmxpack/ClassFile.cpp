/*
 * Parses just enough of a Java class file to fill ClassInfo. A bounds-checked big-endian Reader
 * walks the bytes in file order. ConstantPool keeps only UTF-8 texts and class entries, so the
 * class, superclass and interface indices can be turned into names. Field and method tables are
 * stepped over, except to spot a public no-argument constructor. A read past the end clears the
 * Reader's flag, later reads yield zero or empty, and read_class_info checks that flag to return
 * nothing for truncated input.
 */
#include "ClassFile.h"

#include <cstdint>
#include <map>

namespace fmxpack {

namespace {

constexpr uint32_t class_magic = 0xCAFEBABE;
constexpr uint16_t acc_public = 0x0001;
constexpr uint16_t acc_interface = 0x0200;
constexpr uint16_t acc_abstract = 0x0400;

// Constant pool tags and the bytes that follow each of them.
enum Tag : uint8_t {
    utf8 = 1,
    integer = 3,
    floating = 4,
    long_integer = 5,
    double_floating = 6,
    class_reference = 7,
    string = 8,
    field_reference = 9,
    method_reference = 10,
    interface_method_reference = 11,
    name_and_type = 12,
    method_handle = 15,
    method_type = 16,
    dynamic = 17,
    invoke_dynamic = 18,
    module = 19,
    package = 20,
};

// Big-endian reads that fail once instead of running past the end.
class Reader {
public:
    // Holds a reference to bytes, which must outlive the Reader.
    explicit Reader(const std::string& bytes) : bytes_(bytes) {}

    bool ok() const { return ok_; }
    uint8_t u1() { return static_cast<uint8_t>(take(1)); }
    uint16_t u2() { return static_cast<uint16_t>(take(2)); }
    uint32_t u4() { return static_cast<uint32_t>(take(4)); }
    std::string text(size_t length) {
        // Comparing the remaining count, rather than position_ + length, keeps a huge length such
        // as a u4 attribute size from wrapping round.
        if (!ok_ || bytes_.size() - position_ < length) {
            ok_ = false;
            return {};
        }
        std::string result = bytes_.substr(position_, length);
        position_ += length;
        return result;
    }
    void skip(size_t length) { text(length); }

private:
    uint64_t take(size_t count) {
        // Once a read fails the flag stays cleared, and every later read returns 0 without moving.
        if (!ok_ || bytes_.size() - position_ < count) {
            ok_ = false;
            return 0;
        }
        uint64_t value = 0;
        // Most significant byte first: bytes 0x01 0x02 read as u2 give 0x0102, that is 258.
        for (size_t i = 0; i < count; ++i) value = (value << 8) | static_cast<unsigned char>(bytes_[position_ + i]);
        position_ += count;
        return value;
    }

    const std::string& bytes_;
    size_t position_ = 0;
    bool ok_ = true;
};

struct ConstantPool {
    std::map<uint16_t, std::string> texts;         // utf8 entries
    std::map<uint16_t, uint16_t> class_name_index;  // class entries: index of their name

    std::optional<std::string> text(uint16_t index) const {
        const auto found = texts.find(index);
        if (found == texts.end()) return std::nullopt;
        return found->second;
    }
    std::optional<std::string> class_name(uint16_t index) const {
        const auto found = class_name_index.find(index);
        if (found == class_name_index.end()) return std::nullopt;
        return text(found->second);
    }
};

bool read_constant_pool(Reader& in, ConstantPool& pool) {
    const uint16_t count = in.u2();
    // Pool indices start at 1 and count is one past the last slot, so a count of 5 reads slots 1
    // to 4, and 0 reads none.
    for (uint16_t index = 1; index < count && in.ok(); ++index) {
        switch (in.u1()) {
            case utf8: pool.texts[index] = in.text(in.u2()); break;
            case class_reference: pool.class_name_index[index] = in.u2(); break;
            case string:
            case method_type:
            case module:
            case package: in.skip(2); break;
            case method_handle: in.skip(3); break;
            case integer:
            case floating:
            case field_reference:
            case method_reference:
            case interface_method_reference:
            case name_and_type:
            case dynamic:
            case invoke_dynamic: in.skip(4); break;
            case long_integer:
            case double_floating:
                in.skip(8);
                // A long or double occupies two indices, so after a long at 3 the next entry is 5.
                ++index;  // these take two slots
                break;
            // An unknown tag leaves the entry's size unknown, so the rest of the pool cannot be
            // found.
            default: return false;
        }
    }
    return in.ok();
}

// Each attribute is a 2-byte name index, then a 4-byte length and that many bytes.
void skip_attributes(Reader& in) {
    const uint16_t count = in.u2();
    for (uint16_t i = 0; i < count && in.ok(); ++i) {
        in.skip(2);
        in.skip(in.u4());
    }
}

}  // namespace

std::optional<ClassInfo> read_class_info(const std::string& bytes) {
    Reader in(bytes);
    if (in.u4() != class_magic) return std::nullopt;
    in.skip(4);  // minor and major version
    ConstantPool pool;
    if (!read_constant_pool(in, pool)) return std::nullopt;

    ClassInfo info;
    const uint16_t access = in.u2();
    info.is_public = (access & acc_public) != 0;
    info.is_interface = (access & acc_interface) != 0;
    info.is_abstract = (access & acc_abstract) != 0;
    // The this-class index must name a class entry whose name is a UTF-8 entry; otherwise the
    // class is rejected.
    const auto name = pool.class_name(in.u2());
    if (!name) return std::nullopt;
    info.name = *name;
    const uint16_t super_index = in.u2();
    // Index 0 means no superclass and leaves super_name empty.
    if (super_index != 0) {
        const auto super_name = pool.class_name(super_index);
        if (!super_name) return std::nullopt;
        info.super_name = *super_name;
    }
    const uint16_t interface_count = in.u2();
    for (uint16_t i = 0; i < interface_count && in.ok(); ++i) {
        const auto interface_name = pool.class_name(in.u2());
        if (!interface_name) return std::nullopt;
        info.interfaces.push_back(*interface_name);
    }

    const uint16_t field_count = in.u2();
    for (uint16_t i = 0; i < field_count && in.ok(); ++i) {
        // Access flags, name index and descriptor index, two bytes each.
        in.skip(6);
        skip_attributes(in);
    }
    const uint16_t method_count = in.u2();
    for (uint16_t i = 0; i < method_count && in.ok(); ++i) {
        const uint16_t method_access = in.u2();
        // An index missing from the pool gives nullopt, which compares unequal below, so that
        // method is simply not counted.
        const auto method_name = pool.text(in.u2());
        const auto descriptor = pool.text(in.u2());
        skip_attributes(in);
        if (method_name == "<init>" && descriptor == "()V" && (method_access & acc_public) != 0)
            info.has_public_no_argument_constructor = true;
    }
    // One check catches a truncation anywhere in the field or method tables.
    if (!in.ok()) return std::nullopt;
    return info;
}

}  // namespace fmxpack
