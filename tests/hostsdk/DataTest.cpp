/*
 * Checks the host SDK's value types against the readings the simulator must reproduce. FixPt
 * decimals are tested for their text form, exact integer arithmetic, division by zero, truncation
 * to integers, strict parsing, a range of 400 digits on each side of the point, and the extra
 * digits that quotients carry. DateTime is tested for exact seconds. Data is tested for
 * conversions between text, number, date, time, timestamp, boolean and container kinds, including
 * in-place changes to a container and setting a value from its own parts. Other tests cover
 * concurrent const readers, DataVect and RowVect element stability and bounds, and the
 * unique-pointer holders.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "hostsdk/fmx.h"

namespace {

// Builds a FixPt from a long double, so a test can pass fractions such as 1.0L / 3.
fmx::FixPt number(long double value) {
    fmx::FixPt fixpt;
    fixpt.SetValue(value);
    return fixpt;
}

TEST(FixPt, TextFormIsExactForIntegersAndTrimmedForFractions) {
    struct Case {
        long double value;
        const char* expected;
    };
    const Case cases[] = {
        {3, "3"},
        {-12, "-12"},
        {0, "0"},
        {-0.0L, "0"},
        {1e17L, "100000000000000000"},
        {0.5L, "0.5"},
        {-2.25L, "-2.25"},
        {1.0L / 3, "0.3333333333333333"},
        {0.1L + 0.2L, "0.3"},
    };
    for (const auto& c : cases) EXPECT_EQ(number(c.value).AsText(), c.expected) << static_cast<double>(c.value);
}

TEST(FixPt, ArithmeticOnIntegersStaysExact) {
    const fmx::FixPt a(7), b(2);
    EXPECT_EQ((a + b).AsText(), "9");
    EXPECT_EQ((a - b).AsText(), "5");
    EXPECT_EQ((a * b).AsText(), "14");
    EXPECT_EQ((a / b).AsText(), "3.5");
    EXPECT_EQ((fmx::FixPt(6) / fmx::FixPt(3)).AsText(), "2");
    EXPECT_TRUE(a > b);
    EXPECT_EQ(-a, fmx::FixPt(-7));
}

TEST(FixPt, DivisionByZeroIsAnErrorNotAValue) {
    // Preset to 42 to show that Divide leaves its output untouched when it fails.
    fmx::FixPt result(42);
    EXPECT_EQ(fmx::FixPt(1).Divide(fmx::FixPt(0), result), fmx::kErrInvalidArgument);
    EXPECT_EQ(result, fmx::FixPt(42));
    EXPECT_THROW(fmx::FixPt(1) / fmx::FixPt(0), std::domain_error);
}

TEST(FixPt, AsLongTruncatesAndSaturates) {
    struct Case {
        long double value;
        FMX_Int32 expected;
    };
    const Case cases[] = {
        {-1, -1},
        {2.9L, 2},
        {-2.9L, -2},
        {4294967296.0L, std::numeric_limits<FMX_Int32>::max()},
        {-1e30L, std::numeric_limits<FMX_Int32>::min()},
        {std::numeric_limits<long double>::quiet_NaN(), 0},
    };
    for (const auto& c : cases) EXPECT_EQ(number(c.value).AsLong(), c.expected) << static_cast<double>(c.value);
}

TEST(FixPt, DoublesKeepTheirDecimalForm) {
    fmx::FixPt value;
    // The value keeps the double's short decimal form, "1234567.1", rather than its full binary
    // expansion.
    value.AssignDouble(1234567.1);
    EXPECT_EQ(value.AsText(), "1234567.1");
    EXPECT_EQ(value.AsFloat(), 1234567.1);
    value.AssignDouble(1.5);
    std::uint64_t bits = 0;
    const double as_float = value.AsFloat();
    std::memcpy(&bits, &as_float, sizeof bits);
    // This is the exact IEEE 754 bit pattern of 1.5, so AsFloat returns 1.5 itself and not a near
    // value.
    EXPECT_EQ(bits, 0x3FF8000000000000u);
}

TEST(FixPt, ReadsDecimalTextStrictly) {
    struct Case {
        const char* text;
        bool ok;
        const char* value;
    };
    const Case cases[] = {
        {"12", true, "12"},   {" -3.5 ", true, "-3.5"}, {"+4", true, "4"},   {"1e3", true, "1000"},
        {".5", true, "0.5"},  {"", false, ""},          {"12abc", false, ""}, {"+-1", false, ""},
        {"inf", false, ""},   {"nan", false, ""},       {"0x10", false, ""},
    };
    for (const auto& c : cases) {
        // Preset to 99 so each rejected case can be checked for leaving the value unchanged.
        fmx::FixPt value(99);
        EXPECT_EQ(value.AssignText(c.text), c.ok) << c.text;
        EXPECT_EQ(value.AsText(), c.ok ? c.value : "99") << c.text;
    }
}

// A failed parse is recorded as a non-fatal failure, and the test goes on with whatever value
// resulted.
fmx::FixPt from_text(const std::string& text) {
    fmx::FixPt value;
    EXPECT_TRUE(value.AssignText(text)) << text;
    return value;
}

TEST(FixPt, KeepsEveryDigitWithinTheHostRange) {
    EXPECT_EQ(from_text("123456789012345678901234567890.125").AsText(), "123456789012345678901234567890.125");
    EXPECT_EQ((from_text("123456789012345678901234567890") + fmx::FixPt(1)).AsText(), "123456789012345678901234567891");
    // -1e30 is beyond the range of FMX_Int64, so AsLong64 saturates to its minimum.
    EXPECT_EQ(from_text("-1e30").AsLong64(), std::numeric_limits<FMX_Int64>::min());
    EXPECT_DOUBLE_EQ(from_text("123456789012345678901234567890").AsFloat(), 1.2345678901234568e29);

    // 400 digits before the point; one more is no number.
    const fmx::FixPt largest = from_text(std::string(400, '9'));
    EXPECT_EQ(largest.AsText(), std::string(400, '9'));
    // 400 nines plus 1 needs 401 integer digits, so the result becomes invalid, reads as "?" and
    // stays invalid through the subtraction.
    const fmx::FixPt beyond = largest + fmx::FixPt(1);
    EXPECT_FALSE(beyond.IsValid());
    EXPECT_EQ(beyond.AsText(), "?");
    EXPECT_FALSE((beyond - largest).IsValid());
    fmx::FixPt unchanged(7);
    // Exponents past 400 digits, including a huge one, are refused, and so is a 401-digit integer;
    // the value stays 7 throughout.
    for (const char* text : {"1e400", "1e999999999999", "-1e400"}) EXPECT_FALSE(unchanged.AssignText(text)) << text;
    EXPECT_FALSE(unchanged.AssignText(std::string(401, '1')));
    EXPECT_EQ(unchanged.AsText(), "7");

    // 400 digits after the point; the first one dropped rounds.
    fmx::FixPt tiny = from_text("0.5e-400");
    tiny.SetPrecision(fmx::FixPt::kMaxFixedPrecision);
    EXPECT_EQ(tiny.AsText(), "0." + std::string(399, '0') + "1");
    // A 1 in the 401st place rounds down, leaving zero.
    EXPECT_TRUE(from_text("1e-401").IsZero());
    EXPECT_TRUE(from_text("1e-999999999999").IsZero());
}

TEST(FixPt, PrecisionRoundsTheTextFormAndQuotientsCarryFourMoreDigits) {
    // With a precision of 2, the text is rounded to 0.67.
    EXPECT_EQ((fmx::FixPt(2, 2) / fmx::FixPt(3)).AsText(), "0.67");
    fmx::FixPt two_thirds = fmx::FixPt(2) / fmx::FixPt(3);
    EXPECT_EQ(two_thirds.AsText(), "0.6666666666666667");
    // The quotient holds 20 decimals, the default 16 plus 4, so raising the precision to 30
    // reveals only those 20, with the last one rounded.
    two_thirds.SetPrecision(30);
    EXPECT_EQ(two_thirds.AsText(), "0.66666666666666666667");
    // 1/3 * 3 holds twenty nines after the point, which round to 1 at 16 digits.
    EXPECT_EQ((fmx::FixPt(1) / fmx::FixPt(3) * fmx::FixPt(3)).AsText(), "1");
    EXPECT_EQ(from_text("2.50"), from_text("2.5"));
    // A 1e-50 addend is kept next to 1e50, because about 101 digits fit within the 400-digit range
    // on each side.
    EXPECT_LT(from_text("1e50"), from_text("1e50") + from_text("1e-50"));
}

TEST(FixPt, SecondsOfATimeAreExact) {
    fmx::DateTime time;
    // The fourth argument is in microseconds: 1 second plus 250000 microseconds reads as 1.25
    // seconds.
    ASSERT_EQ(time.SetNormalizedTime(0, 0, 1, 250000), 0);
    fmx::FixPt seconds;
    time.GetSecsSinceMidnight(seconds);
    EXPECT_EQ(seconds.AsText(), "1.25");
    time.SetSecsSinceMidnight(from_text("0.000001"));
    EXPECT_EQ(time.GetUsec(), 1);
}

class DataKinds : public testing::Test {
protected:
    fmx::Data data_;
};

TEST_F(DataKinds, NewValueIsEmptyAndInvalid) {
    EXPECT_TRUE(data_.IsEmpty());
    EXPECT_EQ(data_.GetNativeType(), fmx::Data::kDTInvalid);
    EXPECT_EQ(data_.GetAsText().GetSize(), 0u);
    EXPECT_EQ(data_.GetBinaryData().GetCount(), 0);
}

TEST_F(DataKinds, TextRoundTripsWithStylesAndReadsAsNumber) {
    fmx::Text text("abc12.5x");
    text.SetStyle(fmx::CharacterStyle(1, fmx::CharacterStyle::kFace_Bold, 10), 0, 2);
    data_.SetAsText(text, fmx::Locale());
    EXPECT_EQ(data_.GetNativeType(), fmx::Data::kDTText);
    EXPECT_FALSE(data_.IsEmpty());
    EXPECT_EQ(data_.GetAsText(), text);
    EXPECT_EQ(data_.GetAsText().GetStyleRuns().size(), 1u);
    // Only the digits and the point are read, so "abc12.5x" becomes 12.5.
    EXPECT_EQ(data_.GetAsNumber().AsText(), "12.5");
}

TEST_F(DataKinds, TextToNumberFollowsTheHostReading) {
    struct Case {
        const char* text;
        const char* number;
    };
    // Letters are dropped while the sign, digits and first point are kept: "a-1b2" reads as -12
    // and "1.2.3" as 1.23. Text with no digits reads as 0.
    const Case cases[] = {{"42", "42"}, {"-7.25", "-7.25"}, {"abc", "0"}, {"a-1b2", "-12"}, {"1.2.3", "1.23"}};
    for (const auto& c : cases) {
        data_.SetAsText(fmx::Text(c.text), fmx::Locale());
        EXPECT_EQ(data_.GetAsNumber().AsText(), c.number) << c.text;
    }
}

TEST_F(DataKinds, EmptyTextIsEmpty) {
    // Empty text stays empty even though the native type is set to text.
    data_.SetAsText(fmx::Text(""), data_.GetLocale(), fmx::Data::kDTText);
    EXPECT_TRUE(data_.IsEmpty());
    EXPECT_EQ(data_.GetNativeType(), fmx::Data::kDTText);
}

TEST_F(DataKinds, NumberRendersExactlyAndReadsBack) {
    data_.SetAsNumber(fmx::FixPt(3));
    EXPECT_EQ(data_.GetNativeType(), fmx::Data::kDTNumber);
    EXPECT_EQ(data_.GetAsText().GetUTF8(), "3");
    EXPECT_EQ(data_.GetAsNumber().AsLong(), 3);
    data_.SetAsNumber(fmx::FixPt(-1));
    EXPECT_EQ(data_.GetAsNumber().AsLong(), -1);
}

TEST_F(DataKinds, TextWithANumberNativeTypeIsANumber) {
    data_.SetAsText(fmx::Text("2.50"), fmx::Locale(), fmx::Data::kDTNumber);
    EXPECT_EQ(data_.GetNativeType(), fmx::Data::kDTNumber);
    EXPECT_EQ(data_.GetAsNumber().AsFloat(), 2.5);
}

TEST_F(DataKinds, DateTimeKindsKeepTheirPartsAndForms) {
    fmx::DateTime stamp;
    // The date is month 12, day 9, year 2026, which is day 739959. The time is 1*3600 + 12*60 + 6
    // = 4326 seconds.
    ASSERT_EQ(stamp.SetNormalizedDate(12, 9, 2026), 0);
    ASSERT_EQ(stamp.SetNormalizedTime(1, 12, 6), 0);
    struct Case {
        fmx::Data::DataType type;
        const char* text;
        FMX_Int32 days;
        long double secs;
    };
    const Case cases[] = {
        {fmx::Data::kDTTimeStamp, "12/9/2026 1:12:06 AM", 739959, 4326},
        {fmx::Data::kDTDate, "12/9/2026", 739959, 0},
        {fmx::Data::kDTTime, "1:12:06 AM", 0, 4326},
    };
    for (const auto& c : cases) {
        // The date kind drops the time, giving 0 seconds, and the time kind drops the date, giving
        // day 0.
        data_.SetDateTime(stamp, c.type, c.type);
        EXPECT_EQ(data_.GetNativeType(), c.type);
        EXPECT_EQ(data_.GetAsText().GetUTF8(), c.text);
        const fmx::DateTime& back = data_.GetAsTimeStamp();
        EXPECT_EQ(back.GetDaysSinceEpoch(), c.days) << c.text;
        fmx::FixPt secs;
        back.GetSecsSinceMidnight(secs);
        EXPECT_EQ(secs.GetValue(), c.secs) << c.text;
    }
}

TEST_F(DataKinds, NumbersMakeDatesTimesAndTimestamps) {
    // 90000 seconds is 25 hours, which prints without AM/PM. Likewise, -61 seconds prints as
    // -0:01:01, while 3723 seconds falls within a day and prints as 1:02:03 AM.
    data_.SetAsNumber(fmx::FixPt(90000), fmx::Data::kDTTime);
    EXPECT_EQ(data_.GetNativeType(), fmx::Data::kDTTime);
    EXPECT_EQ(data_.GetAsText().GetUTF8(), "25:00:00");
    EXPECT_EQ(data_.GetAsNumber(), fmx::FixPt(90000));
    data_.SetAsNumber(fmx::FixPt(-61), fmx::Data::kDTTime);
    EXPECT_EQ(data_.GetAsText().GetUTF8(), "-0:01:01");
    data_.SetAsNumber(fmx::FixPt(3723), fmx::Data::kDTTime);
    EXPECT_EQ(data_.GetAsText().GetUTF8(), "1:02:03 AM");
    data_.SetAsNumber(fmx::FixPt(739959), fmx::Data::kDTDate);
    EXPECT_EQ(data_.GetAsText().GetUTF8(), "12/9/2026");
    // 86405 is one day plus 5 seconds. Since day 0 is 1/1/0001, this reads as 1/2/0001 12:00:05
    // AM.
    data_.SetAsNumber(fmx::FixPt(86405), fmx::Data::kDTTimeStamp);
    EXPECT_EQ(data_.GetAsText().GetUTF8(), "1/2/0001 12:00:05 AM");
}

TEST_F(DataKinds, TimestampNumberIsSecondsSinceTheEpoch) {
    fmx::DateTime stamp;
    stamp.SetNormalizedDate(1, 2, 1);
    stamp.SetNormalizedTime(0, 0, 5);
    data_.SetDateTime(stamp, fmx::Data::kDTTimeStamp, fmx::Data::kDTTimeStamp);
    EXPECT_EQ(data_.GetAsNumber().AsText(), "86405");
}

TEST_F(DataKinds, TextParsesAsTimestamp) {
    // The year-month-day text becomes a timestamp on day 739959 at hour 13.
    data_.SetAsText(fmx::Text("2026-12-09 13:00:00"), fmx::Locale(), fmx::Data::kDTTimeStamp);
    EXPECT_EQ(data_.GetAsTimeStamp().GetDaysSinceEpoch(), 739959);
    EXPECT_EQ(data_.GetAsTimeStamp().GetHour(), 13);
}

TEST_F(DataKinds, BooleanRendersAsOneOrZero) {
    data_.SetAsBoolean(true);
    EXPECT_EQ(data_.GetNativeType(), fmx::Data::kDTBoolean);
    EXPECT_EQ(data_.GetAsText().GetUTF8(), "1");
    EXPECT_TRUE(data_.GetAsBoolean());
    // A zero number with the boolean kind prints as 0.
    data_.SetAsNumber(fmx::FixPt(0), fmx::Data::kDTBoolean);
    EXPECT_EQ(data_.GetAsText().GetUTF8(), "0");
}

TEST_F(DataKinds, ContainerTextFollowsItsFileNameAlsoAfterInPlaceChanges) {
    char bytes[] = "payload";
    data_.SetBinaryData(fmx::BinaryData(fmx::Text("a.txt"), 7, bytes), true);
    EXPECT_EQ(data_.GetNativeType(), fmx::Data::kDTBinary);
    EXPECT_EQ(data_.GetAsText().GetUTF8(), "a.txt");

    fmx::BinaryData& inside = data_.GetBinaryData();
    // Removes every FNAM stream, until Remove reports that none is left, before adding the new
    // name. The text must then follow the change made through the reference.
    while (inside.Remove(fmx::QuadChar("FNAM"))) {
    }
    inside.AddFNAMData(fmx::Text("b.txt"));
    EXPECT_EQ(data_.GetAsText().GetUTF8(), "b.txt");
    inside.RemoveAll();
    EXPECT_TRUE(data_.IsEmpty());
}

TEST_F(DataKinds, SettingFromItsOwnPartsKeepsTheValue) {
    data_.SetAsText(fmx::Text("self"), fmx::Locale());
    // Each setter here receives a reference into the value it is replacing, and the value must
    // come through unchanged.
    data_.SetAsText(data_.GetAsText(), data_.GetLocale(), fmx::Data::kDTText);
    EXPECT_EQ(data_.GetAsText().GetUTF8(), "self");
    data_.SetAsNumber(fmx::FixPt(5));
    data_.SetAsNumber(data_.GetAsNumber());
    EXPECT_EQ(data_.GetAsText().GetUTF8(), "5");
    // A container with no bytes still carries its file name as its text.
    data_.SetBinaryData(fmx::BinaryData(fmx::Text("c.bin"), 0, nullptr));
    data_.SetBinaryData(data_.GetBinaryData());
    EXPECT_EQ(data_.GetAsText().GetUTF8(), "c.bin");
}

TEST_F(DataKinds, ConstReadersOnSeveralThreadsShareOneContainerValue) {
    char bytes[] = "x";
    data_.SetBinaryData(fmx::BinaryData(fmx::Text("shared.bin"), 1, bytes));
    const fmx::Data& shared = data_;
    std::atomic<int> mismatches{0};
    std::vector<std::thread> readers;
    // Four threads each read the shared container 200 times; any wrong text or empty result counts
    // as a mismatch.
    for (int t = 0; t < 4; ++t) {
        readers.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                if (shared.GetAsText().GetUTF8() != "shared.bin" || shared.IsEmpty()) ++mismatches;
            }
        });
    }
    for (auto& reader : readers) reader.join();
    EXPECT_EQ(mismatches.load(), 0);
}

// A text is read as a number and a timestamp on first demand; threads that
// ask at once, and copies taken before anyone asked, all see the same reading.
TEST_F(DataKinds, ConstReadersOnSeveralThreadsReadOneTextAsTheSameNumber) {
    data_.SetAsText(fmx::Text("2026-12-09 13:00:00"), fmx::Locale());
    // The copy is taken before anything has read the text as a number or a timestamp.
    const fmx::Data copy = data_;
    const fmx::Data& shared = data_;
    std::atomic<int> mismatches{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t) {
        readers.emplace_back([&] {
            const fmx::FixPt& number = shared.GetAsNumber();
            if (!(number == copy.GetAsNumber()) || !(shared.GetAsTimeStamp() == copy.GetAsTimeStamp())) ++mismatches;
        });
    }
    for (auto& reader : readers) reader.join();
    EXPECT_EQ(mismatches.load(), 0);
    EXPECT_EQ(copy.GetAsTimeStamp().GetDaysSinceEpoch(), 739959);
}

TEST(DataVectors, ElementsKeepTheirAddressesAndBoundsAreChecked) {
    fmx::DataVect values;
    fmx::Data item;
    item.SetAsNumber(fmx::FixPt(1));
    values.PushBack(item);
    const fmx::Data* first = &values.At(0);
    // The first element keeps its address after 100 more are pushed, so elements are not moved as
    // the vector grows.
    for (int i = 0; i < 100; ++i) values.PushBack(item);
    EXPECT_EQ(&values.At(0), first);
    EXPECT_EQ(values.Size(), 101u);
    values.At(0).SetAsText(fmx::Text("changed"), fmx::Locale());
    EXPECT_EQ(values.AtAsText(0).GetUTF8(), "changed");
    // Valid indexes are 0 to 100, so 101 throws.
    EXPECT_THROW(values.At(101), std::out_of_range);

    fmx::RowVect rows;
    EXPECT_TRUE(rows.IsEmpty());
    rows.PushBack(values);
    EXPECT_EQ(rows.At(0).Size(), 101u);
    EXPECT_EQ(rows.At(0).AtAsText(0).GetUTF8(), "changed");
    EXPECT_THROW(rows.At(1), std::out_of_range);
    // Clearing the source vector leaves the row's copy with all 101 elements.
    values.Clear();
    EXPECT_EQ(rows.At(0).Size(), 101u) << "rows hold copies";
}

TEST(Holders, OwnNewObjectsAndGiveThemUp) {
    fmx::TextUniquePtr text;
    // A default-built holder already owns a new Text, so it can be used without being assigned
    // first.
    text->Assign("x");
    EXPECT_EQ((*text).GetSize(), 1u);
    fmx::QuadCharUniquePtr quad("FNAM");
    EXPECT_EQ(*quad, fmx::QuadChar("FNAM"));
    fmx::ColorUniquePtr color(1, 2, 3, 4);
    EXPECT_EQ(color->GetBlue(), 3);
    fmx::DataUniquePtr data;
    // release gives up ownership and leaves the holder null, while the unique_ptr now owns the
    // Data.
    std::unique_ptr<fmx::Data> taken(data.release());
    EXPECT_EQ(data.get(), nullptr);
    EXPECT_TRUE(taken->IsEmpty());
    fmx::TextUniquePtr moved(std::move(text));
    EXPECT_EQ(moved->GetUTF8(), "x");
}

}  // namespace
