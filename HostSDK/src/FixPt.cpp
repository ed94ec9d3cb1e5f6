/*
 * Implements FixPt, a decimal number stored as an integer coefficient over a power of ten
 * (scale_), with a separate precision used for display and division. Coefficients that fit a long
 * stay in small_. Larger ones are held as a GMP integer behind a shared pointer to a const
 * BigCoefficient, so copies share it. FixPtArithmetic does all the work on mpz_class values and
 * passes every result through store. store limits the digits after the point, strips trailing
 * zeros, and marks the value as no number when it has too many digits before the point. Parsing
 * text and converting from double and long double all go through parse_decimal and store.
 */
#include "hostsdk/FixPt.h"

#include <fmt/format.h>
#include <gmpxx.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "hostsdk/Errors.h"

// Coefficients move between the two forms through fits_slong_p and get_si, so long must be the
// same width as FMX_Int64.
static_assert(sizeof(long) == sizeof(FMX_Int64), "GMP's long must hold a 64-bit coefficient");

namespace fmx {

struct FixPt::BigCoefficient {
    mpz_class value;
};

namespace {

// Digits a host number may have before the point, and after it.
constexpr int kMaxDigits = FixPt::kMaxFixedPrecision;
// Digits a quotient carries beyond the precision.
constexpr int kQuotientGuardDigits = 4;
// Exponents beyond this in a number's text are out of range whatever the digits.
constexpr long kMaxExponent = 100000;

// 10^n. The common ones are made once; the table is only read afterwards.
mpz_class power_of_ten(int n) {
    // The table covers the powers of ten that store, aligned and divide usually ask for. Larger
    // powers are computed on each call.
    constexpr int kCached = 2 * kMaxDigits + 2 * kQuotientGuardDigits + 8;
    // A static local is initialised once, on the first call, under the C++ rules for static
    // locals.
    static const std::vector<mpz_class> powers = [] {
        std::vector<mpz_class> table(kCached + 1);
        table[0] = 1;
        for (int i = 1; i <= kCached; ++i) table[i] = table[i - 1] * 10;
        return table;
    }();
    if (n <= kCached) return powers[static_cast<std::size_t>(n)];
    mpz_class power;
    mpz_ui_pow_ui(power.get_mpz_t(), 10, static_cast<unsigned long>(n));
    return power;
}

// num / den rounded half away from zero; den is not zero.
mpz_class divide_rounded(const mpz_class& num, const mpz_class& den) {
    mpz_class quotient, remainder;
    // tdiv truncates toward zero. Half away from zero then steps one further in the sign of the
    // result. For -7/2 this gives -3, remainder -1; twice the remainder equals 2, so the result
    // becomes -4. For 7/3 it gives 2, remainder 1, and 2 is less than 3, so the result stays 2.
    mpz_tdiv_qr(quotient.get_mpz_t(), remainder.get_mpz_t(), num.get_mpz_t(), den.get_mpz_t());
    mpz_class twice = abs(remainder) * 2;
    if (cmp(twice, abs(den)) >= 0) quotient += sgn(num) * sgn(den);
    return quotient;
}

// c / 10^n, rounded half away from zero (n >= 0).
mpz_class shift_down_rounded(const mpz_class& c, int n) { return n == 0 ? c : divide_rounded(c, power_of_ten(n)); }

std::string_view trim_blanks(std::string_view text) {
    constexpr std::string_view kBlanks = " \t\r\n";
    const auto first = text.find_first_not_of(kBlanks);
    // Text made only of blanks trims to an empty string, which parse_decimal then rejects.
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A decimal number read from text: coefficient / 10^scale.
struct ParsedDecimal {
    mpz_class coefficient;
    int scale = 0;
};

// Reads [sign] digits [. digits] [e [sign] digits], rounding beyond kMaxDigits
// after the point. Nothing when the text is no number or out of range. The
// digits kept never exceed the range, so a huge text costs one pass.
std::optional<ParsedDecimal> parse_decimal(std::string_view text) {
    text = trim_blanks(text);
    std::size_t pos = 0;
    bool negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) negative = text[pos++] == '-';
    const std::size_t int_begin = pos;
    while (pos < text.size() && is_digit(text[pos])) ++pos;
    const std::string_view int_part = text.substr(int_begin, pos - int_begin);
    std::string_view frac_part;
    if (pos < text.size() && text[pos] == '.') {
        const std::size_t frac_begin = ++pos;
        while (pos < text.size() && is_digit(text[pos])) ++pos;
        frac_part = text.substr(frac_begin, pos - frac_begin);
    }
    // A sign alone, a point alone, or "-." is not a number.
    if (int_part.empty() && frac_part.empty()) return std::nullopt;
    long exponent = 0;
    bool huge_exponent = false;
    if (pos < text.size() && (text[pos] == 'e' || text[pos] == 'E')) {
        ++pos;
        bool exponent_negative = false;
        if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) exponent_negative = text[pos++] == '-';
        const std::size_t exponent_begin = pos;
        for (; pos < text.size() && is_digit(text[pos]); ++pos) {
            // Stops accumulating once past the limit, so the long cannot overflow. The remaining
            // exponent digits are still consumed.
            if (exponent <= kMaxExponent) exponent = exponent * 10 + (text[pos] - '0');
        }
        if (pos == exponent_begin) return std::nullopt;
        huge_exponent = exponent > kMaxExponent;
        if (exponent_negative) exponent = -exponent;
    }
    // Any trailing character, such as a second point or a letter, rejects the whole text.
    if (pos != text.size()) return std::nullopt;

    // The significant digits, head then tail, and how many of them stand
    // before the point.
    std::string_view head = int_part;
    std::string_view tail = frac_part;
    // If the text is all zeros, find_first_not_of returns npos, and std::min turns that into
    // removing the whole string.
    head.remove_prefix(std::min(head.size(), head.find_first_not_of('0')));
    long point = static_cast<long>(head.size());
    if (head.empty()) {
        const std::size_t zeros = std::min(tail.size(), tail.find_first_not_of('0'));
        tail.remove_prefix(zeros);
        // point is where the point sits relative to the first significant digit. For "0.0012", one
        // zero is stripped and point becomes -2.
        point = -static_cast<long>(zeros);
    }
    if (head.empty() && tail.empty()) return ParsedDecimal{};  // zero
    if (huge_exponent) {
        // A huge positive exponent is out of range. A huge negative exponent, with any digits,
        // rounds to zero.
        if (exponent > 0) return std::nullopt;
        return ParsedDecimal{};  // rounds to zero
    }
    point += exponent;
    if (point > kMaxDigits) return std::nullopt;
    // Digits after the point beyond kMaxDigits are dropped, rounding on the first of them.
    const long available = static_cast<long>(head.size() + tail.size());
    // Keeps at most kMaxDigits digits after the point. For "1.5e2", point becomes 3, two digits
    // are available, kept is 2, and scale is -1, so the coefficient becomes 150 with scale 0.
    const long kept = std::min(point + kMaxDigits, available);
    // Every digit lies beyond the kept places, so the value rounds to zero.
    if (kept < 0) return ParsedDecimal{};
    const auto digit_at = [&](std::size_t i) { return i < head.size() ? head[i] : tail[i - head.size()]; };
    const auto kept_digits = static_cast<std::size_t>(kept);
    std::string digits(head.substr(0, kept_digits));
    if (kept_digits > head.size()) digits.append(tail.substr(0, kept_digits - head.size()));
    const char first_dropped = kept < available ? digit_at(kept_digits) : '0';
    ParsedDecimal parsed;
    if (!digits.empty()) parsed.coefficient.set_str(digits, 10);
    // Rounds on the first dropped digit only. The sign is applied afterwards, so the rounding is
    // half away from zero. A carry such as 999+1 is left for store to normalise.
    if (first_dropped >= '5') parsed.coefficient += 1;
    long scale = kept - point;
    if (scale < 0) {
        parsed.coefficient *= power_of_ten(static_cast<int>(-scale));
        scale = 0;
    }
    parsed.scale = static_cast<int>(scale);
    if (negative) parsed.coefficient = -parsed.coefficient;
    return parsed;
}

}  // namespace

// The arithmetic on the coefficient, apart from the small-or-big storage.
class FixPtArithmetic {
public:
    static mpz_class coefficient(const FixPt& x) {
        // Copies the big value, or widens the small one.
        return x.big_ ? x.big_->value : mpz_class(static_cast<long>(x.small_));
    }

    // Keeps coefficient / 10^scale in `x`, normalised; no number when it
    // has more than kMaxDigits before the point.
    static void store(FixPt& x, mpz_class c, int scale) {
        // Rounds coefficients that are too fine to kMaxDigits places and multiplies out a negative
        // scale. It then strips trailing zeros, so 150 at scale 2 becomes 15 at scale 1. Equal
        // values therefore share one form, which compare's fast path depends on.
        if (scale > kMaxDigits) {
            c = shift_down_rounded(c, scale - kMaxDigits);
            scale = kMaxDigits;
        }
        if (scale < 0) {
            c *= power_of_ten(-scale);
            scale = 0;
        }
        if (sgn(c) == 0) scale = 0;
        while (scale > 0 && mpz_divisible_ui_p(c.get_mpz_t(), 10)) {
            mpz_divexact_ui(c.get_mpz_t(), c.get_mpz_t(), 10);
            --scale;
        }
        // mpz_sizeinbase can overstate a decimal size by one, so it serves only as a cheap filter
        // before the exact comparison against 10^(kMaxDigits+scale).
        if (mpz_sizeinbase(c.get_mpz_t(), 10) > static_cast<std::size_t>(kMaxDigits + scale) &&
            mpz_cmpabs(c.get_mpz_t(), power_of_ten(kMaxDigits + scale).get_mpz_t()) >= 0) {
            invalidate(x);
            return;
        }
        x.valid_ = true;
        x.scale_ = scale;
        // Zero and every value that fits a long end up in small_, so IsZero can look at small_
        // alone.
        if (c.fits_slong_p()) {
            x.small_ = c.get_si();
            x.big_.reset();
        } else {
            x.small_ = 0;
            x.big_ = std::make_shared<const FixPt::BigCoefficient>(FixPt::BigCoefficient{std::move(c)});
        }
    }

    // Marks the value as no number. The precision is kept.
    static void invalidate(FixPt& x) {
        x.valid_ = false;
        x.small_ = 0;
        x.big_.reset();
        x.scale_ = 0;
    }

    // The coefficients of a and b brought to a common scale.
    static int aligned(const FixPt& a, const FixPt& b, mpz_class& ca, mpz_class& cb) {
        // Scales both coefficients up to the finer scale. For 1.5 (15, scale 1) and 2.25 (225,
        // scale 2), this gives 150 and 225 at scale 2.
        const int scale = std::max(a.scale_, b.scale_);
        ca = coefficient(a) * power_of_ten(scale - a.scale_);
        cb = coefficient(b) * power_of_ten(scale - b.scale_);
        return scale;
    }

    static int compare(const FixPt& a, const FixPt& b) {
        // When both values are small and share a scale, the coefficients compare directly and GMP
        // is not used.
        if (!a.big_ && !b.big_ && a.scale_ == b.scale_) return a.small_ < b.small_ ? -1 : (a.small_ > b.small_ ? 1 : 0);
        mpz_class ca, cb;
        aligned(a, b, ca, cb);
        return cmp(ca, cb);
    }

    static void add(const FixPt& a, const FixPt& b, FixPt& result, bool subtract) {
        // If either operand is no number, the result is no number.
        if (!a.valid_ || !b.valid_) return invalidate(result);
        mpz_class ca, cb;
        const int scale = aligned(a, b, ca, cb);
        store(result, subtract ? mpz_class(ca - cb) : mpz_class(ca + cb), scale);
    }

    static void multiply(const FixPt& a, const FixPt& b, FixPt& result) {
        if (!a.valid_ || !b.valid_) return invalidate(result);
        // The scales add, and store rounds the result if the sum exceeds kMaxDigits.
        store(result, coefficient(a) * coefficient(b), a.scale_ + b.scale_);
    }

    // b is not zero.
    static void divide(const FixPt& a, const FixPt& b, FixPt& result) {
        if (!a.valid_ || !b.valid_) return invalidate(result);
        // The quotient is computed to the dividend's precision plus guard digits, capped at
        // kMaxDigits. With precision 2, 1/3 becomes 1000000/3 rounded, which is 0.333333 at scale
        // 6, and AsText shows "0.33".
        const int scale = std::min(a.precision_ + kQuotientGuardDigits, kMaxDigits);
        // a/b = (ca / 10^sa) / (cb / 10^sb); the quotient is wanted times 10^scale.
        const int shift = b.scale_ + scale - a.scale_;
        mpz_class num = coefficient(a);
        mpz_class den = coefficient(b);
        if (shift >= 0) num *= power_of_ten(shift);
        else den *= power_of_ten(-shift);
        store(result, divide_rounded(num, den), scale);
    }

    // Every digit, none rounded away.
    static std::string exact_text(const FixPt& x) { return text(coefficient(x), x.scale_); }

    // Strips trailing zeros and pads with leading zeros as needed. For example, 5 at scale 3
    // becomes "0005" and then "0.005". Digits are never padded out to the scale.
    static std::string text(mpz_class c, int scale) {
        while (scale > 0 && mpz_divisible_ui_p(c.get_mpz_t(), 10)) {
            mpz_divexact_ui(c.get_mpz_t(), c.get_mpz_t(), 10);
            --scale;
        }
        std::string digits = mpz_class(abs(c)).get_str();
        if (scale > 0) {
            const auto places = static_cast<std::size_t>(scale);
            if (digits.size() <= places) digits.insert(0, places - digits.size() + 1, '0');
            digits.insert(digits.size() - places, ".");
        }
        if (sgn(c) < 0) digits.insert(0, "-");
        return digits;
    }

    static std::string rounded_text(const FixPt& x) {
        // When the value already has no more decimals than its precision, it is printed as stored.
        // Otherwise it is rounded half away from zero to the precision.
        if (x.scale_ <= x.precision_) return exact_text(x);
        return text(shift_down_rounded(coefficient(x), x.scale_ - x.precision_), x.precision_);
    }

    template <class Int>
    static Int truncated(const FixPt& x) {
        if (!x.valid_) return 0;
        mpz_class whole = coefficient(x);
        if (x.scale_ > 0) mpz_tdiv_q(whole.get_mpz_t(), whole.get_mpz_t(), power_of_ten(x.scale_).get_mpz_t());
        if (cmp(whole, static_cast<long>(std::numeric_limits<Int>::min())) <= 0) return std::numeric_limits<Int>::min();
        if (cmp(whole, static_cast<long>(std::numeric_limits<Int>::max())) >= 0) return std::numeric_limits<Int>::max();
        return static_cast<Int>(whole.get_si());
    }

    // Returns the value times 10^decimals as an integer, rounded half away from zero when digits
    // are dropped. decimals is clamped to 0 to kMaxDigits. For example, 1.2345678 with 6 decimals
    // gives 1234568. Returns false when the value is no number or the result does not fit a long.
    static bool scaled(const FixPt& x, FMX_Int32 decimals, FMX_Int64& out) {
        if (!x.valid_) return false;
        decimals = std::clamp<FMX_Int32>(decimals, 0, kMaxDigits);
        const mpz_class c = decimals >= x.scale_ ? mpz_class(coefficient(x) * power_of_ten(decimals - x.scale_))
                                                 : shift_down_rounded(coefficient(x), x.scale_ - decimals);
        if (!c.fits_slong_p()) return false;
        out = c.get_si();
        return true;
    }
};

FixPt::FixPt(FMX_Int32 value, FMX_Int32 precision)
    : small_(value), scale_(0), precision_(kDefltFixedPrecision), valid_(true) {
    // The precision is clamped through SetPrecision.
    SetPrecision(precision);
}

// Takes only the precision from the example. The arithmetic operators use this so that a result
// keeps the left operand's precision.
FixPt::FixPt(FMX_Int32 value, const FixPt& precisionExample)
    : small_(value), scale_(0), precision_(precisionExample.precision_), valid_(true) {}

void FixPt::AssignInt(FMX_Int32 value) { AssignInt64(value); }

// Replaces the value but keeps the precision.
void FixPt::AssignInt64(FMX_Int64 value) {
    small_ = value;
    big_.reset();
    scale_ = 0;
    valid_ = true;
}

void FixPt::AssignDecimal(FMX_Int64 coefficient, FMX_Int32 scale) {
    // Stores coefficient / 10^scale, so (1500000, 6) becomes 1.5 after normalising. A negative
    // scale is treated as 0.
    FixPtArithmetic::store(*this, mpz_class(static_cast<long>(coefficient)), std::clamp<FMX_Int32>(scale, 0, kMaxDigits));
}

void FixPt::AssignDouble(double value) {
    // Through the shortest decimal form, so that 0.1 stays 0.1 and does not
    // carry the binary error of the double.
    if (!std::isfinite(value) || !AssignText(fmt::format("{}", value))) FixPtArithmetic::invalidate(*this);
}

// Copies the value and keeps this object's own precision. A big coefficient is shared, which is
// possible because it is const.
void FixPt::AssignFixPt(const FixPt& other) {
    small_ = other.small_;
    big_ = other.big_;
    scale_ = other.scale_;
    valid_ = other.valid_;
}

// Returns false when the text is not a number or is out of range, and leaves the value unchanged.
bool FixPt::AssignText(const std::string& text) {
    std::optional<ParsedDecimal> parsed = parse_decimal(text);
    if (!parsed) return false;
    FixPt value(0, *this);
    FixPtArithmetic::store(value, std::move(parsed->coefficient), parsed->scale);
    if (!value.valid_) return false;
    AssignFixPt(value);
    return true;
}

FMX_Int32 FixPt::AsLong() const { return FixPtArithmetic::truncated<FMX_Int32>(*this); }

FMX_Int64 FixPt::AsLong64() const { return FixPtArithmetic::truncated<FMX_Int64>(*this); }

double FixPt::AsFloat() const {
    if (!valid_) return std::numeric_limits<double>::quiet_NaN();
    if (!big_ && scale_ == 0) return static_cast<double>(small_);
    // Large or fractional values are converted through their exact text, so strtod does the
    // rounding to a double.
    return std::strtod(FixPtArithmetic::exact_text(*this).c_str(), nullptr);
}

bool FixPt::AsBool() const { return !IsZero(); }

// "?" stands for no number.
std::string FixPt::AsText() const { return valid_ ? FixPtArithmetic::rounded_text(*this) : "?"; }

bool FixPt::ScaledInteger(FMX_Int32 decimals, FMX_Int64& scaled) const {
    return FixPtArithmetic::scaled(*this, decimals, scaled);
}

bool FixPt::IsValid() const { return valid_; }

FMX_Int32 FixPt::GetPrecision() const { return precision_; }

void FixPt::SetPrecision(FMX_Int32 precision) {
    precision_ = std::clamp<FMX_Int32>(precision, 0, kMaxFixedPrecision);
}

bool FixPt::IsZero() const { return valid_ && !big_ && small_ == 0; }
bool FixPt::IsNegative() const { return valid_ && (big_ ? sgn(big_->value) < 0 : small_ < 0); }

// The result is written back into *this, so the precision is kept.
void FixPt::Increment(FMX_Int32 n) { Add(FixPt(n), *this); }
void FixPt::Decrement(FMX_Int32 n) { Subtract(FixPt(n), *this); }

void FixPt::Negate() {
    if (valid_) FixPtArithmetic::store(*this, -FixPtArithmetic::coefficient(*this), scale_);
}

void FixPt::Add(const FixPt& arg, FixPt& result) const { FixPtArithmetic::add(*this, arg, result, false); }
void FixPt::Subtract(const FixPt& arg, FixPt& result) const { FixPtArithmetic::add(*this, arg, result, true); }
void FixPt::Multiply(const FixPt& arg, FixPt& result) const { FixPtArithmetic::multiply(*this, arg, result); }

// A zero divisor is refused and result is not touched. operator/ turns this into an exception
// instead.
FMX_ErrorCode FixPt::Divide(const FixPt& arg, FixPt& result) const {
    if (arg.IsZero()) return kErrInvalidArgument;
    FixPtArithmetic::divide(*this, arg, result);
    return kErrNone;
}

FixPt FixPt::operator+(const FixPt& arg) const {
    // The result takes this operand's precision.
    FixPt result(0, *this);
    Add(arg, result);
    return result;
}

FixPt FixPt::operator-(const FixPt& arg) const {
    FixPt result(0, *this);
    Subtract(arg, result);
    return result;
}

FixPt FixPt::operator*(const FixPt& arg) const {
    FixPt result(0, *this);
    Multiply(arg, result);
    return result;
}

FixPt FixPt::operator/(const FixPt& arg) const {
    FixPt result(0, *this);
    if (Divide(arg, result) != kErrNone) throw std::domain_error("division by zero");
    return result;
}

FixPt FixPt::operator-() const {
    FixPt result(*this);
    result.Negate();
    return result;
}

// A value that is no number compares unequal to everything, itself included.
bool FixPt::operator==(const FixPt& other) const {
    return valid_ && other.valid_ && FixPtArithmetic::compare(*this, other) == 0;
}
bool FixPt::operator!=(const FixPt& other) const { return !(*this == other); }
bool FixPt::operator<(const FixPt& other) const {
    // Every ordered comparison is false when either side is no number.
    return valid_ && other.valid_ && FixPtArithmetic::compare(*this, other) < 0;
}
bool FixPt::operator<=(const FixPt& other) const {
    return valid_ && other.valid_ && FixPtArithmetic::compare(*this, other) <= 0;
}
bool FixPt::operator>(const FixPt& other) const { return other < *this; }
bool FixPt::operator>=(const FixPt& other) const { return other <= *this; }

// Large or fractional values are converted through their exact text with strtold.
long double FixPt::GetValue() const {
    if (!valid_) return std::numeric_limits<long double>::quiet_NaN();
    if (!big_ && scale_ == 0) return static_cast<long double>(small_);
    return std::strtold(FixPtArithmetic::exact_text(*this).c_str(), nullptr);
}

void FixPt::SetValue(long double value) {
    if (!std::isfinite(value)) {
        FixPtArithmetic::invalidate(*this);
        return;
    }
    // The digits a long double carries reliably.
    char text[64];
    // %Lg may print an exponent, which parse_decimal accepts. If the text is refused, the value is
    // set to no number rather than left unchanged.
    std::snprintf(text, sizeof text, "%.18Lg", value);
    if (!AssignText(text)) FixPtArithmetic::invalidate(*this);
}

}  // namespace fmx
