// Host numbers: exact decimals of up to 400 digits before and 400 after the
// point, with a precision: the digits after the point that a division
// computes and that the text form shows.
#pragma once

#include <memory>
#include <string>

#include "hostsdk/CallBlock.h"
#include "hostsdk/Export.h"

namespace fmx {

class FMX_API FixPt {
public:
    enum : FMX_Int32 { kDefltFixedPrecision = 16, kMaxFixedPrecision = 400 };

    FixPt(FMX_Int32 value = 0, FMX_Int32 precision = kDefltFixedPrecision);
    // Same value, the precision of `precisionExample`.
    FixPt(FMX_Int32 value, const FixPt& precisionExample);

    void AssignInt(FMX_Int32 value);
    void AssignInt64(FMX_Int64 value);
    void AssignDouble(double value);
    void AssignFixPt(const FixPt& other);
    // Reads a decimal number ("-12.5", "3e2", leading/trailing blanks allowed).
    // Returns false and leaves the value unchanged when `text` is no number
    // or lies beyond the range of host numbers.
    bool AssignText(const std::string& text);
    // Host side: coefficient / 10^scale, exactly (scale clamped to [0, 400]).
    void AssignDecimal(FMX_Int64 coefficient, FMX_Int32 scale);

    // Truncated toward zero, saturated at the 32-/64-bit limits.
    FMX_Int32 AsLong() const;
    FMX_Int64 AsLong64() const;
    double AsFloat() const;
    bool AsBool() const;
    // Integers print exactly ("3", "-12", every digit of a 30-digit number);
    // fractions rounded to at most `precision` digits after the point,
    // trailing zeros dropped ("0.5", "0.3333333333333333"). "?" for a value
    // that is no number (a result beyond the range, a NaN given as a double).
    std::string AsText() const;
    // Host side: the value times 10^decimals rounded half away from zero;
    // false when that is no number or does not fit 64 bits.
    bool ScaledInteger(FMX_Int32 decimals, FMX_Int64& scaled) const;
    // Host side: false once a result left the range of host numbers.
    bool IsValid() const;

    FMX_Int32 GetPrecision() const;
    // Clamped to [0, kMaxFixedPrecision].
    void SetPrecision(FMX_Int32 precision);

    bool IsZero() const;
    bool IsNegative() const;

    void Increment(FMX_Int32 n);
    void Decrement(FMX_Int32 n);
    void Negate();
    void Add(const FixPt& arg, FixPt& result) const;
    void Subtract(const FixPt& arg, FixPt& result) const;
    void Multiply(const FixPt& arg, FixPt& result) const;
    // Sums, differences and products are exact (a product keeps at most 400
    // digits after the point); a quotient has four digits beyond the
    // precision, so that a text form rounded to the precision reads as
    // expected (1/3*3 shows "1"). Results of more than 400 digits before the
    // point are no number.
    // kErrInvalidArgument (result untouched) when `arg` is zero.
    FMX_ErrorCode Divide(const FixPt& arg, FixPt& result) const;

    FixPt operator+(const FixPt& arg) const;
    FixPt operator-(const FixPt& arg) const;
    FixPt operator*(const FixPt& arg) const;
    // Throws std::domain_error on division by zero.
    FixPt operator/(const FixPt& arg) const;
    FixPt operator-() const;

    bool operator==(const FixPt& other) const;
    bool operator!=(const FixPt& other) const;
    bool operator<(const FixPt& other) const;
    bool operator<=(const FixPt& other) const;
    bool operator>(const FixPt& other) const;
    bool operator>=(const FixPt& other) const;

    // The value as the nearest long double and back (host side; NaN for no number).
    long double GetValue() const;
    void SetValue(long double value);

    // The digits of a coefficient too large for 64 bits (host side).
    struct BigCoefficient;

private:
    // value = coefficient / 10^scale_, with no trailing zero digit while
    // scale_ > 0, so equal values have equal parts. The coefficient is
    // small_ unless big_ holds it; big coefficients are shared and never
    // changed, so copies stay cheap and readers on several threads only read.
    FMX_Int64 small_;
    std::shared_ptr<const BigCoefficient> big_;
    FMX_Int32 scale_;
    FMX_Int32 precision_;
    bool valid_;

    friend class FixPtArithmetic;
};

}  // namespace fmx
