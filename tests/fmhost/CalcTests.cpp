// The calculation language on its own: expressions evaluated through the
// host's evaluate_expression, with plug-in functions registered directly in
// the host's tables.
#include "hostsdk/fmx.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>

namespace {

// The result of one evaluation: the host's error code, the result as text, and its native type,
// which starts as invalid.
struct Outcome {
    FMX_ErrorCode error = 0;
    std::string text;
    fmx::Data::DataType kind = fmx::Data::kDTInvalid;
};

// Evaluates through the host with an empty ExprEnv. Text and kind are read even when an error is
// returned.
Outcome evaluate(const std::string& expression) {
    fmx::Data result;
    Outcome outcome;
    outcome.error = hostsim::evaluate_expression(fmx::Text(expression.c_str()), fmx::ExprEnv(), result);
    outcome.text = result.GetAsText().GetUTF8();
    outcome.kind = result.GetNativeType();
    return outcome;
}

// One expression with the text and native type its result must have.
struct ValueCase {
    const char* expression;
    const char* text;
    fmx::Data::DataType kind;
};

// One test per ValueCase; each message names the expression, so a failure points at its case.
class CalcValues : public testing::TestWithParam<ValueCase> {};

TEST_P(CalcValues, EvaluatesTo) {
    const ValueCase& c = GetParam();
    const Outcome outcome = evaluate(c.expression);
    EXPECT_EQ(outcome.error, 0) << c.expression;
    EXPECT_EQ(outcome.text, c.text) << c.expression;
    EXPECT_EQ(outcome.kind, c.kind) << c.expression;
}

// Short names for the two most used kinds in the table below.
constexpr auto kNumber = fmx::Data::kDTNumber;
constexpr auto kText = fmx::Data::kDTText;

// Worked cases: "1 & 2 + 3" gives "15" because + binds tighter than &, so it is 1 & 5.
// Date(13;1;2020) rolls month 13 over into January 2021. March 1 minus February 1 of 2020 is 29
// days, since 2020 is a leap year. Adding 1 to a date adds a day, and adding 1 to a timestamp adds
// a second. Time(23;0;0) + 7200 is 82800 + 7200 = 90000 seconds, which is 25:00:00. Inside text
// only \" is an escape, so other backslashes stay as written.
INSTANTIATE_TEST_SUITE_P(
    Expressions, CalcValues,
    testing::Values(
        ValueCase{"1+2*3", "7", kNumber}, ValueCase{"(1+2)*3", "9", kNumber}, ValueCase{"10-4-3", "3", kNumber},
        ValueCase{"8/4/2", "1", kNumber}, ValueCase{"7/2", "3.5", kNumber}, ValueCase{"0.1+0.2", "0.3", kNumber},
        ValueCase{".5*2", "1", kNumber}, ValueCase{"-3+5", "2", kNumber}, ValueCase{"2*-3", "-6", kNumber},
        ValueCase{"- -3", "3", kNumber}, ValueCase{" 1 +\n\t2 ", "3", kNumber},
        ValueCase{"\"a\" & \"b\"", "ab", kText}, ValueCase{"\"n=\" & 1+2", "n=3", kText},
        ValueCase{"1 & 2 + 3", "15", kText}, ValueCase{R"("say \"hi\"")", "say \"hi\"", kText},
        ValueCase{R"("back\\slash \n")", "back\\slash \\n", kText}, ValueCase{"\"\"", "", kText},
        ValueCase{"1 < 2", "1", kNumber}, ValueCase{"2 <> 2", "0", kNumber}, ValueCase{"1+1 = 2", "1", kNumber},
        ValueCase{"\"abc\" = \"ABC\"", "1", kNumber}, ValueCase{"\"b\" >= \"a\"", "1", kNumber},
        ValueCase{"Date(1;2;2020)", "1/2/2020", fmx::Data::kDTDate},
        ValueCase{"Date(13;1;2020)", "1/1/2021", fmx::Data::kDTDate},
        ValueCase{"Date(1;31;2020) + 1", "2/1/2020", fmx::Data::kDTDate},
        ValueCase{"Date(3;1;2020) - Date(2;1;2020)", "29", kNumber},
        ValueCase{"Date(1;2;2020) < Date(1;3;2020)", "1", kNumber},
        ValueCase{"Time(13;4;5)", "1:04:05 PM", fmx::Data::kDTTime},
        ValueCase{"Timestamp(Date(1;2;2020); Time(3;4;5))", "1/2/2020 3:04:05 AM", fmx::Data::kDTTimeStamp},
        ValueCase{"Timestamp(Date(12;31;2020); Time(23;59;59)) + 1", "1/1/2021 12:00:00 AM", fmx::Data::kDTTimeStamp},
        ValueCase{"Container(\"a.txt\"; \"hello\")", "a.txt", fmx::Data::kDTBinary},
        ValueCase{"Length(\"h\xC3\xA9llo \xF0\x9F\x98\x80\")", "7", kNumber},
        ValueCase{"Upper(\"abc\")", "ABC", kText}, ValueCase{"lower(\"AbC\") & Length(\"\")", "abc0", kText},
        // A text that reads as a number is one in arithmetic and comparisons,
        // as a plug-in's numeric result arrives as text.
        ValueCase{"1 + \"2\"", "3", kNumber}, ValueCase{"\" 2.5 \" * \"2\"", "5", kNumber},
        ValueCase{"\"1e3\" - 1", "999", kNumber}, ValueCase{"-\"4\"", "-4", kNumber},
        ValueCase{"\"10\" > 9", "1", kNumber}, ValueCase{"\"10\" > \"9\"", "1", kNumber},
        ValueCase{"\"1.0\" = 1", "1", kNumber}, ValueCase{"\"abc\" > \"9\"", "1", kNumber},
        ValueCase{"Date(1;2;2020) + \"1\"", "1/3/2020", fmx::Data::kDTDate},
        ValueCase{"Date(\"1\";2;2020)", "1/2/2020", fmx::Data::kDTDate},
        // Decimal numbers of the host's precision: every digit of an integer, a
        // quotient rounded to 16 digits after the point.
        ValueCase{"123456789012345678901234567890", "123456789012345678901234567890", kNumber},
        ValueCase{"123456789012345678901234567890 + 1", "123456789012345678901234567891", kNumber},
        ValueCase{"99999999999999999999 * 99999999999999999999", "9999999999999999999800000000000000000001", kNumber},
        ValueCase{"0.1 + 0.2 = 0.3", "1", kNumber}, ValueCase{"2/3", "0.6666666666666667", kNumber},
        ValueCase{"1/3*3", "1", kNumber},
        ValueCase{"1000000000000000000000/7", "142857142857142857142.8571428571428571", kNumber},
        ValueCase{"0.000000000000000001 * 3", "0", kNumber},
        ValueCase{"1234567890.123456789 - 1234567890", "0.123456789", kNumber},
        // A time is a duration: it passes midnight either way.
        ValueCase{"Time(25;0;0)", "25:00:00", fmx::Data::kDTTime},
        ValueCase{"Time(23;0;0) + 7200", "25:00:00", fmx::Data::kDTTime},
        ValueCase{"Time(0;0;0) - 1.5", "-0:00:01.5", fmx::Data::kDTTime},
        ValueCase{"Time(1;2;3.25)", "1:02:03.25 AM", fmx::Data::kDTTime},
        ValueCase{"Time(25;0;0) - Time(1;0;0)", "86400", kNumber},
        ValueCase{"Timestamp(Date(1;2;2020); Time(25;0;0))", "1/3/2020 1:00:00 AM", fmx::Data::kDTTimeStamp}));

// An expression that must fail and the error code it must fail with.
struct ErrorCase {
    const char* expression;
    FMX_ErrorCode error;
};

class CalcErrors : public testing::TestWithParam<ErrorCase> {};

// Host numbers have at most 400 digits before the point.
const std::string kTooManyDigits(401, '9');
// 400 nines times 10 needs 401 digits, one beyond the limit. Both strings are defined before the
// instantiation below, so their c_str pointers are ready when the table is built.
const std::string kBeyondTheRange = std::string(400, '9') + " * 10";

// Only the error code is checked, not the result.
TEST_P(CalcErrors, FailsWith) {
    const ErrorCase& c = GetParam();
    EXPECT_EQ(evaluate(c.expression).error, c.error) << c.expression;
}

// As fmhost's messages name them: 1201 too few arguments, 1202 too many, 1203 unexpected end of
// the expression, 1206 text without its closing quotation mark, 1208 operator missing or function
// unknown, and 1200 a calculation error. 1200 covers wrong kinds, division by zero, numbers out of
// range and bad dates.
INSTANTIATE_TEST_SUITE_P(
    Expressions, CalcErrors,
    testing::Values(
        // syntax
        ErrorCase{"", 1203}, ErrorCase{"1+", 1203}, ErrorCase{"(1+2", 1207}, ErrorCase{"1+2)", 1207},
        ErrorCase{"Date(1;2;3", 1207}, ErrorCase{")", 1207}, ErrorCase{"1 2", 1208}, ErrorCase{"(1 2)", 1208},
        ErrorCase{"\"abc", 1206}, ErrorCase{"\"abc\\\"", 1206}, ErrorCase{"1 # 2", 1204}, ErrorCase{"*3", 1204},
        ErrorCase{"Date(1;;3)", 1204},
        // names and argument counts
        ErrorCase{"Nope(1)", 1208}, ErrorCase{"Nope", 1208}, ErrorCase{"Date(1;2)", 1201},
        ErrorCase{"Date(1;2;3;4)", 1202}, ErrorCase{"Upper()", 1201},
        // kinds and ranges
        ErrorCase{"\"a\" * 2", 1200}, ErrorCase{"1 + \"12abc\"", 1200}, ErrorCase{"1 + \"\"", 1200},
        ErrorCase{"-\"a\"", 1200}, ErrorCase{"1/0", 1200}, ErrorCase{"1 / \"0\"", 1200},
        ErrorCase{kTooManyDigits.c_str(), 1200}, ErrorCase{kBeyondTheRange.c_str(), 1200},
        ErrorCase{"Date(1;1;40000)", 1200}, ErrorCase{"Date(\"x\";1;2000)", 1200}, ErrorCase{"Timestamp(1;2)", 1200},
        ErrorCase{"Date(1;1;1) - 1", 1200}, ErrorCase{"Date(1;1;2000) * 2", 1200},
        ErrorCase{"Date(1;1;2000) - Time(1;0;0)", 1200}, ErrorCase{"Container(\"\"; \"x\")", 1200}));

// 100000 levels of parentheses, unary minus or unclosed parentheses must each end in error 1200
// rather than a crash.
TEST(CalcLimits, DeepInputIsRefusedWithoutExhaustingTheStack) {
    const std::size_t deep = 100000;
    EXPECT_EQ(evaluate(std::string(deep, '(') + "1" + std::string(deep, ')')).error, 1200);
    EXPECT_EQ(evaluate(std::string(deep, '-') + "1").error, 1200);
    EXPECT_EQ(evaluate(std::string(deep, '(')).error, 1200);

    // Moderate nesting still works, and a long flat chain adds no depth.
    EXPECT_EQ(evaluate(std::string(150, '(') + "4" + std::string(150, ')')).text, "4");
    // "1" plus 49999 copies of "+1" adds up to 50000, and the nesting depth stays at one.
    std::string chain = "1";
    for (int i = 1; i < 50000; ++i) chain += "+1";
    EXPECT_EQ(evaluate(chain).text, "50000");
}

// Plug-in functions registered in the host's tables.
class CalcPluginFunctions : public testing::Test {
protected:
    // Counts calls to sum only, so a test can tell whether a function ran. It is atomic and shared
    // by every test of the fixture, and SetUp resets it.
    static inline std::atomic<int> calls{0};

    // Adds every argument as a number, whatever the count; it backs both Fake_Sum and Fake_Any.
    static FMX_ErrorCode sum(FMX_Int16, const fmx::ExprEnv&, const fmx::DataVect& args, fmx::Data& result) {
        ++calls;
        fmx::FixPt total;
        // Every argument goes through GetAsNumber, so text arguments are summed as numbers.
        for (FMX_UInt32 i = 0; i < args.Size(); ++i) total = total + args.At(i).GetAsNumber();
        result.SetAsNumber(total);
        return 0;
    }
    // Always answers error 42, which the tests expect to come through unchanged.
    static FMX_ErrorCode fail(FMX_Int16, const fmx::ExprEnv&, const fmx::DataVect&, fmx::Data&) { return 42; }
    // Copies its one argument to the result, keeping its type: a container stays binary.
    static FMX_ErrorCode echo(FMX_Int16, const fmx::ExprEnv&, const fmx::DataVect& args, fmx::Data& result) {
        result = args.At(0);
        return 0;
    }
    // Evaluates an expression that calls itself again, with no end of its own; only the host can
    // stop it.
    static FMX_ErrorCode recurse(FMX_Int16, const fmx::ExprEnv& env, const fmx::DataVect&, fmx::Data& result) {
        return env.Evaluate(fmx::Text("Fake_Recurse"), result);
    }
    // Throws so the test can check that the host turns an exception into an error code.
    static FMX_ErrorCode throws(FMX_Int16, const fmx::ExprEnv&, const fmx::DataVect&, fmx::Data&) {
        throw std::runtime_error("plug-in bug");
    }

    // The host is reset first, so each test starts from the same tables with nothing left from
    // another test.
    void SetUp() override {
        hostsim::Host::instance().reset();
        calls = 0;
        add("Fake_Sum", 1, 1, 3, sum);
        // A maximum of -1 puts no upper limit on the count; ten arguments are accepted below.
        add("Fake_Any", 2, 0, -1, sum);
        add("Fake_Fail", 3, 0, 0, fail);
        add("Fake_Echo", 4, 1, 1, echo);
        // Registers a plug-in function named Length, so the tests can check that it shadows the
        // built-in.
        add("Length", 5, 1, 1, fail);
        add("Fake_Recurse", 6, 0, 0, recurse);
        add("Fake_Throw", 7, 0, 0, throws);
    }
    // Resetting again keeps the shadowing Length and the fake functions out of tests outside this
    // fixture.
    void TearDown() override { hostsim::Host::instance().reset(); }

    // Registers under the plug-in id "FAKE" with the name used both as the name and as its
    // prototype text.
    static void add(const char* name, FMX_Int16 id, FMX_Int16 min_args, FMX_Int16 max_args, fmx::ExtPluginType entry) {
        ASSERT_EQ(fmx::ExprEnv::RegisterExternalFunction(fmx::QuadChar("FAKE"), id, fmx::Text(name), fmx::Text(name),
                                                         min_args, max_args, 0, entry),
                  0);
    }
};

// sum runs four times: 1+6+4+1 gives 12, then 5, then 0 with no arguments, then 10. The Length
// call reaches fail, which does not count.
TEST_F(CalcPluginFunctions, ResolveBeforeBuiltinsAndCheckArgumentCounts) {
    EXPECT_EQ(evaluate("Fake_Sum(1; 2*3; 4) + 1").text, "12");
    // Function names resolve without regard to case.
    EXPECT_EQ(evaluate("fake_sum(5)").text, "5");
    EXPECT_EQ(evaluate("Fake_Any").text, "0");
    EXPECT_EQ(evaluate("Fake_Any(1;1;1;1;1;1;1;1;1;1)").text, "10");
    EXPECT_EQ(evaluate("Length(\"abc\")").error, 42);  // the plug-in's function shadows the built-in
    EXPECT_EQ(calls.load(), 4);

    // A wrong count is refused before the function or its arguments run.
    EXPECT_EQ(evaluate("Fake_Sum()").error, 1201);
    // Four arguments exceed Fake_Sum's maximum of three, so the call is refused before the inner
    // Fake_Sum(1) runs and calls stays at 4.
    EXPECT_EQ(evaluate("Fake_Sum(Fake_Sum(1); 2; 3; 4)").error, 1202);
    EXPECT_EQ(calls.load(), 4);
}

TEST_F(CalcPluginFunctions, ResultsAndErrorsOfTheEntryComeThrough) {
    EXPECT_EQ(evaluate("Fake_Fail").error, 42);
    EXPECT_EQ(evaluate("1 + Fake_Fail").error, 42);
    // An exception from a plug-in's entry becomes error 1200.
    EXPECT_EQ(evaluate("Fake_Throw").error, 1200);

    // A container passed through a plug-in keeps its binary type; its text is the file name.
    const Outcome echoed = evaluate("Fake_Echo(Container(\"a.txt\"; \"hello\"))");
    EXPECT_EQ(echoed.kind, fmx::Data::kDTBinary);
    EXPECT_EQ(echoed.text, "a.txt");
}

// The endless self-call ends in error 1200 instead of exhausting the stack.
TEST_F(CalcPluginFunctions, EvaluationThroughPluginsIsBounded) {
    EXPECT_EQ(evaluate("Fake_Recurse").error, 1200);
}

}  // namespace
