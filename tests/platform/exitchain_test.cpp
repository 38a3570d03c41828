/*
 * Checks the ways the program can end: ProgramExit, IoErrorExit and SIGTERM. The exit procedures
 * write a word each to stderr, so the order in which the chain ran can be matched as text. Every
 * case ends its process and therefore runs in a child: a death test for the chain, a plain fork
 * for the signals, where the parent keeps a pseudo-terminal open to compare its settings before
 * and after.
 */
#include "platform/os/os.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/console/console.h"

namespace {

void Say(const char* text) { std::fputs(text, stderr); }
void First() { Say("first;"); }
void Second() { Say("second;"); }
void Third() { Say("third;"); }
// Installed between First and Third, this ends the program again from inside the chain. Its code 7
// replaces the original 0, and the chain goes on to First instead of starting over with Third.
void SecondEndingAgain() {
  Say("second;");
  ProgramExit(7);
}

TEST(ExitChain, ProceduresRunInReverseOrderOfInstallation) {
  EXPECT_EXIT(
      {
        ExitChainInstall(First);
        ExitChainInstall(Second);
        ExitChainInstall(Third);
        ProgramExit(3);
      },
      testing::ExitedWithCode(3), "^third;second;first;$");
}

TEST(ExitChain, ProgramExitInsideAProcedureFinishesTheChainOnce) {
  EXPECT_EXIT(
      {
        ExitChainInstall(First);
        ExitChainInstall(SecondEndingAgain);
        ExitChainInstall(Third);
        ProgramExit(0);
      },
      testing::ExitedWithCode(7), "^third;second;first;$");
}

TEST(ExitChain, IoErrorRunsTheChainThenReportsTheNumber) {
  // The first report includes "first;" to pin that the chain runs before the message is written;
  // the others match the message alone.
  struct {
    int number;
    const char* report;
  } cases[] = {{2, "first;\r?\n?Runtime error 2: File not found\\."},
               {100, "Runtime error 100: Disk read error\\."},
               {101, "Runtime error 101: Disk write error\\."},
               {106, "Runtime error 106: Invalid numeric format\\."},
               {5, "Runtime error 5: File access denied\\."}};
  for (const auto& c : cases) {
    EXPECT_EXIT(
        {
          ExitChainInstall(First);
          IoErrorExit(c.number);
        },
        testing::ExitedWithCode(c.number), c.report);
  }
}

// The terminal's mode must come back whichever way a terminating signal ends the door.
class ExitOnSignal : public testing::TestWithParam<int> {};

TEST_P(ExitOnSignal, RestoresTheTerminalAndEndsWithCodeOne) {
  // O_NOCTTY, here and on the slave, keeps the pseudo-terminal from becoming the test's
  // controlling terminal.
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  std::string slaveName = ptsname(master);
  int slave = open(slaveName.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(slave, 0);
  struct termios before;
  ASSERT_EQ(tcgetattr(slave, &before), 0);
  int signalsToSend = GetParam();

  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    setenv("TABRINEL_CONSOLE", slaveName.c_str(), 1);
    ExitChainInstallSignalHandlers();
    if (!ConsoleOpen()) _exit(90);
    struct termios raw;
    tcgetattr(slave, &raw);
    // Codes 90 to 92 name the stage that failed and cannot be confused with the expected 1.
    if (raw.c_lflag & (ICANON | ECHO | ISIG)) _exit(91);
    ExitChainInstall(First);
    // raise returns only after the handler has, so a second signal arrives when the first has been
    // handled. With a single one the loop finishes and the wait below must end the program.
    for (int i = 0; i < signalsToSend; ++i) raise(SIGTERM);
    WaitForEvent(5000);
    _exit(92);  // the wait should have ended the program
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  struct termios after;
  ASSERT_EQ(tcgetattr(slave, &after), 0);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_oflag, before.c_oflag);
  close(slave);
  close(master);
}

// One signal ends the program at its next wait; a second one ends it inside the handler.
INSTANTIATE_TEST_SUITE_P(OnceOrTwice, ExitOnSignal, testing::Values(1, 2));

}  // namespace
