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
}

TEST_P(ConsoleE2e, TerminatingSignalEndsWithOneAndGivesTheTerminalBack) {
  for (int sig : {SIGTERM, SIGINT}) {
    StartAtMenu();
    ASSERT_EQ(kill(run.pid, sig), 0);
    EXPECT_EQ(DoorRunWaitExit(run), 1) << "signal " << sig;
    EXPECT_TRUE(DoorRunConsoleTermiosRestored(run)) << "signal " << sig;
    EXPECT_TRUE(DoorRunConsoleCursorVisible(run)) << "signal " << sig;
    DoorRunStop(run);
    run = DoorRun{};
  }
}

TEST_P(ConsoleE2e, HangupAndBrokenPipeDoNotEndALocalSession) {
  StartAtMenu();
  // A hang-up is news for the line layer, and a local session has no line to lose.
  for (int sig : {SIGHUP, SIGPIPE}) ASSERT_EQ(kill(run.pid, sig), 0);
  EXPECT_TRUE(DoorRunWaitConsoleQuiet(run, 300));
  EXPECT_TRUE(DoorRunRunning(run));
  DoorRunTypeConsole(run, "Q");
  EXPECT_EQ(DoorRunWaitExit(run), 0);
}

INSTANTIATE_TEST_SUITE_P(Terminals, ConsoleE2e,
                         testing::Values(DoorOptions::Console::ControllingTty, DoorOptions::Console::ConsolePath),
                         [](const testing::TestParamInfo<DoorOptions::Console>& param) {
                           return param.param == DoorOptions::Console::ControllingTty ? "ControllingTty" : "ByPath";
                         });

}  // namespace
