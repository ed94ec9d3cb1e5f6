/*
 * Stores a host value as its native type plus ready-made forms: text_, number_, timestamp_ and
 * binary_. Every setter builds a fresh Data with all forms filled and moves it into place. A plain
 * text is the exception: its number and timestamp are computed on first read by read_text_forms. A
 * container's text is re-read from its FNAM stream on every GetAsText. forms_lock_ guards the
 * forms that a const reader can still change. The helpers in the anonymous namespace convert
 * between text, numbers and the date parts that each date kind holds.
 */
#include "hostsdk/Data.h"

#include <fmt/format.h>

#include <cctype>
#include <string>

#include "Calendar.h"

namespace fmx {

namespace {

// More digits than a host number can hold; the rest of a text is not read for them.
constexpr std::size_t kMaxTextDigits = 2 * FixPt::kMaxFixedPrecision + 2;

// Host-style reading of text as a number: a well-formed number as it is,
// otherwise the digits it contains ("abc12.5x" is 12.5, a minus sign before
// the first digit counts), 0 when it has none or they exceed the range.
FixPt number_from_utf8(const std::string& utf8) {
    // A default FixPt is 0, so every path that gives up returns 0.
    FixPt number;
    if (number.AssignText(utf8)) return number;
    std::string digits;
    bool negative = false;
    bool seen_point = false;
    for (const char c : utf8) {
        // The cap is 802 collected characters; past it the rest of the text is skipped, and an
        // over-long result makes AssignText fail, which leaves 0.
        if (digits.size() > kMaxTextDigits) break;
        if (std::isdigit(static_cast<unsigned char>(c))) {
            digits.push_back(c);
        } else if (c == '.' && !seen_point) {
            digits.push_back(c);
            seen_point = true;
        } else if (c == '-' && digits.empty()) {
            negative = true;
        }
    }
    // A text whose only kept character is a point, such as "a.b", has no digit and stays 0.
    if (digits.find_first_of("0123456789") == std::string::npos) return number;
    // A trailing point is dropped, so "5." is read as "5".
    if (digits.back() == '.') digits.pop_back();
    if (number.AssignText(digits) && negative) number.Negate();
    return number;
}

FixPt number_from_text(const Text& text) { return number_from_utf8(text.GetUTF8()); }

Data::DataType effective_date_type(Data::DataType type) {
    // Any kind other than date or time, kDTInvalid included, is treated as a timestamp.
    return (type == Data::kDTDate || type == Data::kDTTime) ? type : Data::kDTTimeStamp;
}

// Keeps the parts of `dateTime` that a value of `type` holds.
DateTime date_time_part(const DateTime& dateTime, Data::DataType type) {
    DateTime part;
    // kDTDate keeps only the day and kDTTime only the seconds; the other part stays at DateTime's
    // default.
    if (type != Data::kDTTime) part.SetDaysSinceEpoch(dateTime.GetDaysSinceEpoch());
    if (type != Data::kDTDate) {
        FixPt secs;
        dateTime.GetSecsSinceMidnight(secs);
        part.SetSecsSinceMidnight(secs);
    }
    return part;
}

FixPt number_from_date_time(const DateTime& dateTime, Data::DataType type) {
    FixPt number;
    switch (type) {
        case Data::kDTDate:
            number.AssignInt(dateTime.GetDaysSinceEpoch());
            break;
        case Data::kDTTime:
            dateTime.GetSecsSinceMidnight(number);
            break;
        default:
            dateTime.GetSecondsSinceEpoch(number);
            break;
    }
    return number;
}

// A time is a duration: within a day it reads as a time of day
// ("1:04:05 PM"); beyond a day or below zero as hours, minutes and seconds
// ("25:00:00", "-0:00:01").
std::string time_text(const FixPt& seconds) {
    FMX_Int64 micros = 0;
    // When the scaled value does not fit 64 bits or is no number, the number's plain text is shown
    // instead.
    if (!seconds.ScaledInteger(6, micros)) return seconds.AsText();
    if (micros >= 0 && micros < hostsdk_detail::kMicrosPerDay) {
        DateTime of_day;
        of_day.SetSecsSinceMidnight(seconds);
        return of_day.TimeText();
    }
    const bool negative = micros < 0;
    const FMX_Int64 magnitude = negative ? -micros : micros;
    // Example: 90000 s gives whole 90000, and 90000/3600 = 25, 0 minutes and 0 seconds, so the
    // text is "25:00:00". -1.5 s gives magnitude 1500000, whole 1 and part 500000; the part is
    // trimmed to ".5", giving "-0:00:01.5".
    const FMX_Int64 whole = magnitude / hostsdk_detail::kMicrosPerSecond;
    std::string fraction;
    if (const FMX_Int64 part = magnitude % hostsdk_detail::kMicrosPerSecond; part != 0) {
        fraction = fmt::format(".{:06d}", part);
        while (fraction.back() == '0') fraction.pop_back();
    }
    return fmt::format("{}{}:{:02d}:{:02d}{}", negative ? "-" : "", whole / 3600, whole / 60 % 60, whole % 60, fraction);
}

std::string text_from_date_time(const DateTime& dateTime, Data::DataType type) {
    switch (type) {
        case Data::kDTDate:
            return dateTime.DateText();
        case Data::kDTTime:
            return dateTime.TimeText();
        default:
            return dateTime.TimeStampText();
    }
}

}  // namespace

Data::Data() : native_type_(kDTInvalid), text_forms_pending_(false), has_value_(false) {}

Data::Data(const Data& other)
    : native_type_(other.native_type_),
      locale_(other.locale_),
      text_forms_pending_(false),
      binary_(other.binary_),
      has_value_(other.has_value_) {
    // Another thread's const read of `other` may be filling its text or lazy forms, so they are
    // copied under its lock. The pending flag is copied too, so the copy still reads lazily.
    const std::lock_guard<std::mutex> guard(other.forms_lock_);
    text_ = other.text_;
    number_ = other.number_;
    timestamp_ = other.timestamp_;
    text_forms_pending_.store(other.text_forms_pending_.load());
}

Data::Data(Data&& other) noexcept
    : native_type_(other.native_type_),
      locale_(other.locale_),
      text_(std::move(other.text_)),
      number_(other.number_),
      timestamp_(other.timestamp_),
      text_forms_pending_(other.text_forms_pending_.load()),
      binary_(std::move(other.binary_)),
      has_value_(other.has_value_) {}

Data& Data::operator=(const Data& other) {
    if (this != &other) {
        // Copy, then move-assign. The mutex is not moved and stays this object's own.
        Data copy(other);
        *this = std::move(copy);
    }
    return *this;
}

Data& Data::operator=(Data&& other) noexcept {
    native_type_ = other.native_type_;
    locale_ = other.locale_;
    text_ = std::move(other.text_);
    number_ = other.number_;
    timestamp_ = other.timestamp_;
    text_forms_pending_.store(other.text_forms_pending_.load());
    binary_ = std::move(other.binary_);
    has_value_ = other.has_value_;
    return *this;
}

Data::~Data() = default;

bool Data::IsEmpty() const {
    if (!has_value_) return true;
    if (native_type_ == kDTBinary) return binary_.GetCount() == 0;
    return text_.GetSize() == 0;
}

bool Data::IsValid() const { return native_type_ != kDTInvalid; }

void Data::Clear(DataType newNativeType) {
    // The new native type is kept, but has_value_ is false, so IsEmpty reports true.
    native_type_ = newNativeType;
    locale_ = Locale();
    text_ = Text();
    number_ = FixPt();
    timestamp_ = DateTime();
    text_forms_pending_ = false;
    binary_.RemoveAll();
    has_value_ = false;
}

void Data::refresh_container_text() const {
    Text name;
    // The container can be changed in place through the non-const GetBinaryData, so its name is
    // fetched on every read. A missing FNAM stream gives an empty text.
    binary_.GetFNAMData(name);
    const std::lock_guard<std::mutex> guard(forms_lock_);
    // Write only on a change, so that readers of the old reference on other
    // threads are not disturbed by a refresh that changes nothing.
    if (name != text_) text_ = name;
}

const Text& Data::GetAsText() const {
    if (native_type_ == kDTBinary) refresh_container_text();
    return text_;
}

void Data::read_text_forms() const {
    // Double-checked: the acquire load lets a thread that sees false also see the number and
    // timestamp written before the release store below. The check repeated under the lock keeps
    // two threads from both converting.
    if (!text_forms_pending_.load(std::memory_order_acquire)) return;
    const std::lock_guard<std::mutex> guard(forms_lock_);
    if (!text_forms_pending_.load(std::memory_order_relaxed)) return;
    // One conversion for both readings.
    const std::string utf8 = text_.GetUTF8();
    number_ = number_from_utf8(utf8);
    // A text that is no date or time becomes the timestamp that its number gives as seconds.
    if (!timestamp_.AssignText(utf8)) timestamp_.SetSecondsSinceEpoch(number_);
    text_forms_pending_.store(false, std::memory_order_release);
}

const FixPt& Data::GetAsNumber() const {
    read_text_forms();
    return number_;
}

const DateTime& Data::GetAsTimeStamp() const {
    read_text_forms();
    return timestamp_;
}

// The value goes through the number form, so for a text "x1" the boolean is taken from 1.
bool Data::GetAsBoolean() const { return GetAsNumber().AsBool(); }

const BinaryData& Data::GetBinaryData() const { return binary_; }

BinaryData& Data::GetBinaryData() { return binary_; }

const Locale& Data::GetLocale() const { return locale_; }

Data::DataType Data::GetNativeType() const { return native_type_; }

// Each setter builds the new value apart and then takes it over, so that an
// argument that refers into this value (d.SetAsText(d.GetAsText(), ...))
// is read before anything is replaced.
void Data::SetAsText(const Text& text, const Locale& locale, DataType nativeType) {
    Data value;
    value.locale_ = locale;
    // The text is kept exactly as given for every native type, so a boolean set from "yes" still
    // shows "yes".
    value.text_ = text;
    value.has_value_ = true;
    switch (nativeType) {
        case kDTNumber:
        case kDTBoolean:
            value.native_type_ = nativeType;
            value.number_ = number_from_text(text);
            // The timestamp is the number read as seconds, matching what GetAsTimeStamp gives for
            // a number.
            value.timestamp_.SetSecondsSinceEpoch(value.number_);
            break;
        case kDTDate:
        case kDTTime:
        case kDTTimeStamp: {
            value.native_type_ = nativeType;
            DateTime parsed;
            if (parsed.AssignText(text.GetUTF8())) {
                value.timestamp_ = date_time_part(parsed, nativeType);
                value.number_ = number_from_date_time(value.timestamp_, nativeType);
            } else {
                // When the text is no date or time, only the number is taken from its digits, and
                // the timestamp stays at its default.
                value.number_ = number_from_text(text);
            }
            break;
        }
        default:
            value.native_type_ = kDTText;
            // The number and timestamp are left for read_text_forms, so a long text that is never
            // read as a number costs nothing.
            value.text_forms_pending_ = true;
            break;
    }
    *this = std::move(value);
}

void Data::SetAsNumber(const FixPt& number, DataType nativeType) {
    switch (nativeType) {
        case kDTBoolean:
            SetAsBoolean(number.AsBool());
            return;
        case kDTDate: {
            DateTime date;
            // The day number is truncated toward zero: 3.7 becomes day 3.
            date.SetDaysSinceEpoch(number.AsLong64());
            SetDateTime(date, kDTDate, kDTDate);
            return;
        }
        case kDTTimeStamp: {
            DateTime stamp;
            stamp.SetSecondsSinceEpoch(number);
            SetDateTime(stamp, kDTTimeStamp, kDTTimeStamp);
            return;
        }
        case kDTTime: {
            Data value;
            value.native_type_ = kDTTime;
            // The number keeps the whole duration (90000 stays 90000), and the text comes from
            // time_text.
            value.number_ = number;
            value.timestamp_.SetSecsSinceMidnight(number);
            value.text_ = Text(time_text(number).c_str());
            value.has_value_ = true;
            *this = std::move(value);
            return;
        }
        default:
            break;
    }
    Data value;
    value.native_type_ = kDTNumber;
    value.number_ = number;
    // For example, 1/3 at precision 16 shows as "0.3333333333333333".
    value.text_ = Text(number.AsText().c_str());
    value.timestamp_.SetSecondsSinceEpoch(number);
    value.has_value_ = true;
    *this = std::move(value);
}

void Data::SetAsBoolean(bool flag) {
    Data value;
    value.native_type_ = kDTBoolean;
    value.number_.AssignInt(flag ? 1 : 0);
    value.text_ = Text(flag ? "1" : "0");
    value.has_value_ = true;
    *this = std::move(value);
}

void Data::SetDateTime(const DateTime& dateTime, DataType dateType, DataType nativeType) {
    const DataType parts = effective_date_type(dateType);
    // SetDateTime(dt, kDTDate, kDTTimeStamp) keeps only the date part of dt, but reports a
    // timestamp, with a timestamp text and a number in seconds.
    const DataType reported =
        (nativeType == kDTDate || nativeType == kDTTime || nativeType == kDTTimeStamp) ? nativeType : parts;
    Data value;
    value.native_type_ = reported;
    value.timestamp_ = date_time_part(dateTime, parts);
    value.number_ = number_from_date_time(value.timestamp_, reported);
    value.text_ = Text(text_from_date_time(value.timestamp_, reported).c_str());
    value.has_value_ = true;
    *this = std::move(value);
}

bool Data::SetBinaryData(const BinaryData& binaryData, bool /*forceByteOrder*/) {
    Data value;
    value.native_type_ = kDTBinary;
    value.binary_ = binaryData;
    // The text form is the FNAM name, or empty when there is none. The locale stays the default
    // because the value is built new.
    value.binary_.GetFNAMData(value.text_);
    value.has_value_ = true;
    *this = std::move(value);
    return true;
}

bool Data::operator==(const Data& other) const {
    if (native_type_ != other.native_type_) return false;
    if (native_type_ == kDTBinary) return binary_ == other.binary_;
    // Text comparison ignores styles, so two texts differing only in style are equal.
    return GetAsText() == other.GetAsText();
}

bool Data::operator!=(const Data& other) const { return !(*this == other); }

}  // namespace fmx
