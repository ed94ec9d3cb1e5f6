/*
 * Keeps text as UTF-16 units in a vector that copies share through a shared_ptr, plus a list of
 * style runs in position order. Every read goes through units(), which stands in an empty vector
 * when none is held. Every change to the units goes through own_units(), which first clones a
 * vector that another Text still holds, so copies never see each other's edits. Each Assign call
 * replaces the units and drops every run. AppendText copies units and their clipped, shifted runs,
 * and SetStyle splices one run in. Both then call merge_runs so the list stays free of empty or
 * touching runs of equal style.
 */
#include "hostsdk/Text.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "Utf.h"

namespace fmx {

namespace {

// The half-open unit range [begin, end) that (position, size) names in a text
// of `length` units, clipped to it.
struct UnitRange {
    // First unit of the range; clip never lets it pass the text's length.
    std::size_t begin;
    std::size_t end;
};

// Built from min() so that position + size is never summed in 32 bits. Example: length 5, position
// 3, size 10 gives begin 3, available 2, end 5. Position 9 gives begin 5 and end 5, an empty
// range.
UnitRange clip(std::size_t length, FMX_UInt32 position, FMX_UInt32 size) {
    const std::size_t begin = std::min<std::size_t>(position, length);
    const std::size_t available = length - begin;
    return {begin, begin + std::min<std::size_t>(size, available)};
}

// Throws std::length_error so that every later cast of a size to FMX_UInt32, as in GetSize, keeps
// its value.
void check_size(std::size_t units) {
    if (units > std::numeric_limits<FMX_UInt32>::max()) {
        throw std::length_error("text longer than the host allows");
    }
}

// Only ASCII a–z and the Latin-1 range 0xE0–0xFE, minus 0xF7, move down by 0x20 (0xE9 becomes
// 0xC9). Every other unit comes back as it was.
FMX_Unichar upper_unit(FMX_Unichar u) {
    if (u >= 'a' && u <= 'z') return static_cast<FMX_Unichar>(u - 0x20);
    if (u >= 0xE0 && u <= 0xFE && u != 0xF7) return static_cast<FMX_Unichar>(u - 0x20);
    return u;
}

// The mirror of upper_unit: A–Z and 0xC0–0xDE, minus 0xD7, move up by 0x20.
FMX_Unichar lower_unit(FMX_Unichar u) {
    if (u >= 'A' && u <= 'Z') return static_cast<FMX_Unichar>(u + 0x20);
    if (u >= 0xC0 && u <= 0xDE && u != 0xD7) return static_cast<FMX_Unichar>(u + 0x20);
    return u;
}

// Joins neighbouring runs that touch and carry the same style.
void merge_runs(std::vector<Text::StyleRun>& runs) {
    // Expects runs in position order. It drops runs of length 0. Example: {0,3,A},{3,2,A} become
    // {0,5,A}, but {0,3,A},{4,2,A} stay apart because unit 3 lies between them.
    std::vector<Text::StyleRun> merged;
    merged.reserve(runs.size());
    for (const auto& run : runs) {
        if (run.length == 0) continue;
        if (!merged.empty()) {
            auto& last = merged.back();
            if (last.start + last.length == run.start && last.style == run.style) {
                last.length += run.length;
                continue;
            }
        }
        merged.push_back(run);
    }
    runs.swap(merged);
}

}  // namespace

// A copy shares the units_ vector and copies runs_; own_units separates the two on the first
// change.
Text::Text() = default;
Text::Text(const Text& other) = default;
Text::Text(Text&& other) noexcept = default;
Text& Text::operator=(const Text& other) = default;
Text& Text::operator=(Text&& other) noexcept = default;
Text::~Text() = default;

Text::Text(const char* utf8) { Assign(utf8, kEncoding_UTF8); }

// A null units_ means empty text; the static empty vector lets callers always get a reference.
const Text::Units& Text::units() const {
    static const Units none;
    return units_ ? *units_ : none;
}

// Clones when use_count is above 1, so a Text that shares the vector keeps the old content.
Text::Units& Text::own_units() {
    if (!units_) {
        units_ = std::make_shared<Units>();
    } else if (units_.use_count() > 1) {
        units_ = std::make_shared<Units>(*units_);
    }
    return *units_;
}

// The encoding is not read, and a null pointer gives empty text. The runs are cleared because
// their positions refer to the old units.
void Text::Assign(const char* s, Encoding /*encoding*/) {
    // Native text is UTF-8 here, so both encodings read the same way.
    auto units = s == nullptr ? std::vector<FMX_Unichar>{} : hostsdk_detail::utf8_to_utf16(s);
    check_size(units.size());
    units_ = std::make_shared<Units>(std::move(units));
    runs_.clear();
}

void Text::AssignUnicode(const FMX_Unichar* s) {
    std::size_t length = 0;
    if (s != nullptr) {
        while (s[length] != 0) ++length;
    }
    check_size(length);
    AssignUnicodeWithLength(s, static_cast<FMX_UInt32>(length));
}

// A null pointer counts as length 0, and a length of 0 stores no vector at all.
void Text::AssignUnicodeWithLength(const FMX_Unichar* s, FMX_UInt32 length) {
    if (s == nullptr) length = 0;
    units_ = length == 0 ? nullptr : std::make_shared<Units>(s, s + length);
    runs_.clear();
}

FMX_UInt32 Text::GetSize() const { return static_cast<FMX_UInt32>(units().size()); }

// Writes no terminator and returns the number of units copied. Example: for "hello", position 1
// and size 3 copy "ell" and return 3.
FMX_UInt32 Text::GetUnicode(FMX_Unichar* buffer, FMX_UInt32 position, FMX_UInt32 size) const {
    const Units& all = units();
    const UnitRange range = clip(all.size(), position, size);
    const std::size_t count = range.end - range.begin;
    if (buffer == nullptr || count == 0) return 0;
    std::copy(all.begin() + static_cast<std::ptrdiff_t>(range.begin),
              all.begin() + static_cast<std::ptrdiff_t>(range.end), buffer);
    return static_cast<FMX_UInt32>(count);
}

// bufferSize counts the closing NUL. Position and size are in UTF-16 units, and the return value
// is the byte count without the NUL.
FMX_UInt32 Text::GetBytes(char* buffer, FMX_UInt32 bufferSize, FMX_UInt32 position, FMX_UInt32 size,
                          Encoding /*encoding*/) const {
    if (buffer == nullptr || bufferSize == 0) return 0;
    const Units& all = units();
    const UnitRange range = clip(all.size(), position, size);
    const std::string bytes = hostsdk_detail::utf16_to_utf8(all.data() + range.begin, range.end - range.begin);
    std::size_t count = std::min<std::size_t>(bytes.size(), bufferSize - 1);
    // Cut on a character boundary: never leave a partial sequence behind.
    while (count > 0 && count < bytes.size() && (static_cast<unsigned char>(bytes[count]) & 0xC0) == 0x80) {
        // Example: "aé" is 61 C3 A9, and with bufferSize 3 the count starts at 2. Byte 2 (0xA9) is
        // a continuation byte, so the count drops to 1 and "a" is written.
        --count;
    }
    std::memcpy(buffer, bytes.data(), count);
    buffer[count] = '\0';
    return static_cast<FMX_UInt32>(count);
}

void Text::SetText(const Text& other, FMX_UInt32 position, FMX_UInt32 size) {
    // units_.reset() would also empty `other` when it is this object, so the text is copied first.
    if (&other == this) {
        const Text copy(other);
        SetText(copy, position, size);
        return;
    }
    // With both cleared, the base is 0, so AppendText can share the whole of `other` without
    // copying.
    units_.reset();
    runs_.clear();
    AppendText(other, position, size);
}

void Text::AppendText(const Text& other, FMX_UInt32 position, FMX_UInt32 size) {
    // Inserting into the vector that `from` refers to could invalidate its iterators, so the text
    // appends from a copy of itself.
    if (&other == this) {
        const Text copy(other);
        AppendText(copy, position, size);
        return;
    }
    const Units& from = other.units();
    const UnitRange range = clip(from.size(), position, size);
    const std::size_t base = units().size();
    check_size(base + (range.end - range.begin));
    if (base == 0 && range.begin == 0 && range.end == from.size()) {
        units_ = other.units_;  // the whole of another text: shared, not copied
    } else if (range.begin != range.end) {
        Units& units = own_units();
        units.insert(units.end(), from.begin() + static_cast<std::ptrdiff_t>(range.begin),
                     from.begin() + static_cast<std::ptrdiff_t>(range.end));
    }
    // Each run is clipped to the range and shifted to the end of this text. Example: run {2,4},
    // range [3,10) and base 5 give run_begin 3 and run_end 6, and so the new run {5,3}.
    for (const auto& run : other.runs_) {
        const std::size_t run_begin = std::max<std::size_t>(run.start, range.begin);
        const std::size_t run_end = std::min<std::size_t>(std::size_t{run.start} + run.length, range.end);
        if (run_begin >= run_end) continue;
        runs_.push_back({static_cast<FMX_UInt32>(base + run_begin - range.begin),
                         static_cast<FMX_UInt32>(run_end - run_begin), run.style});
    }
    // Joins a run that was just added to an equal run that ends at the old end.
    merge_runs(runs_);
}

// Example: with runs {0,3,A} and {5,2,B}, position 4 finds the run at 5, which starts after it, so
// the default style applies. Position 5 gets B. This relies on runs_ being sorted and free of
// overlaps.
void Text::GetStyle(CharacterStyle& style, FMX_UInt32 position) const {
    // The first run that ends after `position`; it holds it when it starts at or before it.
    const auto it = std::upper_bound(runs_.begin(), runs_.end(), position,
                                     [](FMX_UInt32 pos, const StyleRun& run) {
                                         // Summed in std::size_t so that start + length cannot
                                         // overflow 32 bits.
                                         return pos < std::size_t{run.start} + run.length;
                                     });
    if (it != runs_.end() && it->start <= position) {
        style = it->style;
    } else {
        GetDefaultStyle(style);
    }
}

void Text::GetDefaultStyle(CharacterStyle& style) const { style = CharacterStyle(); }

// Rebuilds the list: runs wholly outside the range are kept, and an overlapping run keeps only its
// parts before and after. Example: {0,10,A} with SetStyle(B, 3, 4) gives {0,3,A},{3,4,B},{7,3,A}.
void Text::SetStyle(const CharacterStyle& style, FMX_UInt32 position, FMX_UInt32 size) {
    const UnitRange range = clip(units().size(), position, size);
    if (range.begin == range.end) return;
    std::vector<StyleRun> runs;
    runs.reserve(runs_.size() + 2);
    bool inserted = false;
    for (const auto& run : runs_) {
        const std::size_t run_end = std::size_t{run.start} + run.length;
        if (run_end <= range.begin || run.start >= range.end) {
            // The new run goes in ahead of the first run that starts at or after the range's end,
            // which keeps the list in order.
            if (!inserted && run.start >= range.end) {
                runs.push_back({static_cast<FMX_UInt32>(range.begin),
                                static_cast<FMX_UInt32>(range.end - range.begin), style});
                inserted = true;
            }
            runs.push_back(run);
            continue;
        }
        // The run overlaps the new range: keep what lies outside it.
        if (run.start < range.begin) {
            runs.push_back({run.start, static_cast<FMX_UInt32>(range.begin - run.start), run.style});
        }
        if (!inserted) {
            runs.push_back({static_cast<FMX_UInt32>(range.begin),
                            static_cast<FMX_UInt32>(range.end - range.begin), style});
            inserted = true;
        }
        if (run_end > range.end) {
            runs.push_back({static_cast<FMX_UInt32>(range.end), static_cast<FMX_UInt32>(run_end - range.end),
                            run.style});
        }
    }
    // No run starts at or after the range's end, so the new run goes last.
    if (!inserted) {
        runs.push_back({static_cast<FMX_UInt32>(range.begin), static_cast<FMX_UInt32>(range.end - range.begin),
                        style});
    }
    merge_runs(runs);
    runs_.swap(runs);
}

void Text::RemoveAllStyles() { runs_.clear(); }

std::string Text::GetUTF8() const {
    const Units& all = units();
    return hostsdk_detail::utf16_to_utf8(all.data(), all.size());
}

const std::vector<FMX_Unichar>& Text::GetUnits() const { return units(); }

// Takes its own vector first, so shared copies keep their case. The runs stay valid because the
// number of units does not change.
void Text::Uppercase() {
    Units& units = own_units();
    std::transform(units.begin(), units.end(), units.begin(), upper_unit);
}

void Text::Lowercase() {
    Units& units = own_units();
    std::transform(units.begin(), units.end(), units.begin(), lower_unit);
}

// Compares units in code-unit order and ignores styles, so a Text with no vector equals an empty
// one.
bool Text::operator==(const Text& other) const { return units() == other.units(); }
bool Text::operator!=(const Text& other) const { return units() != other.units(); }
bool Text::operator<(const Text& other) const { return units() < other.units(); }
bool Text::operator<=(const Text& other) const { return units() <= other.units(); }
bool Text::operator>(const Text& other) const { return units() > other.units(); }
bool Text::operator>=(const Text& other) const { return units() >= other.units(); }

const std::vector<Text::StyleRun>& Text::GetStyleRuns() const { return runs_; }

}  // namespace fmx
