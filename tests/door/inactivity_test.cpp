// The inactivity warning: when it comes and what it says.
#include "door/inactivity.h"

#include <gtest/gtest.h>

namespace {

TEST(InactivityWarningTest, TheWarningComesAMinuteBeforeOrAQuarterOfAShortLimit) {
  struct Case {
    int64_t limitMs, leadMs;
  } const cases[] = {
      {6000, 1500}, {1000, 250}, {239000, 59750}, {240000, 60000}, {300000, 60000}, {86400000, 60000},
  };
  for (const Case& c : cases) EXPECT_EQ(InactivityWarningLeadMs(c.limitMs), c.leadMs) << c.limitMs;
}

TEST(InactivityWarningTest, TheWarningNamesTheSecondsLeft) {
  EXPECT_EQ(InactivityWarningText(60), "\a(*** No key for a while: press one within 60 seconds to stay ***)");
  EXPECT_EQ(InactivityWarningText(1), "\a(*** No key for a while: press one within 1 second to stay ***)");
}

}  // namespace
