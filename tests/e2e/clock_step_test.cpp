// The system clock stepped an hour forward and back during a session (a daylight-saving
// change, an NTP step), under libfaketime: the time left moves by the seconds that passed.
#include <gtest/gtest.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <string>

#include "local_session.h"

namespace {

const char kFooter[] = "Ctrl-(A)bort Ctrl-(S)ave Ctrl-(R)edraw Tab-Next Field Shift Tab-Previous";

std::string FakeTimeLibrary() {
  for (const char* path : {"/usr/lib/x86_64-linux-gnu/faketime/libfaketimeMT.so.1",
                           "/usr/lib/aarch64-linux-gnu/faketime/libfaketimeMT.so.1",
                           "/usr/lib/faketime/libfaketimeMT.so.1"})
    if (access(path, R_OK) == 0) return path;
  return "";
}

class ClockStepTest : public LocalSessionTest {
 protected:
  void StartUnderFakeTime() {
    const std::string library = FakeTimeLibrary();
    ASSERT_FALSE(library.empty()) << "libfaketime is missing: scripts/need-packages.sh installs it";
    DoorOptions options;
    options.args = {"/S"};
    options.files = {{"FAKETIME.TXT", "+0\n"}};
    std::string asan = std::getenv("ASAN_OPTIONS") ? std::getenv("ASAN_OPTIONS") : "";
    options.env = {{"LD_PRELOAD", library},
                   {"FAKETIME_TIMESTAMP_FILE", "FAKETIME.TXT"},  // in the door's directory
                   {"FAKETIME_NO_CACHE", "1"},
                   {"FAKETIME_DONT_FAKE_MONOTONIC", "1"},
                   // The preloaded library comes before the sanitizers' runtime in a sanitized build.
                   {"ASAN_OPTIONS", asan + (asan.empty() ? "" : ":") + "verify_asan_link_order=0"}};
    Start(options);
    ASSERT_NO_FATAL_FAILURE(ReachMenu());
    stepFile = run.dir + "/FAKETIME.TXT";
  }

  void Step(const char* offset) {
    std::ofstream(stepFile, std::ios::trunc) << offset << "\n";
  }

  // The status line's minutes and seconds as one count of seconds.
  int SecondsLeftShown() {
    std::smatch m;
    const std::string row = DoorRunConsoleRow(run, 25);
    if (!std::regex_search(row, m, std::regex("(\\d+):(\\d+)\\s*$"))) return -1;
    return std::stoi(m[1]) * 60 + std::stoi(m[2]);
  }

  // After a step, two ticks of the status line: the count went down by the seconds that
  // passed (within the second the field shows), not by an hour.
  void ExpectTimeLeftFollowsTheSecondsThatPassed(const char* offset) {
    const std::string before = DoorRunConsoleRow(run, 25);
    const int shownBefore = SecondsLeftShown();
    ASSERT_GT(shownBefore, 0) << before;
    const auto start = std::chrono::steady_clock::now();
    Step(offset);
    for (int tick = 0; tick < 2; ++tick) {
      const std::string row = DoorRunConsoleRow(run, 25);
      ASSERT_TRUE(DoorRunWaitConsoleRowChange(run, 25, row, 3000)) << "the status line stopped: " << row;
    }
    const int shownAfter = SecondsLeftShown();
    const double passed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_NEAR(shownBefore - shownAfter, passed, 1.5) << offset << ": " << before << " -> " << DoorRunConsoleRow(run, 25);
    EXPECT_TRUE(DoorRunRunning(run));
  }

  std::string stepFile;
};

TEST_F(ClockStepTest, AnHourForwardOrBackAtTheMenuAndInTheEditorMovesNoTimeLeft) {
  ASSERT_NO_FATAL_FAILURE(StartUnderFakeTime());
  ExpectTimeLeftFollowsTheSecondsThatPassed("+1h");
  ExpectTimeLeftFollowsTheSecondsThatPassed("-1h");
  ExpectTimeLeftFollowsTheSecondsThatPassed("+1d");

  DoorRunTypeConsole(run, "A");
  ASSERT_TRUE(DoorRunWaitConsoleRow(run, 6, "Enter the record title:")) << DoorRunConsoleText(run);
  DoorRunTypeConsole(run, "T\r");
  ASSERT_TRUE(DoorRunWaitConsoleRow(run, 24, kFooter)) << DoorRunConsoleText(run);
  ExpectTimeLeftFollowsTheSecondsThatPassed("+23h");
  ExpectTimeLeftFollowsTheSecondsThatPassed("+1d");

  // The wall clock still dates what is stored: the record carries the stepped clock's date.
  DoorRunTypeConsole(run, "\x13");  // Ctrl-S
  ASSERT_TRUE(DoorRunWaitConsoleRow(run, 16, kMenuPrompt)) << DoorRunConsoleText(run);
  const std::string data = DoorRunReadFile(run, "DATABASE.DTA");
  const time_t tomorrow = time(nullptr) + 86400;
  tm local{};
  localtime_r(&tomorrow, &local);
  char date[16];
  std::strftime(date, sizeof date, "%m/%d/%Y", &local);
  EXPECT_NE(data.find(date), std::string::npos) << "no record dated " << date;
  DoorRunTypeConsole(run, "Q");
  EXPECT_EQ(DoorRunWaitExit(run), 0);
}

}  // namespace
