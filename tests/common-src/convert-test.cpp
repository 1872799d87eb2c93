// Strict number conversions, formatting rings, keyword search and the calendar conversions.
#include "common-src/convert.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>

#include "common-src/messages.h"
#include "tests/param-names.h"

using namespace vexlar;

namespace {

// Expected outcome of one strict conversion: ok is the returned flag, and value is what the output
// must hold afterwards, including the 0 that a rejected text leaves.
struct NumberCase {
    const char* text;
    int ok;          // 0 accepted, 1 rejected
    double value;    // result (0 when rejected)
};

// Lets GoogleTest print a failing case as its input text rather than as raw bytes.
std::ostream& operator<<(std::ostream& os, const NumberCase& c) { return os << c.text; }

class DblconCase : public ::testing::TestWithParam<NumberCase> {};
// The table shows that trailing blanks, overflow (1e400), NaN, infinities and trailing letters are
// all rejected, while the empty text is accepted as 0.
TEST_P(DblconCase, AcceptsOnlyWholeFiniteNumbers)
{
    const NumberCase& c = GetParam();
    // The -7 start value shows whether dblcon writes its output: every case expects a value, so a
    // rejected text must leave 0 there, not -7.
    double v = -7;
    EXPECT_EQ(dblcon(c.text, &v), c.ok) << c.text;
    EXPECT_EQ(v, c.value) << c.text;
}
INSTANTIATE_TEST_SUITE_P(Texts, DblconCase,
    ::testing::Values(NumberCase{"1.5", 0, 1.5}, NumberCase{"1.5 ", 1, 0},
                      NumberCase{"-2e3", 0, -2000}, NumberCase{"1e400", 1, 0},
                      NumberCase{"nan", 1, 0}, NumberCase{"inf", 1, 0},
                      NumberCase{"-Infinity", 1, 0}, NumberCase{"abc", 1, 0},
                      NumberCase{"", 0, 0}, NumberCase{"3x", 1, 0}),
    testnames::indexed([](const auto& c) { return std::string(c.text); }));

class FltconCase : public ::testing::TestWithParam<NumberCase> {};
// 1e39 and -1e39 lie beyond the float range and are rejected, while 3.4e38 is just inside it; a
// comma is not taken as a decimal point.
TEST_P(FltconCase, RejectsWhatAFloatCannotHold)
{
    const NumberCase& c = GetParam();
    float v = -7;
    EXPECT_EQ(fltcon(c.text, &v), c.ok) << c.text;
    // The expected double is cast to float, so 3.4e38 compares with the float it rounds to, not
    // with the exact double.
    EXPECT_EQ(v, (float)c.value) << c.text;
}
INSTANTIATE_TEST_SUITE_P(Texts, FltconCase,
    ::testing::Values(NumberCase{"0.25", 0, 0.25}, NumberCase{"1e39", 1, 0},
                      NumberCase{"-1e39", 1, 0}, NumberCase{"3.4e38", 0, 3.4e38},
                      NumberCase{"nan", 1, 0}, NumberCase{"1,5", 1, 0}),
    testnames::indexed([](const auto& c) { return std::string(c.text); }));

// long_ok is the flag from longcon, and int_ok is the flag from both intcon and shortcon; value is
// compared only when the flag is 0, and 0 otherwise.
struct IntCase {
    const char* text;
    int long_ok, int_ok;
    int32_t value;   // when accepted
};

std::ostream& operator<<(std::ostream& os, const IntCase& c) { return os << c.text; }

class IntegerCase : public ::testing::TestWithParam<IntCase> {};
// A "0x" prefix reads hex ("0x1A" is 26) and a leading 0 reads octal ("010" is 8, "08" is
// rejected). intcon keeps the 16-bit range, so 40000 and 32768 fail there but pass longcon.
// 4294967297 is rejected outright rather than wrapped.
TEST_P(IntegerCase, DetectsBaseAndRange)
{
    const IntCase& c = GetParam();
    int32_t l = -7, i = -7;
    int16_t s = -7;
    EXPECT_EQ(longcon(c.text, &l), c.long_ok) << c.text;
    EXPECT_EQ(l, c.long_ok ? 0 : c.value) << c.text;
    EXPECT_EQ(intcon(c.text, &i), c.int_ok) << c.text;
    EXPECT_EQ(i, c.int_ok ? 0 : c.value) << c.text;
    EXPECT_EQ(shortcon(c.text, &s), c.int_ok) << c.text;
    // The expected value is narrowed to int16_t because the case stores it as int32_t.
    EXPECT_EQ(s, c.int_ok ? 0 : (int16_t)c.value) << c.text;
}
INSTANTIATE_TEST_SUITE_P(Texts, IntegerCase,
    ::testing::Values(IntCase{"0x1A", 0, 0, 26}, IntCase{"010", 0, 0, 8},
                      IntCase{"40000", 0, 1, 40000}, IntCase{"-32768", 0, 0, -32768},
                      IntCase{"32767", 0, 0, 32767}, IntCase{"32768", 0, 1, 32768},
                      IntCase{"2147483647", 0, 1, 2147483647},
                      IntCase{"4294967297", 1, 1, 0}, IntCase{"-2147483649", 1, 1, 0},
                      IntCase{"99999999999999999999999", 1, 1, 0}, IntCase{"1.0", 1, 1, 0},
                      IntCase{"12 ", 1, 1, 0}, IntCase{"08", 1, 1, 0}),
    testnames::indexed([](const auto& c) { return std::string(c.text); }));

// intstr returns its text in a ring of two buffers: a third call reuses the first pointer, so a
// caller must copy a result before two further calls.
TEST(Convert, ThreeIntstrResultsOverwriteTheFirstBuffer)
{
    const char* a = intstr(1);
    const char* b = intstr(2);
    EXPECT_STREQ(a, "1");
    EXPECT_STREQ(b, "2");
    const char* c = intstr(3);
    EXPECT_EQ(a, c);
    EXPECT_STREQ(a, "3");
}

// The width only pads on the left: with width 1, "400" comes out whole and is not cut.
TEST(Convert, FltstrUsesTheGivenWidth)
{
    EXPECT_STREQ(fltstr(6, 1.5f), "   1.5");
    EXPECT_STREQ(fltstr(1, 400.0f), "400");
}

// Returns 1 only for identical texts; a prefix ("abc" against "abcd") is not equal.
TEST(Convert, StreqlIsCaseSensitive)
{
    EXPECT_EQ(streql("abc", "abc"), 1);
    EXPECT_EQ(streql("abc", "ABC"), 0);
    EXPECT_EQ(streql("abc", "abcd"), 0);
}

// The table ends at its "" entry. lin_search returns the index of the first match, so the
// duplicate "sns" gives 0. An unknown word returns the terminator's index (3) and reports on
// stderr, adding one to the error count.
TEST(Convert, LinSearchFindsFirstEntryAndReportsUnknownWords)
{
    static const char* const table[] = {"sns", "sch", "sns", ""};
    // error(-4, ...) resets the count, so the count checked below starts from 0 whatever earlier
    // tests left; error(-1, ...) returns the count.
    error(-4, __FILE__, __LINE__, "reset count", "");
    EXPECT_EQ(lin_search("sch", table), 1);
    EXPECT_EQ(lin_search("sns", table), 0);
    EXPECT_EQ(lin_search("", table), 3);
    EXPECT_EQ(error(-1, __FILE__, __LINE__, "test", ""), 0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(lin_search("SNS", table), 3);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Undefined Element Type: SNS"), std::string::npos) << err;
    EXPECT_EQ(error(-1, __FILE__, __LINE__, "test", ""), 1);
    // Resets again so that later tests do not inherit this test's error.
    error(-4, __FILE__, __LINE__, "reset count", "");
}

// Pieces are joined up to the first "", so "ef" after it is dropped. With size 8, at most 7
// characters plus the terminator fit ("abcdefg"); size 1 leaves only the terminator.
TEST(Convert, StrcpysConcatenatesUpToTheEmptyTextWithinTheSize)
{
    char buf[8];
    EXPECT_STREQ(strcpys(buf, 8, "ab", "cd", "", "ef"), "abcd");
    EXPECT_STREQ(strcpys(buf, 8, "abcd", "efgh", ""), "abcdefg");
    EXPECT_STREQ(strcpys(buf, 1, "abcd", ""), "");
}

// A piece appended to a text in an 8-byte buffer: whether it fitted whole (7 characters and
// the terminator at most), and the text and length after it.
struct AppendCase {
    const char* before;
    const char* piece;
    // 1 when appendf had to cut the piece, 0 when it fitted whole.
    int cut;
    const char* after;
};
std::ostream& operator<<(std::ostream& os, const AppendCase& c) { return os << c.before << "+" << c.piece; }

class AppendfCase : public ::testing::TestWithParam<AppendCase> {};
TEST_P(AppendfCase, ReportsWhetherThePieceFittedWhole)
{
    const AppendCase& c = GetParam();
    // Four spare bytes past the 8 given to appendf, prefilled with '#', so any write beyond the
    // stated size shows up at buf[8].
    char buf[8 + 4];
    memset(buf, '#', sizeof buf);
    snprintf(buf, 8, "%s", c.before);
    size_t len = strlen(buf);
    // len goes in as the current length and must come out as the new one. For "abc" + "12345",
    // only "1234" fits, so len becomes 7 and the result is 1.
    EXPECT_EQ(appendf(buf, 8, &len, "%s", c.piece), c.cut);
    EXPECT_STREQ(buf, c.after);
    EXPECT_EQ(len, strlen(c.after));
    EXPECT_EQ(buf[8], '#');   // nothing past the buffer
}
INSTANTIATE_TEST_SUITE_P(Pieces, AppendfCase,
    ::testing::Values(AppendCase{"", "1234567", 0, "1234567"}, AppendCase{"", "12345678", 1, "1234567"},
                      AppendCase{"abc", "1234", 0, "abc1234"}, AppendCase{"abc", "12345", 1, "abc1234"},
                      AppendCase{"abcdefg", "", 0, "abcdefg"}, AppendCase{"abcdefg", "1", 1, "abcdefg"}),
    testnames::indexed([](const auto& c) { return std::string(c.before) + "_" + c.piece; }));

// flag is timecon's return value (0 accepted).
struct TimeCase {
    const char* text;
    unsigned char flag;
    int seconds;   // -1: not written
};
std::ostream& operator<<(std::ostream& os, const TimeCase& c) { return os << c.text; }

class TimeconCase : public ::testing::TestWithParam<TimeCase> {};
// Hours up to 24 and minutes and seconds up to 59 are read, and text after the seconds is ignored:
// "12:34:56xyz" gives 12*3600 + 34*60 + 56 = 45296. "24:00:01" is flagged yet still writes 86401,
// whereas the other rejected cases write nothing.
TEST_P(TimeconCase, ReadsHoursMinutesSeconds)
{
    const TimeCase& c = GetParam();
    // -1 stays in place for the cases that must not write the output.
    int s = -1;
    EXPECT_EQ(timecon(c.text, &s), c.flag) << c.text;
    EXPECT_EQ(s, c.seconds) << c.text;
}
INSTANTIATE_TEST_SUITE_P(Texts, TimeconCase,
    ::testing::Values(TimeCase{"1:30:00", 0, 5400}, TimeCase{"01:30:00", 0, 5400},
                      TimeCase{"24:00:00", 0, 86400}, TimeCase{"24:00:01", 1, 86401},
                      TimeCase{"25:00:00", 1, -1}, TimeCase{"1:60:00", 1, -1},
                      TimeCase{"1:00:60", 1, -1}, TimeCase{"0:00:00", 0, 0},
                      TimeCase{"12:34:56xyz", 0, 45296}, TimeCase{"1:3", 1, -1},
                      TimeCase{"123:00:00", 1, -1}, TimeCase{"", 1, -1}),
    testnames::indexed([](const auto& c) { return std::string(c.text); }));

// day is the day of the year from 1 to 365, and flag is the returned value (0 accepted).
struct DateCase {
    const char* text;
    int flag;
    int day;
};
std::ostream& operator<<(std::ostream& os, const DateCase& c) { return os << c.text; }

class DateconCase : public ::testing::TestWithParam<DateCase> {};
// The three-letter month may be in any case and may come before or after the day. Feb28 is 31 + 28
// = 59. Feb29 (a 365-day year), four-letter months, a three-digit day and a missing day are
// rejected, and on rejection datecon writes 1.
TEST_P(DateconCase, ReadsMonthNameAndDay)
{
    const DateCase& c = GetParam();
    // -1 shows that datecon writes 1 even when it rejects the text.
    int d = -1;
    EXPECT_EQ(datecon(c.text, &d), c.flag) << c.text;
    EXPECT_EQ(d, c.day) << c.text;
}
INSTANTIATE_TEST_SUITE_P(Texts, DateconCase,
    ::testing::Values(DateCase{"jan01", 0, 1}, DateCase{"JAN01", 0, 1},
                      DateCase{"Jan 1", 0, 1}, DateCase{"01Jan", 0, 1},
                      DateCase{"Feb28", 0, 59}, DateCase{"Feb29", 1, 1},
                      DateCase{"June1", 1, 1}, DateCase{"Dec31", 0, 365},
                      DateCase{"Dec001", 1, 1}, DateCase{"Jan", 1, 1},
                      DateCase{"Xyz01", 1, 1}, DateCase{"Mar-1", 1, 1}),
    testnames::indexed([](const auto& c) { return std::string(c.text); }));

class DatxconCase : public ::testing::TestWithParam<DateCase> {};
// Month/day form: a month over 12, a missing day, a third field, a '-' separator and an overlong
// month are rejected. Here the rejected output is 0, not the 1 that datecon writes.
TEST_P(DatxconCase, ReadsMonthSlashDay)
{
    const DateCase& c = GetParam();
    int d = -1;
    EXPECT_EQ(datxcon(c.text, &d), c.flag) << c.text;
    EXPECT_EQ(d, c.day) << c.text;
}
INSTANTIATE_TEST_SUITE_P(Texts, DatxconCase,
    ::testing::Values(DateCase{"2/28", 0, 59}, DateCase{"13/1", 1, 0}, DateCase{"2/", 1, 0},
                      DateCase{"1/1", 0, 1}, DateCase{"12/31", 0, 365},
                      DateCase{"2/29", 1, 0}, DateCase{"1/2/3", 1, 0}, DateCase{"1-1", 1, 0},
                      DateCase{"99999999999/1", 1, 0}),
    testnames::indexed([](const auto& c) { return std::string(c.text); }));

// Mar01 is day 60 because January and February hold 59 days, and 12/1 is day 335 because January
// to November hold 334. datestr pads the day to two digits, while datxstr does not pad.
TEST(Convert, DatestrAndDatxstrNameTheMonthOfTheDay)
{
    EXPECT_STREQ(datestr(59), "Feb28");
    EXPECT_STREQ(datestr(60), "Mar01");
    EXPECT_STREQ(datestr(365), "Dec31");
    EXPECT_STREQ(datxstr(335), "12/1");
    EXPECT_STREQ(datxstr(1), "1/1");
}

// ASSERT stops at the first day whose text fails to convert back, instead of reporting the same
// fault for every later day.
TEST(Convert, EveryDayOfTheYearRoundTripsThroughBothDateForms)
{
    for (int day = 1; day <= 365; day++) {
        int back = 0;
        ASSERT_EQ(datecon(datestr(day), &back), 0) << day;
        EXPECT_EQ(back, day);
        ASSERT_EQ(datxcon(datxstr(day), &back), 0) << day;
        EXPECT_EQ(back, day);
    }
}

TEST(Convert, EveryMinuteOfTheDayRoundTripsThroughTimeText)
{
    // A step of 59 seconds varies the seconds field as well as the minutes, but it ends at 86376,
    // so 86400 is checked separately below.
    for (int s = 0; s <= 86400; s += 59) {
        int back = -1;
        ASSERT_EQ(timecon(timestr(s), &back), 0) << s;
        EXPECT_EQ(back, s);
    }
    EXPECT_STREQ(timestr(86400), "24:00:00");
    // Hours are padded to two digits: 3661 seconds is "01:01:01".
    EXPECT_STREQ(timestr(3661), "01:01:01");
}

TEST(ConvertDeath, TimestrOutsideTheDayIsFatal)
{
    // timestr exits the process with code 2 outside 0 to 86400. EXPECT_EXIT runs each call in a
    // child process, and the "Death" suite name makes GoogleTest run these before the other tests.
    EXPECT_EXIT(timestr(86401), ::testing::ExitedWithCode(2), "invalid time: 86401");
    EXPECT_EXIT(timestr(-1), ::testing::ExitedWithCode(2), "invalid time: -1");
}

}  // namespace
