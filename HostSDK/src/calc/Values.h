// Making and reading the host values that the calculator works on.
#pragma once

#include "hostsdk/fmx.h"

#include <optional>
#include <string>

namespace hostsim::calc {

fmx::Data number_value(const fmx::FixPt& number);
fmx::Data text_value(const fmx::Text& text);
fmx::Data text_value(const std::string& utf8);
// kind is kDTDate, kDTTime or kDTTimeStamp.
fmx::Data date_time_value(const fmx::DateTime& date_time, fmx::Data::DataType kind);

// Numbers and booleans take part in arithmetic as numbers.
bool is_numeric(const fmx::Data& value);
bool is_temporal(const fmx::Data& value);

// The number a value stands for in arithmetic and comparisons: that of a
// number or boolean, or of a text that reads as a number (blanks around it
// allowed: " 12.5 ", "-3", "1e3"), as a plug-in's numeric result may come as
// text. Nothing for anything else.
std::optional<fmx::FixPt> number_in(const fmx::Data& value);
// number_in, or CalcError (wrong kind) when there is none.
fmx::FixPt number_of(const fmx::Data& value, const char* context);
fmx::FixPt whole_number(FMX_Int64 value);
// A number as a whole value within [low, high]; throws CalcError otherwise.
FMX_Int64 whole_number_of(const fmx::Data& value, FMX_Int64 low, FMX_Int64 high, const char* context);
// Throws CalcError when a result left the range of representable numbers.
const fmx::FixPt& checked(const fmx::FixPt& number);

// Calendar days that a date may have: from 1/1/1 (day 1) to 12/31/32767.
FMX_Int64 last_valid_day();

}  // namespace hostsim::calc
