#include "Operators.h"

#include "CalcError.h"
#include "Values.h"

#include <optional>
#include <string>

namespace hostsim::calc {
namespace {

// A date, time or timestamp from its number form (days or seconds). A time
// is a duration, so it may pass midnight either way; it is bounded only by
// the hours a span of valid dates holds.
fmx::Data temporal_from_number(fmx::Data::DataType kind, const fmx::FixPt& number) {
    checked(number);
    const fmx::FixPt seconds_of_all_days = whole_number(last_valid_day()) * whole_number(86400);
    switch (kind) {
    case fmx::Data::kDTDate:
        if (number < whole_number(1) || number >= whole_number(last_valid_day() + 1))
            throw CalcError(kCalcError, "date out of range");
        break;
    case fmx::Data::kDTTimeStamp:
        if (number < whole_number(0) || number >= seconds_of_all_days)
            throw CalcError(kCalcError, "timestamp out of range");
        break;
    default:
        if (number <= -seconds_of_all_days || number >= seconds_of_all_days)
            throw CalcError(kCalcError, "time out of range");
        break;
    }
    fmx::Data value;
    value.SetAsNumber(number, kind);
    return value;
}

// Numbers, and texts that read as numbers, add and subtract; a date, time or
// timestamp moves by a number; two of the same kind give their distance.
fmx::Data add_or_subtract(BinaryOp op, const fmx::Data& left, const fmx::Data& right) {
    const char* name = op == BinaryOp::Add ? "+" : "-";
    const auto combine = [op](const fmx::FixPt& a, const fmx::FixPt& b) { return op == BinaryOp::Add ? a + b : a - b; };
    const std::optional<fmx::FixPt> a = number_in(left);
    const std::optional<fmx::FixPt> b = number_in(right);
    if (a && b) return number_value(combine(*a, *b));
    if (is_temporal(left) && b) return temporal_from_number(left.GetNativeType(), combine(left.GetAsNumber(), *b));
    if (op == BinaryOp::Add && a && is_temporal(right))
        return temporal_from_number(right.GetNativeType(), *a + right.GetAsNumber());
    if (op == BinaryOp::Subtract && is_temporal(left) && left.GetNativeType() == right.GetNativeType())
        return number_value(left.GetAsNumber() - right.GetAsNumber());
    throw CalcError(kCalcError, std::string(name) + " needs numbers, or a date or time and a number");
}

fmx::Data multiply_or_divide(BinaryOp op, const fmx::Data& left, const fmx::Data& right) {
    const char* name = op == BinaryOp::Multiply ? "*" : "/";
    const fmx::FixPt a = number_of(left, name);
    const fmx::FixPt b = number_of(right, name);
    if (op == BinaryOp::Multiply) return number_value(a * b);
    fmx::FixPt quotient;
    if (a.Divide(b, quotient) != 0) throw CalcError(kCalcError, "division by zero");
    return number_value(quotient);
}

fmx::Data concatenate(const fmx::Data& left, const fmx::Data& right) {
    fmx::Text joined(left.GetAsText());
    joined.AppendText(right.GetAsText());
    return text_value(joined);
}

// The number a value compares by: that of a number, a date, time or
// timestamp, or a text that reads as a number.
std::optional<fmx::FixPt> comparable_number(const fmx::Data& value) {
    if (is_temporal(value)) return value.GetAsNumber();
    return number_in(value);
}

// <0, 0 or >0.
int compare(const fmx::Data& left, const fmx::Data& right) {
    const std::optional<fmx::FixPt> x = comparable_number(left);
    const std::optional<fmx::FixPt> y = x ? comparable_number(right) : std::nullopt;
    if (x && y) return *x < *y ? -1 : (*y < *x ? 1 : 0);
    fmx::Text a(left.GetAsText());
    fmx::Text b(right.GetAsText());
    a.Lowercase();
    b.Lowercase();
    return a < b ? -1 : (b < a ? 1 : 0);
}

bool holds(BinaryOp op, int order) {
    switch (op) {
    case BinaryOp::Equal: return order == 0;
    case BinaryOp::NotEqual: return order != 0;
    case BinaryOp::Less: return order < 0;
    case BinaryOp::LessEqual: return order <= 0;
    case BinaryOp::Greater: return order > 0;
    default: return order >= 0;
    }
}

}  // namespace

fmx::Data apply(BinaryOp op, const fmx::Data& left, const fmx::Data& right) {
    switch (op) {
    case BinaryOp::Add:
    case BinaryOp::Subtract: return add_or_subtract(op, left, right);
    case BinaryOp::Multiply:
    case BinaryOp::Divide: return multiply_or_divide(op, left, right);
    case BinaryOp::Concatenate: return concatenate(left, right);
    default: return number_value(fmx::FixPt(holds(op, compare(left, right)) ? 1 : 0));
    }
}

fmx::Data negate(const fmx::Data& operand) { return number_value(-number_of(operand, "unary -")); }

}  // namespace hostsim::calc
