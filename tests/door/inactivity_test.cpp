// The inactivity time-out: when the warning comes, what it says, and what the end waits for.
#include "door/inactivity.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "tests/door/caller_fixture.h"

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

void Sleep(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Each check runs in a child that ends with 7 when the session goes on, 0 when it ended.
using InactivityEndTest = CallerSessionTest;

TEST_F(InactivityEndTest, TheEndWaitsForTheWarningsTimeAndForAKeyAlreadyTyped) {
  doorSession.inactivitySeconds = 1;  // warned 250 ms before the end
  DoorNoteActivity();
  Sleep(1100);  // the door was busy past the whole limit
  EXPECT_EXIT({ DoorCheckInactivity(); std::_Exit(7); }, ::testing::ExitedWithCode(7), "");
  DoorCheckInactivity();
  EXPECT_NE(Sent().find("press one within 1 second to stay"), std::string::npos);
  Sleep(300);
  CallerSends("x");
  EXPECT_EXIT({ DoorCheckInactivity(); std::_Exit(7); }, ::testing::ExitedWithCode(7), "") << "a key is waiting";
  SerialReceive();  // taken, and dropped as no key
  EXPECT_EXIT({ DoorCheckInactivity(); std::_Exit(7); }, ::testing::ExitedWithCode(0), "");
}

}  // namespace
