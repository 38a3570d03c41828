// The sysop's terminal as the machine underneath the door handles it: the keys the line
// discipline would otherwise take, terminating signals, and the terminal given back.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>

#include "harness/harness.h"

namespace {

const char kTitlePrompt[] = "Press SPACE to access the database.";
const char kMenuPrompt[] = "Press the letter (A, D, C, S, L, or Q) to select the option:";

class ConsoleE2e : public testing::TestWithParam<DoorOptions::Console> {
 protected:
  void TearDown() override { DoorRunStop(run); }
  void StartAtMenu() {
    DoorOptions options;
    options.args = {"/S"};
    options.console = GetParam();
    ASSERT_TRUE(DoorRunStart(run, options));
    ASSERT_TRUE(DoorRunWaitConsoleRow(run, 23, kTitlePrompt, 10000)) << DoorRunConsoleText(run);
    DoorRunTypeConsole(run, " ");
    ASSERT_TRUE(DoorRunWaitConsoleRow(run, 16, kMenuPrompt)) << DoorRunConsoleText(run);
  }
  DoorRun run;
};

TEST_P(ConsoleE2e, ControlKeysReachTheDoorInsteadOfSignallingIt) {
  StartAtMenu();
  // Ctrl-C, Ctrl-Z, Ctrl-\ and Ctrl-S would interrupt, stop, quit or freeze a cooked terminal.
  DoorRunTypeConsole(run, "\x03\x1a\x1c\x13");
  EXPECT_TRUE(DoorRunWaitConsoleQuiet(run, 300));
  EXPECT_TRUE(DoorRunRunning(run));
  DoorRunTypeConsole(run, "Q");
  EXPECT_EQ(DoorRunWaitExit(run), 0) << DoorRunConsoleText(run);
  EXPECT_TRUE(DoorRunConsoleTermiosRestored(run));
  // The door drew on the alternate screen: the terminal's own screen is back, without the menu.
  EXPECT_EQ(DoorRunConsoleText(run).find(kMenuPrompt), std::string::npos) << DoorRunConsoleText(run);
}

TEST_P(ConsoleE2e, TerminatingSignalEndsWithOneAndGivesTheTerminalBack) {
  for (int sig : {SIGTERM, SIGINT}) {
    StartAtMenu();
    ASSERT_EQ(kill(run.pid, sig), 0);
    EXPECT_EQ(DoorRunWaitExit(run), 1) << "signal " << sig;
    EXPECT_TRUE(DoorRunConsoleTermiosRestored(run)) << "signal " << sig;
    EXPECT_TRUE(DoorRunConsoleCursorVisible(run)) << "signal " << sig;
    EXPECT_EQ(DoorRunConsoleText(run).find(kMenuPrompt), std::string::npos) << DoorRunConsoleText(run);
    DoorRunStop(run);
    run = DoorRun{};
  }
}

TEST_P(ConsoleE2e, BrokenPipeDoesNotEndALocalSession) {
  StartAtMenu();
  ASSERT_EQ(kill(run.pid, SIGPIPE), 0);
  EXPECT_TRUE(DoorRunWaitConsoleQuiet(run, 300));
  EXPECT_TRUE(DoorRunRunning(run));
  DoorRunTypeConsole(run, "Q");
  EXPECT_EQ(DoorRunWaitExit(run), 0);
}

// A local session has nothing but its terminal: a hang-up signal or the terminal going away
// ends the door within a second, as an ordinary end.
TEST_P(ConsoleE2e, LocalSessionEndsWithinASecondOfItsTerminalGoing) {
  for (bool bySignal : {true, false}) {
    StartAtMenu();
    if (bySignal)
      ASSERT_EQ(kill(run.pid, SIGHUP), 0);
    else
      DoorRunHangUpConsole(run);
    EXPECT_EQ(DoorRunWaitExit(run, 1000), 0) << (bySignal ? "SIGHUP" : "terminal closed");
    DoorRunStop(run);
    run = DoorRun{};
  }
}

// A remote session is the caller's: the sysop's terminal going away takes only the console.
TEST_P(ConsoleE2e, RemoteSessionGoesOnWithoutItsConsole) {
  DoorOptions options;
  options.caller = DoorOptions::Caller::Fd;
  options.args = {"1", "2400", "30"};
  options.files = {{"tabrinel.ctl", "BBSTYPE EDIT\r\nSTATUS ON\r\n"}};
  options.console = GetParam();
  ASSERT_TRUE(DoorRunStart(run, options));
  ASSERT_TRUE(DoorRunWaitCallerRow(run, 23, kTitlePrompt, 10000)) << DoorRunCallerText(run);
  DoorRunHangUpConsole(run);
  DoorRunTypeCaller(run, " ");
  ASSERT_TRUE(DoorRunWaitCallerRow(run, 16, kMenuPrompt)) << DoorRunCallerText(run);
  DoorRunTypeCaller(run, "Q");
  EXPECT_EQ(DoorRunWaitExit(run), 0);
}

INSTANTIATE_TEST_SUITE_P(Terminals, ConsoleE2e,
                         testing::Values(DoorOptions::Console::ControllingTty, DoorOptions::Console::ConsolePath),
                         [](const testing::TestParamInfo<DoorOptions::Console>& param) {
                           return param.param == DoorOptions::Console::ControllingTty ? "ControllingTty" : "ByPath";
                         });

}  // namespace
