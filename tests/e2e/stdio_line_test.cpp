// A caller on standard input and output, as Linux BBSes run a native door: the sysop's
// console must keep off them and use the controlling terminal, and the end of the caller's
// stream is a hang-up.
#include <gtest/gtest.h>

#include <string>

#include "harness/harness.h"

namespace {

const char kTitlePrompt[] = "Press SPACE to access the database.";
const char kMenuPrompt[] = "Press the letter (A, D, C, S, L, or Q) to select the option:";

class StdioLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DoorOptions options;
    options.caller = DoorOptions::Caller::Stdio;
    options.args = {"1", "2400", "30"};
    options.files = {{"tabrinel.ctl", "BBSTYPE EDIT\r\nSTATUS ON\r\n"}};
    ASSERT_TRUE(DoorRunStart(run, options));
    ASSERT_TRUE(DoorRunWaitCallerRow(run, 23, kTitlePrompt, 10000)) << DoorRunCallerText(run);
  }
  void TearDown() override { DoorRunStop(run); }
  DoorRun run;
};

TEST_F(StdioLineTest, ConsoleIsTheControllingTerminalAndTheCallerGetsTheScreens) {
  ASSERT_TRUE(DoorRunWaitConsoleRow(run, 23, kTitlePrompt)) << DoorRunConsoleText(run);
  // Nothing of the sysop's rendering (UTF-8 box characters) may reach the caller's line.
  EXPECT_EQ(DoorRunCallerBytes(run).find("\xE2\x96\x88"), std::string::npos);
  EXPECT_NE(DoorRunCallerBytes(run).find('\xDB'), std::string::npos);
  DoorRunTypeCaller(run, " ");
  ASSERT_TRUE(DoorRunWaitCallerRow(run, 16, kMenuPrompt)) << DoorRunCallerText(run);
  ASSERT_TRUE(DoorRunWaitConsoleRow(run, 16, kMenuPrompt)) << DoorRunConsoleText(run);
  DoorRunTypeCaller(run, "q");
  EXPECT_EQ(DoorRunWaitExit(run), 0);
  EXPECT_TRUE(DoorRunConsoleTermiosRestored(run));
}

TEST_F(StdioLineTest, EndOfTheCallersStreamIsCarrierLoss) {
  DoorRunHangUpCaller(run);
  EXPECT_TRUE(DoorRunWaitConsole(run, "Carrier Dropped, returning to BBS.", 3000)) << DoorRunConsoleText(run);
  EXPECT_EQ(DoorRunWaitExit(run, 5000), 0);
}

}  // namespace
