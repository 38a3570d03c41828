// A caller who stops reading (a full socket buffer, a stalled client) cannot hold a node:
// output waits at most the stall bound, and the session's clock goes on meanwhile.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "harness/harness.h"

namespace {

const char kTitlePrompt[] = "Press SPACE to access the database.";
const char kMenuPrompt[] = "Press the letter (A, D, C, S, L, or Q) to select the option:";

// Far more than the kernel buffers of a socket pair hold.
std::string LongHelpFile() {
  std::string text;
  for (int i = 0; i < 8000; ++i) text += "A line of help that goes on for a while, line " + std::to_string(i) + "\r\n";
  return text;
}

TEST(StalledCallerTest, LineTakingNoByteForTheBoundIsCarrierLossAndTheStatusLineGoesOn) {
  DoorOptions options;
  options.caller = DoorOptions::Caller::Fd;
  options.args = {"1", "2400", "30"};
  options.files = {{"tabrinel.ctl", "BBSTYPE EDIT\r\nSTATUS ON\r\n"}, {"DATABASE.HLP", LongHelpFile()}};
  options.env = {{"TABRINEL_STALL_SECONDS", "4"}};
  DoorRun run;
  ASSERT_TRUE(DoorRunStart(run, options));
  ASSERT_TRUE(DoorRunWaitCallerRow(run, 23, kTitlePrompt, 10000)) << DoorRunCallerText(run);
  DoorRunStopReadingCaller(run);
  DoorRunTypeCaller(run, " ");
  ASSERT_TRUE(DoorRunWaitConsoleRow(run, 16, kMenuPrompt)) << DoorRunConsoleText(run);
  DoorRunTypeCaller(run, "H");
  ASSERT_TRUE(DoorRunWaitConsole(run, "Continue,Stop,Non-stop ?")) << DoorRunConsoleText(run);
  DoorRunTypeCaller(run, "N");
  auto typed = std::chrono::steady_clock::now();
  // The status line counts on every second of the stall, so the console never falls silent.
  EXPECT_FALSE(DoorRunWaitConsoleQuiet(run, 1500, 3500)) << DoorRunConsoleText(run);
  EXPECT_TRUE(DoorRunWaitConsole(run, "Carrier Dropped, returning to BBS.", 8000)) << DoorRunConsoleText(run);
  EXPECT_EQ(DoorRunWaitExit(run, 5000), 0);
  auto took = std::chrono::steady_clock::now() - typed;
  EXPECT_GE(took, std::chrono::seconds(4));
  EXPECT_LT(took, std::chrono::seconds(9));
  DoorRunStop(run);
}

// The sysop's terminal stops taking output (ENiGMA's io: socket starts the door on a pty it
// never reads; an SSH connection stalls): the caller's session goes on without waiting for
// it, the console is given up after the stall bound, and the hang-up still ends the door.
TEST(StalledCallerTest, AConsoleThatTakesNoByteNeverHoldsTheCaller) {
  DoorOptions options;
  options.caller = DoorOptions::Caller::Fd;
  options.args = {"1", "2400", "30"};
  options.files = {{"tabrinel.ctl", "BBSTYPE EDIT\r\nSTATUS ON\r\n"}, {"DATABASE.HLP", LongHelpFile()}};
  options.env = {{"TABRINEL_STALL_SECONDS", "3"}};
  DoorRun run;
  ASSERT_TRUE(DoorRunStart(run, options));
  ASSERT_TRUE(DoorRunWaitCallerRow(run, 23, kTitlePrompt, 10000)) << DoorRunCallerText(run);
  DoorRunStopReadingConsole(run);
  DoorRunTypeCaller(run, " ");
  ASSERT_TRUE(DoorRunWaitCallerRow(run, 16, kMenuPrompt)) << DoorRunCallerText(run);
  for (int pass = 0; pass < 2; ++pass) {
    DoorRunTypeCaller(run, "H");
    ASSERT_TRUE(DoorRunWaitCaller(run, "Continue,Stop,Non-stop ?")) << DoorRunCallerText(run);
    DoorRunTypeCaller(run, "N");
    ASSERT_TRUE(DoorRunWaitCaller(run, "line 7999", 20000)) << DoorRunCallerText(run);
    ASSERT_TRUE(DoorRunWaitCallerQuiet(run, 300)) << DoorRunCallerText(run);
    DoorRunTypeCaller(run, " ");  // the key that ends the help
    ASSERT_TRUE(DoorRunWaitCallerRow(run, 16, kMenuPrompt)) << DoorRunCallerText(run);
  }
  ASSERT_TRUE(DoorRunWaitCallerQuiet(run, 300)) << DoorRunCallerText(run);
  DoorRunTypeCaller(run, "A");
  EXPECT_TRUE(DoorRunWaitCallerRow(run, 6, "Enter the record title:")) << DoorRunCallerText(run);
  DoorRunHangUpCaller(run);
  EXPECT_EQ(DoorRunWaitExit(run, 5000), 0);
  DoorRunStop(run);
}

// A local session has nothing but its terminal: one that takes no output for the bound
// ends the session as a hang-up would.
TEST(StalledCallerTest, ALocalSessionWhoseTerminalTakesNoByteForTheBoundEnds) {
  DoorOptions options;
  options.args = {"/S"};
  options.files = {{"DATABASE.HLP", LongHelpFile()}};
  options.env = {{"TABRINEL_STALL_SECONDS", "3"}};
  DoorRun run;
  ASSERT_TRUE(DoorRunStart(run, options));
  ASSERT_TRUE(DoorRunWaitConsoleRow(run, 23, kTitlePrompt, 10000)) << DoorRunConsoleText(run);
  DoorRunTypeConsole(run, " ");
  ASSERT_TRUE(DoorRunWaitConsoleRow(run, 16, kMenuPrompt)) << DoorRunConsoleText(run);
  DoorRunTypeConsole(run, "H");
  ASSERT_TRUE(DoorRunWaitConsole(run, "Continue,Stop,Non-stop ?")) << DoorRunConsoleText(run);
  DoorRunStopReadingConsole(run);
  // The help again and again, each key once the door waits for it, until the screens it
  // draws fill the terminal's buffers and the bound runs out.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  for (const char* key = "N"; DoorRunRunning(run) && std::chrono::steady_clock::now() < until;) {
    DoorRunTypeConsole(run, key);
    DoorRunWaitAsleep(run, 2000);
    key = *key == 'N' ? " " : *key == ' ' ? "H" : "N";
  }
  EXPECT_EQ(DoorRunWaitExit(run, 1000), 0);
  DoorRunStop(run);
}

}  // namespace
