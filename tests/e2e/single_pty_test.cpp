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

// The caller on the pty reaches the menu and the title prompt, presses every sysop hot key
// there, and is still typing a title: no shell ran, nothing of the console came.
void ExpectOnlyTheDoorAndNoSysopKey(DoorRun& run) {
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

TEST_F(SinglePtyTest, CallerGetsOnlyTheDoorAndNoKeyOfTheCallersIsASysopKey) {
  ASSERT_TRUE(DoorRunStart(run, RemoteOnThePty()));
  ExpectOnlyTheDoorAndNoSysopKey(run);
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

// A drop file that says local, on the pty a board started the door on: a DORINFO with COM0
// and ENiGMA's bare speed, and the DOOR32.SYS WWIV writes on Linux for every caller (comm
// type 0, its own handle). Whoever is on that pty is the board's caller, with or without
// TABRINEL_COM1=stdio: the door serves them as a caller on standard I/O.
struct LocalDropFile {
  const char* label;
  const char* name;
  const char* contents;
};
const LocalDropFile kLocalDropFiles[] = {
    {"DORINFO COM0", "DORINFO1.DEF", "BOARD\r\nSYS\r\nOP\r\nCOM0\r\n57600\r\n0\r\nJOHN\r\nSMITH\r\nCITY\r\n1\r\n100\r\n30\r\n"},
    {"DOOR32.SYS comm type 0", "door32.sys", "0\n5\n38400\nWWIV 5.7\n7\nJohn Smith\nJohnny\n50\n30\n1\n1\n"},
};

DoorOptions LocalOnThePty(const LocalDropFile& drop, bool lineOnStdio) {
  DoorOptions options = RemoteOnThePty();
  options.args = {"-D", drop.name};
  options.files[0] = {"tabrinel.ctl", "STATUS ON\r\n"};
  options.files.push_back({drop.name, drop.contents});
  options.callerSetting = lineOnStdio;
  return options;
}

TEST_F(SinglePtyTest, ALocalDropFileOnTheLaunchersPtyServesThePtyAsTheCaller) {
  for (const LocalDropFile& drop : kLocalDropFiles) {
    for (bool lineOnStdio : {true, false}) {
      SCOPED_TRACE(std::string(drop.label) + (lineOnStdio ? ", TABRINEL_COM1=stdio" : ", no line setting"));
      ASSERT_TRUE(DoorRunStart(run, LocalOnThePty(drop, lineOnStdio)));
      ExpectOnlyTheDoorAndNoSysopKey(run);
      if (HasFatalFailure()) return;
      DoorRunStop(run);
      run = DoorRun{};
    }
  }
}

// A drop file the door cannot run from, on a board's pty: the door ends at once with code 0,
// the sysop learns why from the log, and the caller's pty gets none of it.
TEST_F(SinglePtyTest, AnUnusableDropFileEndsAtOnceAndOnlyTheLogSaysWhy) {
  const LocalDropFile cases[] = {
      {"DOOR32.SYS time", "door32.sys", "2\n-1\n38400\nBBS\n7\nJohn Smith\nJohnny\n50\nabc\n1\n1\n"},
      {"a name no reader knows", "FOO.TXT", "x\n"},
  };
  for (const LocalDropFile& drop : cases) {
    SCOPED_TRACE(drop.label);
    DoorOptions options = LocalOnThePty(drop, false);
    options.files[0] = {"tabrinel.ctl", "LOGFILE door.log\r\n"};
    ASSERT_TRUE(DoorRunStart(run, options));
    EXPECT_EQ(DoorRunWaitExit(run, 2000), 0);
    const std::string log = DoorRunReadFile(run, "door.log");
    const std::string why = drop.name == std::string("FOO.TXT") ? "-D FOO.TXT: not a drop file name the door knows"
                                                              : "door32.sys line 9: \"abc\" is not a number of minutes";
    EXPECT_NE(log.find("start-up: " + why), std::string::npos) << log;
    const std::string caller = DoorRunCallerBytes(run);
    for (const char* text : {"is not a", "not a drop file", "Time limit exceeded", kTitlePrompt})
      EXPECT_EQ(caller.find(text), std::string::npos) << "the caller received: " << text;
    DoorRunStop(run);
    run = DoorRun{};
  }
}

TEST_F(SinglePtyTest, ASessionOnTheLaunchersPtyEndsWithinASecondOfTheHangUp) {
  for (const LocalDropFile& drop : kLocalDropFiles) {
    for (bool bySignal : {true, false}) {
      SCOPED_TRACE(std::string(drop.label) + (bySignal ? ", SIGHUP" : ", pty closed"));
      ASSERT_TRUE(DoorRunStart(run, LocalOnThePty(drop, false)));
      ASSERT_TRUE(DoorRunWaitCallerRow(run, 23, kTitlePrompt, 10000)) << DoorRunCallerText(run);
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
