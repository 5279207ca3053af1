/*
 * Pins the text forms of dates and numbers: dotted dates, a decimal comma and blanks between
 * thousands. The tables run most values through the formatter and then back through the parser, so
 * the two sides are held to each other as well as to the expected text. Separate tests cover the
 * limits, the input that must be refused and independence from the process locale.
 */
#include <gtest/gtest.h>

#include <clocale>

#include "uilib/formats.h"

namespace plq {
namespace {

// Parts left out are zero, so At(2024, 3, 5) is midnight. Nothing is checked or carried over here.
DateTime At(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0) {
  DateTime dt;
  dt.year = y;
  dt.month = mo;
  dt.day = d;
  dt.hour = h;
  dt.minute = mi;
  dt.second = s;
  dt.msec = ms;
  return dt;
}

// The two forms differ: dateTime has a dot after the day, an unpadded hour and no time at
// midnight, while stamp pads the hour and keeps the time.
struct FormatCase {
  DateTime dt;
  const char* dateTime;
  const char* stamp;
};

class DateFormatTest : public testing::TestWithParam<FormatCase> {};

TEST_P(DateFormatTest, WritesAndReadsBack) {
  const FormatCase& c = GetParam();
  EXPECT_EQ(FormatDateTime(c.dt), c.dateTime);
  EXPECT_EQ(FormatStamp(c.dt), c.stamp);
  // The written form reads back as the same moment (to the second).
  DateTime back = ParseDateTime(c.dateTime).value();
  // Full equality works because no case in the table has milliseconds, which the written form
  // would lose.
  EXPECT_EQ(back, c.dt);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DateFormatTest,
    testing::Values(
        FormatCase{At(2024, 3, 5, 9, 7, 3), "2024.03.05. 9:07:03", "2024.03.05 09:07:03"},
        FormatCase{At(2024, 3, 5), "2024.03.05.", "2024.03.05 00:00:00"},
        FormatCase{At(2024, 3, 5, 0, 0, 1), "2024.03.05. 0:00:01", "2024.03.05 00:00:01"},
        FormatCase{At(1999, 12, 31, 23, 59, 59), "1999.12.31. 23:59:59", "1999.12.31 23:59:59"},
        FormatCase{At(2024, 2, 29, 12, 0, 0), "2024.02.29. 12:00:00", "2024.02.29 12:00:00"}));

TEST(DateFormatTest, MillisecondsAloneAreNotMidnight) {
  // Only an exact midnight drops the time part.
  EXPECT_EQ(FormatDateTime(At(2024, 3, 5, 0, 0, 0, 5)), "2024.03.05. 0:00:00");
  // The year is padded to four digits, so year 7 becomes 0007.
  EXPECT_EQ(FormatShortDate(At(7, 1, 2)), "0007.01.02.");
  EXPECT_EQ(FormatLongTime(At(2024, 1, 1, 10, 5, 9)), "10:05:09");
}

// Sorting stamps as text depends on the padded hour: "09:00:00" comes before "10:00:00", whereas
// "9:00:00" would come after it.
TEST(DateFormatTest, StampsCompareByteWiseInTimeOrder) {
  std::vector<DateTime> times = {At(2023, 12, 31, 23, 59, 59), At(2024, 1, 1),
                                 At(2024, 1, 1, 9, 0, 0), At(2024, 1, 1, 10, 0, 0),
                                 At(2024, 10, 2, 0, 0, 0)};
  for (size_t i = 1; i < times.size(); ++i)
    EXPECT_LT(FormatStamp(times[i - 1]), FormatStamp(times[i])) << i;
}

struct ParseCase {
  const char* text;
  // Empty means that the text must be refused.
  std::optional<DateTime> expected;
};

class ParseDateTimeTest : public testing::TestWithParam<ParseCase> {};

TEST_P(ParseDateTimeTest, AcceptsTheProgramsFormsOnly) {
  EXPECT_EQ(ParseDateTime(GetParam().text), GetParam().expected) << GetParam().text;
}

// A two-digit year is taken into this century (24 gives 2024), and a time alone gets the date
// 1899.12.30. Out-of-range parts are refused, not carried over: 2024.02.30. does not become the
// first of March, nor 24:00:00 the next day. Text left over after a valid date or time spoils the
// whole.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseDateTimeTest,
    testing::Values(
        ParseCase{"2024.03.05. 9:07:03", At(2024, 3, 5, 9, 7, 3)},
        ParseCase{"  2024.03.05.  ", At(2024, 3, 5)}, ParseCase{"2024.3.5", At(2024, 3, 5)},
        // A catalogue date cut at its second colon: the hour alone.
        ParseCase{"2016.05.10 10", At(2016, 5, 10, 10)},
        ParseCase{"2016.05.10 10:20", At(2016, 5, 10, 10, 20)},
        ParseCase{"2016.05.10 10:20:30.250", At(2016, 5, 10, 10, 20, 30, 250)},
        ParseCase{"24.03.05.", At(2024, 3, 5)}, ParseCase{"9:07:03", At(1899, 12, 30, 9, 7, 3)},
        ParseCase{"tomorrow", std::nullopt}, ParseCase{"", std::nullopt},
        ParseCase{"2024.02.30.", std::nullopt}, ParseCase{"2023.02.29.", std::nullopt},
        ParseCase{"2024.13.01.", std::nullopt}, ParseCase{"2024.03.05. 24:00:00", std::nullopt},
        ParseCase{"2016.05.10 10:75:99", std::nullopt}, ParseCase{"2024-03-05", std::nullopt},
        ParseCase{"2024.03.05.x", std::nullopt}, ParseCase{"2024.03.05. 9:07:03 x", std::nullopt},
        ParseCase{"05.03.2024", std::nullopt}));

// Each parser takes its own part only: a date followed by a time is refused by ParseDate, though
// ParseDateTime accepts such text.
TEST(ParseDateTest, DateAndTimeAlone) {
  EXPECT_EQ(ParseDate("2024.03.05."), At(2024, 3, 5));
  EXPECT_FALSE(ParseDate("2024.03.05. 9:00"));
  EXPECT_EQ(ParseTime("23:59:59"), At(1899, 12, 30, 23, 59, 59));
  EXPECT_FALSE(ParseTime("12:60"));
}

struct NumberCase {
  double value;
  int decimals;
  const char* text;
};

// GoogleTest finds this by the argument's type and prints it when a case fails, instead of the raw
// bytes.
void PrintTo(const NumberCase& c, std::ostream* os) {
  *os << c.value << " to " << c.decimals << " places";
}

class DecimalTest : public testing::TestWithParam<NumberCase> {};

TEST_P(DecimalTest, CommaAndSpaceBothWays) {
  const NumberCase& c = GetParam();
  EXPECT_EQ(FormatDecimal(c.value, c.decimals), c.text);
  // The written form reads back (a grouped one is display text only).
  if (std::string(c.text).find(' ') == std::string::npos) {
    // The tolerance covers rounding to whole numbers, which moves a value by up to a half: 0.5 is
    // written "1" and reads back as 1.
    EXPECT_NEAR(ParseDecimal(c.text).value(), c.value, 0.51);
  }
}

// Halves go away from zero, so 0.5 gives 1, where rounding to even would give 0. 2.675 is stored
// slightly below its decimal value and must still give 2,68. A negative value that rounds to zero
// loses its sign, and rounding may add a group, as 999.999 does.
INSTANTIATE_TEST_SUITE_P(Cases, DecimalTest,
                         testing::Values(NumberCase{3.14159, 2, "3,14"}, NumberCase{0.5, 0, "1"},
                                         NumberCase{2.675, 2, "2,68"}, NumberCase{1.5, 0, "2"},
                                         NumberCase{-0.001, 2, "0,00"},
                                         NumberCase{1234567.891, 1, "1 234 567,9"},
                                         NumberCase{-1234.5, 2, "-1 234,50"},
                                         NumberCase{999.999, 2, "1 000,00"},
                                         NumberCase{100, 0, "100"}));

TEST(NumberFormatTest, ExtremeValuesStayWhole) {
  // 500 places are asked for and 30 come back, so the places are limited at that number.
  std::string big = FormatDecimal(1e300, 500);
  EXPECT_EQ(big.size(), 301 + 100 + 1 + 30u);  // 301 digits, their spaces, comma, 30 places
  EXPECT_EQ(FormatDecimal(-2.5, -1), "-3");    // half away from zero; no places below zero
  EXPECT_EQ(FormatDecimal(99.95, 1), "100,0");
  EXPECT_EQ(FormatDecimal(0.0, 1), "0,0");
}

TEST(NumberFormatTest, Thousands) {
  EXPECT_EQ(FormatThousands(0), "0");
  EXPECT_EQ(FormatThousands(999), "999");
  EXPECT_EQ(FormatThousands(1000), "1 000");
  EXPECT_EQ(FormatThousands(-1234567), "-1 234 567");
  // The magnitude of INT64_MIN does not fit into an int64, so simply negating the value would
  // overflow.
  EXPECT_EQ(FormatThousands(INT64_MIN), "-9 223 372 036 854 775 808");
}

TEST(NumberFormatTest, ParsesDecimalCommaOnly) {
  EXPECT_EQ(ParseDecimal("3,25"), 3.25);
  EXPECT_EQ(ParseDecimal(" -0,5 "), -0.5);
  EXPECT_EQ(ParseDecimal("+7"), 7.0);
  EXPECT_EQ(ParseDecimal("1,5e3"), 1500.0);
  EXPECT_EQ(ParseDecimal(",5"), 0.5);
  // A decimal point and grouping blanks are both refused, so grouped output of FormatDecimal
  // cannot be fed back to ParseDecimal.
  for (const char* bad : {"3.25", "", ",", "1 000", "abc", "1,2,3", "1e", "--1"})
    EXPECT_FALSE(ParseDecimal(bad)) << bad;
}

TEST(NumberFormatTest, IndependentOfTheProcessLocale) {
  // A window toolkit sets the locale from the environment; our formats must not follow it.
  const char* old = std::setlocale(LC_ALL, nullptr);
  // Copied at once, because the next setlocale call may overwrite the text the pointer refers to.
  std::string saved = old ? old : "C";
  // The second locale is tried only if the first is missing. A failed call leaves the locale as it
  // was, so skipping needs no restoring.
  if (!std::setlocale(LC_ALL, "hu_HU.UTF-8") && !std::setlocale(LC_ALL, "de_DE.UTF-8"))
    GTEST_SKIP() << "no locale with a decimal comma installed";
  EXPECT_EQ(FormatDecimal(1234.5, 1), "1 234,5");
  EXPECT_EQ(ParseDecimal("2,5"), 2.5);
  // Puts the locale back for later tests in this process. The checks above are EXPECTs, so a
  // failed one still gets here.
  std::setlocale(LC_ALL, saved.c_str());
}

}  // namespace
}  // namespace plq
