/*
 * Holds the table of built-in calculation functions, found by name without regard to case. Each
 * entry has a minimum and maximum argument count, which the interpreter checks before it calls run
 * with the evaluated arguments. Each function reads its arguments through the Values helpers,
 * builds a host value, and throws CalcError for input of the wrong kind or out of range.
 */
#include "Builtins.h"

#include "CalcError.h"
#include "Values.h"

#include <cstdint>
#include <strings.h>

namespace hostsim::calc {
namespace {

// These bounds keep the FMX_Int16 casts in make_date from changing any value.
constexpr FMX_Int64 kInt16Min = INT16_MIN;
constexpr FMX_Int64 kInt16Max = INT16_MAX;

fmx::Data make_date(const std::vector<fmx::Data>& args) {
    const auto month = whole_number_of(args[0], kInt16Min, kInt16Max, "Date month");
    const auto day = whole_number_of(args[1], kInt16Min, kInt16Max, "Date day");
    const auto year = whole_number_of(args[2], kInt16Min, kInt16Max, "Date year");
    fmx::DateTime date;
    // A nonzero result from SetNormalizedDate is reported as an out-of-range date.
    if (date.SetNormalizedDate(static_cast<FMX_Int16>(month), static_cast<FMX_Int16>(day),
                               static_cast<FMX_Int16>(year)) != 0)
        throw CalcError(kCalcError, "Date out of range");
    return date_time_value(date, fmx::Data::kDTDate);
}

// A time is a duration: 25 hours stay 25 hours, and fractions of seconds are kept.
fmx::Data make_time(const std::vector<fmx::Data>& args) {
    // Hours may span as many days as the valid dates hold, in either direction.
    const FMX_Int64 hour_limit = 24 * last_valid_day();
    const auto hours = whole_number_of(args[0], -hour_limit, hour_limit, "Time hours");
    const auto minutes = whole_number_of(args[1], kInt16Min, kInt16Max, "Time minutes");
    // This call only checks the range; the seconds used keep their fraction. Example: Time(25; 0;
    // 1.5) gives 90001.5 seconds.
    whole_number_of(args[2], kInt16Min, kInt16Max, "Time seconds");
    const fmx::FixPt seconds = whole_number(hours * 3600 + minutes * 60) + number_of(args[2], "Time seconds");
    const fmx::FixPt limit = whole_number(hour_limit * 3600);
    if (seconds <= -limit || seconds >= limit) throw CalcError(kCalcError, "Time out of range");
    fmx::Data time;
    time.SetAsNumber(seconds, fmx::Data::kDTTime);
    return time;
}

fmx::Data make_timestamp(const std::vector<fmx::Data>& args) {
    const auto date_kind = args[0].GetNativeType();
    const auto time_kind = args[1].GetNativeType();
    if (date_kind != fmx::Data::kDTDate && date_kind != fmx::Data::kDTTimeStamp)
        throw CalcError(kCalcError, "Timestamp needs a date first");
    if (time_kind != fmx::Data::kDTTime && time_kind != fmx::Data::kDTTimeStamp)
        throw CalcError(kCalcError, "Timestamp needs a time second");
    // A time's whole duration counts, so that 25 hours reach into the next day.
    fmx::FixPt seconds = args[1].GetAsNumber();
    // A timestamp given as the time contributes only its seconds since midnight.
    if (time_kind == fmx::Data::kDTTimeStamp) args[1].GetAsTimeStamp().GetSecsSinceMidnight(seconds);
    const fmx::FixPt day = whole_number(args[0].GetAsTimeStamp().GetDaysSinceEpoch());
    // Example: day 1 with a time of 3600 seconds gives 3600 seconds since the epoch.
    const fmx::FixPt since_epoch = (day - whole_number(1)) * whole_number(86400) + seconds;
    if (since_epoch < whole_number(0) || since_epoch >= whole_number(last_valid_day()) * whole_number(86400))
        throw CalcError(kCalcError, "Timestamp out of range");
    fmx::Data stamp;
    stamp.SetAsNumber(since_epoch, fmx::Data::kDTTimeStamp);
    return stamp;
}

fmx::Data make_container(const std::vector<fmx::Data>& args) {
    const fmx::Text& name = args[0].GetAsText();
    if (name.GetSize() == 0) throw CalcError(kCalcError, "Container needs a file name");
    std::string content = args[1].GetAsText().GetUTF8();
    // The content is the UTF-8 bytes of the second argument's text form.
    fmx::BinaryData container(name, static_cast<FMX_UInt32>(content.size()), content.data());
    fmx::Data value;
    value.SetBinaryData(container);
    return value;
}

fmx::Data length(const std::vector<fmx::Data>& args) {
    // Characters, not UTF-16 units: the second half of a surrogate pair does not count.
    FMX_Int64 characters = 0;
    // Example: "a" followed by the pair D83D DE00 counts 2. A lone low surrogate is not counted
    // either.
    for (const FMX_Unichar unit : args[0].GetAsText().GetUnits())
        if (unit < 0xDC00 || unit > 0xDFFF) ++characters;
    fmx::FixPt number;
    number.AssignInt64(characters);
    return number_value(number);
}

fmx::Data upper(const std::vector<fmx::Data>& args) {
    fmx::Text text(args[0].GetAsText());
    text.Uppercase();
    return text_value(text);
}

fmx::Data lower(const std::vector<fmx::Data>& args) {
    fmx::Text text(args[0].GetAsText());
    text.Lowercase();
    return text_value(text);
}

// Each entry lists its name, minimum and maximum argument count, and function. find_builtin
// returns the first entry whose name matches.
const Builtin kBuiltins[] = {
    {"Date", 3, 3, make_date},
    {"Time", 3, 3, make_time},
    {"Timestamp", 2, 2, make_timestamp},
    {"Container", 2, 2, make_container},
    {"Length", 1, 1, length},
    {"Upper", 1, 1, upper},
    {"Lower", 1, 1, lower},
};

}  // namespace

// Returns a pointer into the static table, or nullptr when no name matches.
const Builtin* find_builtin(const std::string& name) {
    for (const Builtin& builtin : kBuiltins)
        if (strcasecmp(builtin.name, name.c_str()) == 0) return &builtin;
    return nullptr;
}

}  // namespace hostsim::calc
