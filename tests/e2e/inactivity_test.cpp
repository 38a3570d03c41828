// INACTIVITY: a session with no key from either side is warned and then ended at the set
// seconds, at the application's key waits and the door's line entry alike; a key from the
// caller or from the sysop's console starts the count again.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "harness/harness.h"

namespace {

using Clock = std::chrono::steady_clock;

const char kMenuPrompt[] = "Press the letter (A, D, C, S, L, or Q) to select the option:";
const char kFooter[] = "Ctrl-(A)bort Ctrl-(S)ave Ctrl-(R)edraw Tab-Next Field Shift Tab-Previous";
// With INACTIVITY 6 the warning comes a quarter of the limit, 1.5 s, before the end.
const char kWarning[] = "(*** No key for a while: press one within 2 seconds to stay ***)";
const char kFarewell[] = "(*** No key for too long: returning to BBS ***)";

std::string DemoCtl() {
  std::ifstream in(std::string(TABRINEL_SOURCE_DIR) + "/demo/tabrinel.ctl", std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

double Since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

class InactivityTest : public testing::Test {
 protected:
  void TearDown() override {
    if (HasFailure()) run.keepDir = true;
    DoorRunStop(run);
  }

  void Start(const std::string& layout = "", const std::string& ctl = "INACTIVITY 6\r\n",
             DoorOptions::Console console = DoorOptions::Console::ControllingTty) {
    DoorOptions options;
    options.console = console;
    options.caller = DoorOptions::Caller::Fd;
    options.args = {"1", "2400", "30"};
    options.files = {{"tabrinel.ctl", DemoCtl() + "BBSTYPE EDIT\r\n" + ctl}};
    if (!layout.empty()) options.files.push_back({"DATABASE.LAY", layout});
    ASSERT_TRUE(DoorRunStart(run, options));
    ASSERT_TRUE(DoorRunWaitCallerRow(run, 23, "Press SPACE to access the database.", 10000)) << Caller();
  }

  std::string Caller() { return DoorRunCallerText(run); }

  // Seconds from `from` until the warning stands on the caller's screen (-1: never in 10 s).
  double WarningAfter(Clock::time_point from) {
    if (!DoorRunWaitCaller(run, kWarning, 10000)) return -1;
    return Since(from);
  }

  DoorRun run;
};

TEST_F(InactivityTest, WarnedAndEndedAtTheSetSecondsWithTheExitProcedures) {
  Start();
  const Clock::time_point waiting = Clock::now();
  const double warned = WarningAfter(waiting);
  EXPECT_GE(warned, 4.0) << Caller();
  EXPECT_LE(warned, 5.2) << Caller();
  EXPECT_TRUE(DoorRunWaitConsole(run, kWarning)) << DoorRunConsoleText(run);
  EXPECT_EQ(DoorRunWaitExit(run, 5000), 0);
  const double ended = Since(waiting);
  EXPECT_GE(ended, 5.5);
  EXPECT_LE(ended, 6.8);
  EXPECT_TRUE(DoorRunWaitCaller(run, kFarewell, 0)) << Caller();
  EXPECT_TRUE(DoorRunWaitConsole(run, kFarewell, 0)) << DoorRunConsoleText(run);
  EXPECT_TRUE(DoorRunConsoleTermiosRestored(run));
}

// The caller types into a line entry after two seconds: the count starts again from there.
TEST_F(InactivityTest, ACallersKeyAtALineEntryStartsTheCountAgain) {
  Start();
  DoorRunTypeCaller(run, " ");
  ASSERT_TRUE(DoorRunWaitCallerRow(run, 16, kMenuPrompt)) << Caller();
  DoorRunTypeCaller(run, "A");
  ASSERT_TRUE(DoorRunWaitCallerRow(run, 6, "Enter the record title:")) << Caller();
  std::this_thread::sleep_for(std::chrono::seconds(2));
  const Clock::time_point typed = Clock::now();
  DoorRunTypeCaller(run, "x");
  const double warned = WarningAfter(typed);
  EXPECT_GE(warned, 4.0) << Caller();
  EXPECT_LE(warned, 5.2) << Caller();
  EXPECT_EQ(DoorRunWaitExit(run, 5000), 0);
  EXPECT_LE(Since(typed), 6.8);
}

// The sysop's key counts; the warning, written over a row of the form, is taken away by the
// next key and the row is drawn again.
TEST_F(InactivityTest, TheSysopsKeyCountsAndTheFormRowComesBackAfterTheWarning) {
  Start("Name:\r\nAge:\r\n");
  DoorRunTypeCaller(run, " ");
  ASSERT_TRUE(DoorRunWaitCallerRow(run, 16, kMenuPrompt)) << Caller();
  DoorRunTypeCaller(run, "A");
  ASSERT_TRUE(DoorRunWaitCallerRow(run, 6, "Enter the record title:")) << Caller();
  DoorRunTypeCaller(run, "T\r");
  ASSERT_TRUE(DoorRunWaitCallerRow(run, 24, kFooter)) << Caller();
  std::this_thread::sleep_for(std::chrono::seconds(2));
  const Clock::time_point typed = Clock::now();
  DoorRunTypeConsole(run, "b");
  const double warned = WarningAfter(typed);
  EXPECT_GE(warned, 4.0) << Caller();
  EXPECT_LE(warned, 5.2) << Caller();
  EXPECT_NE(DoorRunCallerRow(run, 5).find(kWarning), std::string::npos) << "the line under the cursor\n" << Caller();

  DoorRunTypeConsole(run, "o");
  ASSERT_TRUE(DoorRunWaitCallerRow(run, 5, "Age:" + std::string(76, ' '))) << Caller();
  ASSERT_TRUE(DoorRunWaitConsoleRow(run, 5, "Age:" + std::string(76, ' '))) << DoorRunConsoleText(run);
  EXPECT_EQ(DoorRunCallerRow(run, 4).substr(0, 8), "Name:bo ");
  int column = 0, row = 0;
  DoorRunCallerCursor(run, column, row);
  EXPECT_EQ(column, 8);
  EXPECT_EQ(row, 4);
  DoorRunTypeCaller(run, "\x13");
  ASSERT_TRUE(DoorRunWaitCallerRow(run, 16, kMenuPrompt)) << Caller();
  DoorRunTypeCaller(run, "Q");
  EXPECT_EQ(DoorRunWaitExit(run, 5000), 0);
}

// A sysop watching a door that has no console of its own: the watcher's key counts.
TEST_F(InactivityTest, AWatchersKeyCounts) {
  Start("", "INACTIVITY 6\r\n", DoorOptions::Console::None);
  DoorRun watcher;
  ASSERT_TRUE(DoorRunStartWatch(watcher, run, {"--watch", "1"}));
  ASSERT_TRUE(DoorRunWaitConsole(watcher, "Press SPACE to access the database.")) << DoorRunConsoleText(watcher);
  std::this_thread::sleep_for(std::chrono::seconds(2));
  const Clock::time_point typed = Clock::now();
  DoorRunTypeConsole(watcher, "x");
  const double warned = WarningAfter(typed);
  EXPECT_GE(warned, 4.0) << Caller();
  EXPECT_LE(warned, 5.2) << Caller();
  EXPECT_TRUE(DoorRunWaitConsole(watcher, kWarning)) << DoorRunConsoleText(watcher);
  EXPECT_EQ(DoorRunWaitExit(run, 5000), 0);
  DoorRunStop(watcher);
}

// The door shows a refusal for 1.5 s, longer than the whole limit of 1 s: the session is not
// ended behind the caller's back the moment the door is free again, the warning stands its
// quarter second first. The log names the end.
TEST_F(InactivityTest, ADoorBusyPastTheLimitStillWarnsBeforeItEnds) {
  Start("", "INACTIVITY 1\r\nLOGFILE door.log\r\n");
  DoorRunTypeCaller(run, " Cx\r");  // the menu, Change, a record number that is none
  ASSERT_TRUE(DoorRunWaitCaller(run, "Error 402:  Invalid record number.")) << Caller();
  const Clock::time_point refused = Clock::now();
  EXPECT_EQ(DoorRunWaitExit(run, 5000), 0);
  EXPECT_GE(Since(refused), 1.5);
  EXPECT_TRUE(DoorRunWaitCallerSeen(run, "(*** No key for a while: press one within 1 second to stay ***)", 0))
      << Caller();
  EXPECT_TRUE(DoorRunWaitCaller(run, kFarewell, 0)) << Caller();
  const std::string log = DoorRunReadFile(run, "door.log");
  EXPECT_NE(log.find(": end: inactivity\n"), std::string::npos) << log;
}

}  // namespace
