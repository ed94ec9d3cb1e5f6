/*
 * Keeps a date and time as a day number plus microseconds since midnight, and converts them to and
 * from civil dates, FixPt second counts and text. Day 0 means no date. Day 1 or later is a date,
 * and the date getters and DateText check for this first. Setters that take hours or seconds split
 * the total with floor division and add whole days to the day number, so a negative time borrows
 * from the date. Text is read by Scanner, parse_date and parse_time, and the result is built in a
 * fresh value that replaces this one only when every part is accepted.
 */
#include "hostsdk/DateTime.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <ctime>
#include <optional>
#include <string_view>

#include "Calendar.h"
#include "hostsdk/Errors.h"
#include "hostsdk/FixPt.h"

namespace fmx {

using hostsdk_detail::floor_div;
using hostsdk_detail::floor_mod;
using hostsdk_detail::kMicrosPerDay;
using hostsdk_detail::kMicrosPerSecond;

namespace {

// Hours beyond this would overflow the microsecond arithmetic; no valid
// date range needs them.
constexpr FMX_Int64 kMaxAbsHours = 400'000'000;

// Accepts 0, the no-date value, as well as real days. This lets a time be set on a value that has
// no date.
bool valid_day(FMX_Int64 day) { return day >= 0 && day <= hostsdk_detail::last_host_day(); }

// A cursor over date/time text.
class Scanner {
public:
    explicit Scanner(std::string_view text) : text_(text) {}

    bool at_end() const { return pos_ >= text_.size(); }
    void skip_blanks() {
        while (!at_end() && std::isspace(static_cast<unsigned char>(text_[pos_]))) ++pos_;
    }
    // Consumes c only when c is the next character. On a mismatch, or at the end, the position
    // does not move.
    bool accept(char c) {
        if (!at_end() && text_[pos_] == c) {
            ++pos_;
            return true;
        }
        return false;
    }
    // Compares against the uppercased text, so word must be passed in uppercase, as "PM" and "AM"
    // are. Fails without moving when fewer characters remain than the word has.
    bool accept_word(std::string_view word) {
        if (text_.size() - pos_ < word.size()) return false;
        for (std::size_t i = 0; i < word.size(); ++i) {
            if (std::toupper(static_cast<unsigned char>(text_[pos_ + i])) != word[i]) return false;
        }
        pos_ += word.size();
        return true;
    }
    // Up to `maxDigits` digits; nothing when there is no digit here.
    std::optional<FMX_Int64> number(std::size_t maxDigits, std::size_t* digitCount = nullptr) {
        FMX_Int64 value = 0;
        std::size_t count = 0;
        // Stops after maxDigits even when more digits follow and leaves them unread. With
        // maxDigits 2, "123" gives 12 and leaves "3".
        while (!at_end() && count < maxDigits && std::isdigit(static_cast<unsigned char>(text_[pos_]))) {
            value = value * 10 + (text_[pos_] - '0');
            ++pos_;
            ++count;
        }
        // The count is written even when nothing was read, in which case it is 0.
        if (digitCount != nullptr) *digitCount = count;
        if (count == 0) return std::nullopt;
        return value;
    }
    std::size_t position() const { return pos_; }
    // parse_date uses this to undo a failed attempt so the same text can be read again as a time.
    void rewind(std::size_t pos) { pos_ = pos; }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
};

struct ParsedDate {
    FMX_Int64 year;
    int month;
    int day;
};

// hour is 64-bit because a time may have up to nine hour digits. twelve_hour records that AM or PM
// was given.
struct ParsedTime {
    FMX_Int64 hour;
    int minute;
    int second;
    FMX_Int64 micros;
    bool twelve_hour;
};

// Accepts month/day/year or year-month-day. For example, "12/31/1999" gives month 12, day 31, year
// 1999. On any failure, including a well-formed but impossible date such as "13/1/2000", it
// rewinds and returns nothing.
std::optional<ParsedDate> parse_date(Scanner& in) {
    const std::size_t start = in.position();
    // Up to five digits, because in the dashed form this first number is the year.
    auto first = in.number(5);
    if (!first) return std::nullopt;
    std::optional<ParsedDate> date;
    if (in.accept('/')) {
        auto day = in.number(2);
        if (day && in.accept('/')) {
            if (auto year = in.number(5)) date = ParsedDate{*year, static_cast<int>(*first), static_cast<int>(*day)};
        }
    } else if (in.accept('-')) {
        auto month = in.number(2);
        if (month && in.accept('-')) {
            if (auto day = in.number(2)) date = ParsedDate{*first, static_cast<int>(*month), static_cast<int>(*day)};
        }
    }
    // The upper year bound is the largest FMX_Int16, which is the type GetYear returns.
    if (date && date->year >= 1 && date->year <= 32767 && date->month >= 1 && date->month <= 12 &&
        date->day >= 1 && date->day <= hostsdk_detail::days_in_month(date->year, date->month)) {
        return date;
    }
    // For "10:30", the 10 is followed by neither '/' nor '-', so the text is rewound and
    // parse_time reads it again from the start.
    in.rewind(start);
    return std::nullopt;
}

// Reads hour:minute[:second[.fraction]] and then an optional AM or PM after blanks. The hour has
// no upper bound here, so the caller decides what to accept. Minutes and seconds must be 0 to 59.
// On failure the scanner is not rewound.
std::optional<ParsedTime> parse_time(Scanner& in) {
    auto hour = in.number(9);
    if (!hour || !in.accept(':')) return std::nullopt;
    auto minute = in.number(2);
    if (!minute || *minute > 59) return std::nullopt;
    ParsedTime time{*hour, static_cast<int>(*minute), 0, 0, false};
    if (in.accept(':')) {
        auto second = in.number(2);
        if (!second || *second > 59) return std::nullopt;
        time.second = static_cast<int>(*second);
        if (in.accept('.')) {
            std::size_t digits = 0;
            // Digits past the sixth stay unread, so the caller's end-of-text check rejects them.
            auto fraction = in.number(6, &digits);
            if (!fraction) return std::nullopt;
            time.micros = *fraction;
            // Scales a short fraction to microseconds. ".25" reads 25 with 2 digits and is
            // multiplied by ten four times, giving 250000.
            for (std::size_t i = digits; i < 6; ++i) time.micros *= 10;
        }
    }
    in.skip_blanks();
    const bool pm = in.accept_word("PM");
    if (pm || in.accept_word("AM")) {
        if (time.hour < 1 || time.hour > 12) return std::nullopt;
        // Maps the 12-hour form to 24-hour time: 12 AM gives 0, 12 PM gives 12, and 3 PM gives 15.
        time.hour = time.hour % 12 + (pm ? 12 : 0);
        time.twelve_hour = true;
    }
    return time;
}

// Returns the sub-second part as a point and up to six digits without trailing zeros, or an empty
// string for whole seconds. For example, 250000 microseconds gives ".250000" and then ".25".
std::string fraction_text(FMX_Int64 micros) {
    const FMX_Int64 fraction = micros % kMicrosPerSecond;
    if (fraction == 0) return {};
    std::string digits = fmt::format(".{:06d}", fraction);
    while (digits.back() == '0') digits.pop_back();
    return digits;
}

}  // namespace

// No date, with the time at midnight.
DateTime::DateTime() : days_(0), micros_(0) {}

// Rolls out-of-range months and days over instead of refusing them. Month 13 of 2000 becomes
// January 2001, and month 0 becomes December of the year before. The day is an offset from the
// first of that month, so day 0 is the day before the first. The time of day is kept. A result
// before day 1 or after the last host day is refused, and the value is left unchanged.
FMX_ErrorCode DateTime::SetNormalizedDate(FMX_Int16 month, FMX_Int16 day, FMX_Int16 year) {
    const FMX_Int64 month_index = FMX_Int64{month} - 1;
    const FMX_Int64 normalized_year = year + floor_div(month_index, 12);
    const int normalized_month = static_cast<int>(floor_mod(month_index, 12)) + 1;
    const FMX_Int64 days =
        hostsdk_detail::host_day_from_civil(normalized_year, normalized_month, 1) + (FMX_Int64{day} - 1);
    if (days < 1 || days > hostsdk_detail::last_host_day()) return kErrInvalidArgument;
    days_ = days;
    return kErrNone;
}

// Replaces the time of day but adds any whole days in the total to the current day number. Hour 25
// on day 10 gives day 11 at 1:00, and hour -1 on day 10 gives day 9 at 23:00. The hour bound keeps
// the microsecond total within 64 bits.
FMX_ErrorCode DateTime::SetNormalizedTime(FMX_Int64 hour, FMX_Int16 minute, FMX_Int16 sec, FMX_Int32 usec) {
    if (hour > kMaxAbsHours || hour < -kMaxAbsHours) return kErrInvalidArgument;
    const FMX_Int64 total = ((hour * 60 + minute) * 60 + sec) * kMicrosPerSecond + usec;
    const FMX_Int64 days = days_ + floor_div(total, kMicrosPerDay);
    if (!valid_day(days)) return kErrInvalidArgument;
    days_ = days;
    // floor_mod keeps the time between zero and one microsecond less than a day, so GetHour stays
    // between 0 and 23.
    micros_ = floor_mod(total, kMicrosPerDay);
    return kErrNone;
}

// Uses the local time at whole-second resolution, so the microsecond part is always a whole number
// of seconds.
void DateTime::SetNow() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    days_ = hostsdk_detail::host_day_from_civil(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
    micros_ = ((FMX_Int64{local.tm_hour} * 60 + local.tm_min) * 60 + local.tm_sec) * kMicrosPerSecond;
}

void DateTime::SetDaysSinceEpoch(FMX_Int64 days) {
    // Out-of-range input is clamped rather than refused. A day of 0 clears the date, and the time
    // is kept.
    days_ = std::clamp<FMX_Int64>(days, 0, hostsdk_detail::last_host_day());
}

// Works like SetNormalizedTime but takes seconds as a FixPt, rounded to microseconds by
// ScaledInteger. The bound is the same hour limit expressed in microseconds, about 1.44e18. On any
// failure the value is left unchanged and no error is reported.
void DateTime::SetSecsSinceMidnight(const FixPt& secs) {
    FMX_Int64 total = 0;
    if (!secs.ScaledInteger(6, total) || total > kMaxAbsHours * 3600 * kMicrosPerSecond ||
        total < -kMaxAbsHours * 3600 * kMicrosPerSecond) {
        return;
    }
    const FMX_Int64 days = days_ + floor_div(total, kMicrosPerDay);
    if (!valid_day(days)) return;
    days_ = days;
    micros_ = floor_mod(total, kMicrosPerDay);
}

// Counts from midnight at the start of day 1, so 0 gives day 1 at 0:00 and 86400.5 gives day 2 at
// 0:00:00.5. Negative values, and values at or past the end of the last host day, are ignored.
// Otherwise both the date and the time are replaced.
void DateTime::SetSecondsSinceEpoch(const FixPt& seconds) {
    FMX_Int64 total = 0;
    if (!seconds.ScaledInteger(6, total) || total < 0 || total >= hostsdk_detail::last_host_day() * kMicrosPerDay) return;
    days_ = total / kMicrosPerDay + 1;
    micros_ = total % kMicrosPerDay;
}

FMX_Int32 DateTime::GetDaysSinceEpoch() const { return static_cast<FMX_Int32>(days_); }

void DateTime::GetSecsSinceMidnight(FixPt& secs) const { secs.AssignDecimal(micros_, 6); }

FMX_Int64 DateTime::GetMicrosSinceMidnight() const { return micros_; }

void DateTime::GetSecondsSinceEpoch(FixPt& seconds) const {
    // With no date this also counts from day 1, so only the time of day is returned.
    const FMX_Int64 whole_days = days_ > 0 ? days_ - 1 : 0;
    seconds.AssignDecimal(whole_days * kMicrosPerDay + micros_, 6);
}

FMX_Int16 DateTime::GetYear() const {
    return HasDate() ? static_cast<FMX_Int16>(hostsdk_detail::civil_from_host_day(days_).year) : 0;
}
FMX_Int16 DateTime::GetMonth() const {
    return HasDate() ? static_cast<FMX_Int16>(hostsdk_detail::civil_from_host_day(days_).month) : 0;
}
FMX_Int16 DateTime::GetDay() const {
    return HasDate() ? static_cast<FMX_Int16>(hostsdk_detail::civil_from_host_day(days_).day) : 0;
}
// Day 1 gives 2, so 1 stands for Sunday and 7 for Saturday.
FMX_Int16 DateTime::GetDayOfWeek() const {
    // Day 1 (1/1/1) was a Monday.
    return HasDate() ? static_cast<FMX_Int16>(days_ % 7 + 1) : 0;
}
FMX_Int16 DateTime::GetHour() const { return static_cast<FMX_Int16>(micros_ / (3600 * kMicrosPerSecond)); }
FMX_Int16 DateTime::GetMinute() const {
    return static_cast<FMX_Int16>(micros_ / (60 * kMicrosPerSecond) % 60);
}
FMX_Int16 DateTime::GetSec() const { return static_cast<FMX_Int16>(micros_ / kMicrosPerSecond % 60); }
FMX_Int32 DateTime::GetUsec() const { return static_cast<FMX_Int32>(micros_ % kMicrosPerSecond); }

bool DateTime::HasDate() const { return days_ > 0; }

std::string DateTime::DateText() const {
    if (!HasDate()) return {};
    const auto date = hostsdk_detail::civil_from_host_day(days_);
    // Month and day are not padded, and the year has four digits. Year 45, March 7 gives
    // "3/7/0045".
    return fmt::format("{}/{}/{:04d}", date.month, date.day, date.year);
}

std::string DateTime::TimeText() const {
    const int hour = GetHour();
    // Midnight and noon both show as 12. For example, 13:05:09.25 gives "1:05:09.25 PM".
    const int twelve = hour % 12 == 0 ? 12 : hour % 12;
    return fmt::format("{}:{:02d}:{:02d}{} {}", twelve, GetMinute(), GetSec(), fraction_text(micros_),
                       hour < 12 ? "AM" : "PM");
}

std::string DateTime::TimeStampText() const {
    if (!HasDate()) return TimeText();
    return DateText() + " " + TimeText();
}

// Accepts a date, a date followed by a time (optionally separated by 'T'), or a time alone, with
// blanks around them. A date with no time means midnight. A time alone may have any hour up to the
// bound, and the hour is added to day 0, so "25:00" gives day 1 at 1:00.
bool DateTime::AssignText(const std::string& text) {
    Scanner in(text);
    in.skip_blanks();
    const auto date = parse_date(in);
    std::optional<ParsedTime> time;
    if (date) {
        in.skip_blanks();
        in.accept('T');
        in.skip_blanks();
        // Nothing after the date means a date with no time.
        if (!in.at_end()) {
            time = parse_time(in);
            // An hour above 23 is rejected only when a date was given.
            if (!time || time->hour > 23) return false;
        }
    } else {
        time = parse_time(in);
        if (!time) return false;
    }
    in.skip_blanks();
    if (!in.at_end()) return false;

    // Built separately so that *this is unchanged whenever false is returned.
    DateTime parsed;
    if (date) parsed.days_ = hostsdk_detail::host_day_from_civil(date->year, date->month, date->day);
    if (time && parsed.SetNormalizedTime(time->hour, static_cast<FMX_Int16>(time->minute),
                                         static_cast<FMX_Int16>(time->second),
                                         static_cast<FMX_Int32>(time->micros)) != kErrNone) {
        return false;
    }
    *this = parsed;
    return true;
}

bool DateTime::operator==(const DateTime& other) const {
    return days_ == other.days_ && micros_ == other.micros_;
}
bool DateTime::operator!=(const DateTime& other) const { return !(*this == other); }
// Orders by day and then by time, so values with no date sort first.
bool DateTime::operator<(const DateTime& other) const {
    return days_ != other.days_ ? days_ < other.days_ : micros_ < other.micros_;
}

}  // namespace fmx
