/*
 * Builds host values from numbers, texts and dates, and reads numbers back out of them, raising
 * each failure as a CalcError with kCalcError. number_in accepts numbers, booleans and texts that
 * parse as a number. number_of and whole_number_of add an error or a range check on top of it.
 */
#include "Values.h"

#include "CalcError.h"

#include <fmt/format.h>


namespace hostsim::calc {

// Checks the number first, so an invalid FixPt never becomes a value.
fmx::Data number_value(const fmx::FixPt& number) {
    fmx::Data value;
    value.SetAsNumber(checked(number));
    return value;
}

fmx::Data text_value(const fmx::Text& text) {
    fmx::Data value;
    value.SetAsText(text, fmx::Locale());
    return value;
}

fmx::Data text_value(const std::string& utf8) { return text_value(fmx::Text(utf8.c_str())); }

fmx::Data date_time_value(const fmx::DateTime& date_time, fmx::Data::DataType kind) {
    fmx::Data value;
    value.SetDateTime(date_time, kind, kind);
    return value;
}

bool is_numeric(const fmx::Data& value) {
    const auto type = value.GetNativeType();
    return type == fmx::Data::kDTNumber || type == fmx::Data::kDTBoolean;
}

bool is_temporal(const fmx::Data& value) {
    const auto type = value.GetNativeType();
    return type == fmx::Data::kDTDate || type == fmx::Data::kDTTime || type == fmx::Data::kDTTimeStamp;
}

// Returns nullopt for any other type, so a date or time is not a number here.
std::optional<fmx::FixPt> number_in(const fmx::Data& value) {
    if (is_numeric(value)) return value.GetAsNumber();
    if (value.GetNativeType() != fmx::Data::kDTText) return std::nullopt;
    fmx::FixPt number;
    if (!number.AssignText(value.GetAsText().GetUTF8())) return std::nullopt;
    return number;
}

fmx::FixPt number_of(const fmx::Data& value, const char* context) {
    std::optional<fmx::FixPt> number = number_in(value);
    if (!number) throw CalcError(kCalcError, fmt::format("{} needs a number", context));
    return *number;
}

fmx::FixPt whole_number(FMX_Int64 value) {
    fmx::FixPt number;
    number.AssignInt64(value);
    return number;
}

// Both bounds are inclusive; checking before AsLong64 keeps out-of-range numbers away from the
// conversion.
FMX_Int64 whole_number_of(const fmx::Data& value, FMX_Int64 low, FMX_Int64 high, const char* context) {
    const fmx::FixPt number = number_of(value, context);
    if (!(number >= whole_number(low) && number <= whole_number(high)))
        throw CalcError(kCalcError, fmt::format("{} is out of range", context));
    return number.AsLong64();
}

// Returns its argument so that a call can wrap an expression in place.
const fmx::FixPt& checked(const fmx::FixPt& number) {
    if (!number.IsValid()) throw CalcError(kCalcError, "number out of range");
    return number;
}

// Computed once: the day number of December 31 in year 32767, the largest FMX_Int16 year.
FMX_Int64 last_valid_day() {
    static const FMX_Int64 last = [] {
        fmx::DateTime date;
        date.SetNormalizedDate(12, 31, 32767);
        return static_cast<FMX_Int64>(date.GetDaysSinceEpoch());
    }();
    return last;
}

}  // namespace hostsim::calc
