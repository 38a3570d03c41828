// A door started as Linux BBSes start native doors with forkpty(): one pseudo-terminal is its
// standard input, output and error and its controlling terminal, and that terminal is the
// caller's. There is no sysop terminal, so nothing of the sysop's console may reach the
// caller and no key of the caller's may act as a sysop key.
#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>
#include <string>

#include "harness/harness.h"

namespace {

const char kTitlePrompt[] = "Press SPACE to access the database.";
const char kMenuPrompt[] = "Press the letter (A, D, C, S, L, or Q) to select the option:";
const char kShellMarker[] = "SHELL-RAN";

DoorOptions RemoteOnThePty() {
  DoorOptions options;
  options.caller = DoorOptions::Caller::Pty;
  options.args = {"1", "2400", "30"};
  options.files = {{"tabrinel.ctl", "BBSTYPE EDIT\r\nSTATUS ON\r\n"},
                   {"grab-shell", std::string("#!/bin/sh\ntouch ") + kShellMarker + "\n"}};
  options.env = {{"COMSPEC", "./grab-shell"}};
  return options;
}

// Texts only the sysop's console shows: the start-up facts, the status line, and what the
// hot keys announce.
void ExpectNoConsoleBytes(const std::string& caller) {
  for (const char* text : {"Com port information", "- Node 1", "Sysop dropping to Dos", "Sysop using system",
                           "Chat mode enabled", "\xE2\x96\x88"})
    EXPECT_EQ(caller.find(text), std::string::npos) << "the caller received: " << text;
}

class SinglePtyTest : public ::testing::Test {
 protected:
  void TearDown() override { DoorRunStop(run); }
  DoorRun run;
};

TEST_F(SinglePtyTest, CallerGetsOnlyTheDoorAndNoKeyOfTheCallersIsASysopKey) {
  ASSERT_TRUE(DoorRunStart(run, RemoteOnThePty()));
  std::filesystem::permissions(std::filesystem::path(run.dir) / "grab-shell", std::filesystem::perms::owner_all);
  ASSERT_TRUE(DoorRunWaitCallerRow(run, 23, kTitlePrompt, 10000)) << DoorRunCallerText(run);
  DoorRunTypeCaller(run, " ");
  ASSERT_TRUE(DoorRunWaitCallerRow(run, 16, kMenuPrompt)) << DoorRunCallerText(run);
  DoorRunTypeCaller(run, "A");
  ASSERT_TRUE(DoorRunWaitCaller(run, "Enter the record title:")) << DoorRunCallerText(run);
  // ALT-D, ALT-I, ALT-H, ALT-C, ALT-F, up arrow and F1 as an xterm sends them.
  for (const char* key : {"\x1b" "d", "\x1bi", "\x1bh", "\x1b" "c", "\x1b" "f", "\x1b[A", "\x1bOP"}) {
    DoorRunTypeCaller(run, key);
    ASSERT_TRUE(DoorRunWaitCallerQuiet(run, 100)) << DoorRunCallerText(run);
  }
  // The line editor still takes the caller's keys, and any shell would have ended by now.
  DoorRunTypeCaller(run, "xyz");
  ASSERT_TRUE(DoorRunWaitCaller(run, "xyz")) << DoorRunCallerText(run);
  EXPECT_FALSE(DoorRunFileExists(run, kShellMarker));
  ExpectNoConsoleBytes(DoorRunCallerBytes(run));
  EXPECT_TRUE(DoorRunRunning(run));
}

// The caller's charset after the setting names the same line: the console still keeps off it
// from the start, before the line is open.
TEST_F(SinglePtyTest, ACharsetAfterTheSettingStillKeepsTheConsoleOffTheCallersPty) {
  DoorOptions options = RemoteOnThePty();
  options.env.push_back({"TABRINEL_COM1", "stdio,cp437"});
  ASSERT_TRUE(DoorRunStart(run, options));
  std::filesystem::permissions(std::filesystem::path(run.dir) / "grab-shell", std::filesystem::perms::owner_all);
  ASSERT_TRUE(DoorRunWaitCallerRow(run, 23, kTitlePrompt, 10000)) << DoorRunCallerText(run);
  DoorRunTypeCaller(run, "\x1b" "d");  // ALT-D
  DoorRunTypeCaller(run, " ");
  ASSERT_TRUE(DoorRunWaitCallerRow(run, 16, kMenuPrompt)) << DoorRunCallerText(run);
  EXPECT_FALSE(DoorRunFileExists(run, kShellMarker));
  ExpectNoConsoleBytes(DoorRunCallerBytes(run));
}

TEST_F(SinglePtyTest, ConsolePathThatIsTheCallersLineIsRefused) {
  DoorOptions options = RemoteOnThePty();
  options.console = DoorOptions::Console::ConsolePath;  // TABRINEL_CONSOLE names the caller's pty
  ASSERT_TRUE(DoorRunStart(run, options));
  ASSERT_TRUE(DoorRunWaitCallerRow(run, 23, kTitlePrompt, 10000)) << DoorRunCallerText(run);
  EXPECT_NE(DoorRunStderr(run).find("is the caller's line"), std::string::npos) << DoorRunStderr(run);
  ExpectNoConsoleBytes(DoorRunCallerBytes(run));
}

// A DORINFO (as ENiGMA writes it, the speed bare) whose COM0 makes the session local. With
// TABRINEL_COM1=stdio the console keeps off the pty and the door runs unseen; without it the
// console is the pty itself.
DoorOptions LocalOnThePty(bool lineOnStdio) {
  DoorOptions options;
  options.caller = DoorOptions::Caller::Pty;
  options.args = {"1"};
  options.files = {{"tabrinel.ctl", "BBSTYPE QUICK\r\nSTATUS ON\r\n"},
                   {"DORINFO1.DEF", "BOARD\r\nSYS\r\nOP\r\nCOM0\r\n57600\r\n0\r\nJOHN\r\nSMITH\r\nCITY\r\n1\r\n"
                                    "100\r\n30\r\n"}};
  if (!lineOnStdio) options.env = {{"TABRINEL_COM1", ""}};
  return options;
}

TEST_F(SinglePtyTest, LocalSessionEndsWithinASecondOfTheHangUp) {
  for (bool lineOnStdio : {true, false}) {
    for (bool bySignal : {true, false}) {
      SCOPED_TRACE(std::string(lineOnStdio ? "TABRINEL_COM1=stdio" : "no line setting") +
                   (bySignal ? ", SIGHUP" : ", pty closed"));
      ASSERT_TRUE(DoorRunStart(run, LocalOnThePty(lineOnStdio)));
      if (lineOnStdio) {
        ASSERT_TRUE(DoorRunWaitAsleep(run));
        EXPECT_TRUE(DoorRunCallerBytes(run).empty()) << DoorRunCallerText(run);
      } else {
        ASSERT_TRUE(DoorRunWaitCallerRow(run, 23, kTitlePrompt, 10000)) << DoorRunCallerText(run);
      }
      if (bySignal)
        ASSERT_EQ(kill(run.pid, SIGHUP), 0);
      else
        DoorRunHangUpCaller(run);
      EXPECT_EQ(DoorRunWaitExit(run, 1000), 0);
      DoorRunStop(run);
      run = DoorRun{};
    }
  }
}

}  // namespace
