/*
 * Checks the conversions between day numbers, dates and text in six layouts, and the clock
 * functions built on them. Day numbers are 16-bit counts from 1 January 1900, with 0 printed as a
 * blank date. Fixed examples pin down the year rules and the edges first; the round trips then
 * rely on both directions agreeing. The last test moves the clock by an offset and must set it
 * back to 0.
 */
#include "util/dates.h"

#include <gtest/gtest.h>

#include "platform/os/os.h"

namespace {

TEST(DateToText, WritesEveryLayoutWithTheYearRules) {
  // A year below 100 is placed in a century first: 7 becomes 2007, while 78 and 99 become 1978 and
  // 1999. Two-digit layouts drop the century, so 1900 and 2000 both end in 00.
  struct Case {
    uint16_t day, month, year;
    int form;
    const char* expected;
  } const cases[] = {
      {5, 3, 2000, kDateMMDDYY, "03/05/00"},   {5, 3, 1994, kDateDDMMYYYY, "05/03/1994"},
      {5, 3, 7, kDateMMDDYYYY, "03/05/2007"},  {5, 3, 78, kDateMMDDYYYY, "03/05/1978"},
      {5, 3, 1994, kDateMMDDYY, "03/05/94"},   {5, 3, 1900, kDateMMDDYY, "03/05/00"},
      {5, 3, 7, kDateMMDDYY, "03/05/07"},      {14, 11, 2031, kDateDDMMYY, "14/11/31"},
      {14, 11, 1994, kDateMMYY, "11/94"},      {14, 11, 1994, kDateMMYYYY, "11/1994"},
      {31, 12, 99, kDateMMDDYYYY, "12/31/1999"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DateToText(c.day, c.month, c.year, c.form), c.expected)
        << c.day << "." << c.month << "." << c.year << " form " << c.form;
  }
}

TEST(DayNumberToText, ZeroIsTheBlankFormOfTheLayout) {
  EXPECT_EQ(DayNumberToText(0, kDateMMDDYY), "  /  /  ");
  EXPECT_EQ(DayNumberToText(0, kDateMMDDYYYY), "  /  /    ");
  EXPECT_EQ(DayNumberToText(0, kDateMMYY), "  /  ");
  EXPECT_EQ(DayNumberToText(0, kDateMMYYYY), "  /    ");
  EXPECT_EQ(DayNumberToText(0, kDateDDMMYY), "  /  /  ");
  EXPECT_EQ(DayNumberToText(0, kDateDDMMYYYY), "  /  /    ");
}

// Day 0 is 1 January, so day 30 is the 31st. 1900 was no leap year, hence 58 is 28 February and 59
// is 1 March. 65535 is the last day the type can hold.
TEST(DayNumberToText, KnownDays) {
  EXPECT_EQ(DayNumberToText(1, kDateMMDDYYYY), "01/02/1900");
  EXPECT_EQ(DayNumberToText(30, kDateMMDDYYYY), "01/31/1900");
  EXPECT_EQ(DayNumberToText(31, kDateMMDDYYYY), "02/01/1900");
  EXPECT_EQ(DayNumberToText(58, kDateMMDDYYYY), "02/28/1900");
  EXPECT_EQ(DayNumberToText(59, kDateMMDDYY), "03/01/00");
  EXPECT_EQ(DayNumberToText(65535, kDateMMDDYYYY), "06/06/2079");
}

TEST(TextToDayNumber, OnlyTheDigitsCount) {
  const uint16_t y2k = TextToDayNumber("01/01/00", kDateMMDDYY);
  // From 1900 to 2000 there are 100 * 365 days and 24 leap days, 1904 to 1996, which makes 36524.
  EXPECT_EQ(y2k, 36524);
  EXPECT_EQ(DayNumberToText(y2k, kDateMMDDYYYY), "01/01/2000");
  EXPECT_EQ(TextToDayNumber("03-14-94", kDateMMDDYY), TextToDayNumber("03/14/94", kDateMMDDYY));
  EXPECT_EQ(DayNumberToText(TextToDayNumber("03-14-94", kDateMMDDYY), kDateMMDDYYYY), "03/14/1994");
  EXPECT_EQ(TextToDayNumber("14/03/1994", kDateDDMMYYYY), TextToDayNumber("03/14/1994", kDateMMDDYYYY));
  // Layouts without a day count from the first of the month.
  EXPECT_EQ(TextToDayNumber("03/94", kDateMMYY), TextToDayNumber("03/01/94", kDateMMDDYY));
  EXPECT_EQ(TextToDayNumber("01/02/1900", kDateMMDDYYYY), 1);
  EXPECT_EQ(TextToDayNumber("02/28/1900", kDateMMDDYYYY), 58);
  // Too few digits reads the missing parts as 0 instead of failing.
  EXPECT_EQ(TextToDayNumber("", kDateMMDDYY), TextToDayNumber("00/00/00", kDateMMDDYY));
}

TEST(DayNumbers, EveryDayRoundTripsThroughTheStoredLayouts) {
  // The counter is wider than a day number because a 16-bit one would wrap from 65535 to 0 and
  // never end the loop. Day 0 is left out, as it prints as blanks.
  for (uint32_t n = 1; n <= 65535; ++n) {
    const uint16_t day = static_cast<uint16_t>(n);
    ASSERT_EQ(TextToDayNumber(DayNumberToText(day, kDateMMDDYYYY), kDateMMDDYYYY), day) << n;
    ASSERT_EQ(TextToDayNumber(DayNumberToText(day, kDateDDMMYYYY), kDateDDMMYYYY), day) << n;
  }
  // The two-digit layouts hold 1978 to 2077 only.
  for (uint16_t n = TextToDayNumber("01/01/1978", kDateMMDDYYYY);
       n <= TextToDayNumber("12/31/2077", kDateMMDDYYYY); ++n) {
    ASSERT_EQ(TextToDayNumber(DayNumberToText(n, kDateMMDDYY), kDateMMDDYY), n) << n;
  }
}

TEST(Today, DayNumberAndLongTextAgreeWithTheClock) {
  const char* const days[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
  const char* const months[] = {"January", "February", "March",     "April",   "May",      "June",
                                "July",    "August",   "September", "October", "November", "December"};
  for (int64_t offsetDays : {0, 400, 3000}) {
    // The offset is in seconds, so 400 moves the clock into another year and 3000 over several
    // leap years.
    ClockSetOffsetForTesting(offsetDays * 86400);
    const ClockDate date = ClockGetDate();
    const uint16_t today = TodayDayNumber();
    const std::string longText = LongDateText();
    if (ClockGetDate().day != date.day) continue;  // midnight passed between the readings
    EXPECT_EQ(DayNumberToText(today, kDateMMDDYYYY),
              DateToText(static_cast<uint16_t>(date.day), static_cast<uint16_t>(date.month),
                         static_cast<uint16_t>(date.year), kDateMMDDYYYY));
    // Day 0, 1 January 1900, was a Monday.
    EXPECT_EQ(days[(today + 1) % 7], std::string(days[date.weekday]));
    EXPECT_EQ(longText, std::string(days[date.weekday]) + " " + months[date.month - 1] + " " +
                            std::to_string(date.day) + ", " + std::to_string(date.year));
  }
  // The loop uses EXPECT and not ASSERT, so this reset is reached even after a failure and later
  // tests see the real clock.
  ClockSetOffsetForTesting(0);
}

}  // namespace
