// The sysop's hot keys seen from both chairs: chat, the digit filter, time credit, the
// information screen and a drop to a shell, all pressed while the door waits at the help
// display's page pause with a caller on the line.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include "harness/harness.h"

namespace {

namespace fs = std::filesystem;

const char kPause[] = "Continue,Stop,Non-stop ?";
const char kAltC[] = "\x1b" "c";
const char kAltF[] = "\x1b" "f";
const char kAltI[] = "\x1b" "i";
const char kAltD[] = "\x1b" "d";
const char kUp[] = "\x1b[A";
const char kDown[] = "\x1b[B";

std::string DemoFile(const std::string& name) {
  std::ifstream in(fs::path(TABRINEL_SOURCE_DIR) / "demo" / name, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string HelpText() {
  std::string text;
  for (int i = 10; i < 60; ++i) text += "help line " + std::to_string(i) + "\r\n";
  return text;
}

class HotKeysE2e : public testing::Test {
 protected:
  void TearDown() override { DoorRunStop(run); }

  // A caller on COM1, waiting at the first page pause of the help text.
  void StartAtPause(std::vector<std::pair<std::string, std::string>> env = {}, std::string ctl = "",
                    int rows = 25) {
    DoorOptions options;
    options.caller = DoorOptions::Caller::Fd;
    options.args = {"1", "2400", "30"};
    options.rows = rows;
    options.files = {{"DATABASE.HLP", HelpText()},
                     {"tabrinel.ctl", DemoFile("tabrinel.ctl") + "BBSTYPE EDIT\r\n" + ctl},
                     {"shell.sh", "#!/bin/sh\n"
                                  "echo ran > MARKER.TXT\n"
                                  "stty -a > STTY.TXT\n"
                                  "for f in /proc/$$/fd/*; do readlink \"$f\"; done > FDS.TXT\n"}};
    options.env = std::move(env);
    ASSERT_TRUE(DoorRunStart(run, options));
    ASSERT_TRUE(DoorRunWaitCaller(run, "Press SPACE to access the database.", 10000)) << DoorRunConsoleText(run);
    DoorRunTypeCaller(run, " ");
    ASSERT_TRUE(DoorRunWaitConsole(run, "Press the letter")) << DoorRunConsoleText(run);
    DoorRunTypeCaller(run, "H");
    ASSERT_TRUE(DoorRunWaitConsole(run, kPause)) << DoorRunConsoleText(run);
    ASSERT_TRUE(DoorRunWaitCaller(run, kPause)) << DoorRunCallerText(run);
  }

  // The minutes and seconds left at the end of the status line, in seconds.
  int SecondsLeftShown() {
    std::smatch m;
    std::string row = DoorRunConsoleRow(run, 25);
    if (!std::regex_search(row, m, std::regex("(\\d+):(\\d\\d)\\s*$"))) return -1;
    return std::stoi(m[1]) * 60 + std::stoi(m[2]);
  }

  DoorRun run;
};

TEST_F(HotKeysE2e, ChatBothWaysColoursEachTypistAndSendsColourOnlyOnChange) {
  StartAtPause();
  DoorRunTypeConsole(run, kAltC);
  ASSERT_TRUE(DoorRunWaitCaller(run, "Chat mode enabled. ESC exits.")) << DoorRunCallerText(run);
  ASSERT_TRUE(DoorRunWaitConsole(run, "Chat mode enabled. ESC exits."));
  DoorRunClearCallerBytes(run);
  DoorRunTypeConsole(run, "ab");
  ASSERT_TRUE(DoorRunWaitCallerBytes(run, "ab"));
  DoorRunTypeCaller(run, "cd");
  ASSERT_TRUE(DoorRunWaitConsole(run, "abcd")) << DoorRunConsoleText(run);
  DoorRunTypeCaller(run, "e");
  ASSERT_TRUE(DoorRunWaitConsole(run, "abcde"));
  DoorRunTypeConsole(run, "f");
  ASSERT_TRUE(DoorRunWaitCallerBytes(run, "f")) << DoorRunCallerText(run);
  ASSERT_TRUE(DoorRunWaitConsole(run, "abcdef")) << DoorRunConsoleText(run);
  // Yellow when the caller starts, light blue when the sysop takes over; nothing between.
  EXPECT_EQ(std::string(DoorRunCallerBytes(run)), "ab\x1b[1;33mcde\x1b[1;34mf");

  int column = 0, row = 0;
  DoorRunConsoleCursor(run, column, row);
  for (auto [cell, colour] : {std::pair{1, 9}, {3, 14}, {5, 14}, {6, 9}}) {
    CellInfo local = DoorRunConsoleCell(run, cell, row);
    EXPECT_EQ(PcColour(local.fg, local.bold), colour) << "console column " << cell;
  }
  int callerColumn = 0, callerRow = 0;
  DoorRunCallerCursor(run, callerColumn, callerRow);
  CellInfo remote = DoorRunCallerCell(run, 3, callerRow);
  EXPECT_EQ(PcColour(remote.fg, remote.bold), 14) << DoorRunCallerText(run);

  // ESC ends the chat; the pause it interrupted is still waiting for its answer.
  DoorRunTypeConsole(run, "\x1b");
  ASSERT_TRUE(DoorRunWaitConsoleQuiet(run, 300));
  DoorRunTypeCaller(run, "N");
  EXPECT_TRUE(DoorRunWaitCaller(run, "help line 59")) << DoorRunCallerText(run);
}

TEST_F(HotKeysE2e, FilterMasksDigitsOnTheConsoleOnly) {
  StartAtPause();
  DoorRunTypeConsole(run, kAltF);
  ASSERT_TRUE(DoorRunWaitConsoleRow(run, 25, "F-ON ")) << DoorRunConsoleText(run);
  DoorRunTypeCaller(run, "N");
  ASSERT_TRUE(DoorRunWaitCaller(run, "help line 59")) << DoorRunCallerText(run);
  ASSERT_TRUE(DoorRunWaitConsole(run, "help line **")) << DoorRunConsoleText(run);
  EXPECT_EQ(DoorRunConsoleText(run).find("help line 5"), std::string::npos);
}

TEST_F(HotKeysE2e, ArrowsChangeTheTimeOnTheStatusLine) {
  StartAtPause();
  ASSERT_TRUE(DoorRunWaitConsoleRow(run, 25, ":"));
  int before = SecondsLeftShown();
  ASSERT_GT(before, 0) << DoorRunConsoleRow(run, 25);
  DoorRunTypeConsole(run, std::string(kUp) + kUp + kUp + kDown);
  // Plus four minutes, less the few seconds the test itself takes.
  bool moved = false;
  for (int i = 0; i < 50 && !moved; ++i) {
    DoorRunWaitConsoleQuiet(run, 100, 500);
    int after = SecondsLeftShown();
    moved = after > before + 4 * 60 - 10 && after <= before + 4 * 60;
  }
  EXPECT_TRUE(moved) << "before " << before << "s, now: " << DoorRunConsoleRow(run, 25);
}

TEST_F(HotKeysE2e, InformationScreenShowsTheSessionAndWaitsForTheSysopOnly) {
  StartAtPause();
  DoorRunTypeConsole(run, kUp);
  DoorRunTypeConsole(run, kAltI);
  ASSERT_TRUE(DoorRunWaitConsole(run, "- - - Hit any key - - -")) << DoorRunConsoleText(run);
  EXPECT_TRUE(DoorRunWaitCaller(run, "Sysop using system, please stand-by...."));
  for (const char* line : {"- Current system information -", "    Baud rate: 2400", "        Local: FALSE",
                           "     Com Port: 1", "  Time-credit: 2", "  Node number: 1"}) {
    EXPECT_TRUE(DoorRunWaitConsole(run, line, 0)) << line << "\n" << DoorRunConsoleText(run);
  }
  // A caller's key waits on the line; only the sysop's key ends the screen.
  DoorRunTypeCaller(run, "N");
  EXPECT_FALSE(DoorRunWaitConsole(run, kPause, 300));
  EXPECT_TRUE(DoorRunWaitConsole(run, "- - - Hit any key - - -", 0)) << DoorRunConsoleText(run);
  DoorRunTypeConsole(run, "x");
  ASSERT_TRUE(DoorRunWaitCaller(run, "help line 59")) << DoorRunCallerText(run);
  EXPECT_FALSE(DoorRunWaitConsole(run, "Hit any key", 0)) << DoorRunConsoleText(run);
}

TEST_F(HotKeysE2e, InformationScreenInFiftyRowModeGivesBackEveryRow) {
  StartAtPause({}, "43LINE\r\n", 50);
  // A chat fills the rows below 25: its lines do not count towards a page.
  DoorRunTypeConsole(run, kAltC);
  ASSERT_TRUE(DoorRunWaitConsole(run, "Chat mode enabled. ESC exits."));
  std::string typed;
  for (int i = 1; i <= 40; ++i) typed += "c" + std::to_string(i) + "\r";
  DoorRunTypeCaller(run, typed);  // the chat takes 50 keys a second
  ASSERT_TRUE(DoorRunWaitConsole(run, "c40", 15000)) << DoorRunConsoleText(run);
  ASSERT_TRUE(DoorRunWaitConsoleQuiet(run, 300));
  std::vector<std::string> before;
  for (int row = 1; row <= 49; ++row) before.push_back(DoorRunConsoleRow(run, row));
  ASSERT_EQ(before[47].substr(0, 3), "c40") << DoorRunConsoleText(run);

  DoorRunTypeConsole(run, kAltI);
  ASSERT_TRUE(DoorRunWaitConsole(run, "- - - Hit any key - - -")) << DoorRunConsoleText(run);
  int hitRow = 1;
  while (hitRow < 49 && DoorRunConsoleRow(run, hitRow).find("Hit any key") == std::string::npos) ++hitRow;
  DoorRunTypeConsole(run, "x");
  ASSERT_TRUE(DoorRunWaitConsoleRowWithout(run, hitRow, "Hit any key")) << DoorRunConsoleText(run);
  ASSERT_TRUE(DoorRunWaitConsoleQuiet(run, 300));
  // The screen as it was saved: scrolled by the announcement's two lines.
  for (int row = 1; row <= 46; ++row) EXPECT_EQ(DoorRunConsoleRow(run, row), before[row + 1]) << row;
  EXPECT_EQ(DoorRunConsoleRow(run, 48).rfind("Sysop using system, please stand-by....", 0), 0u);
}

TEST_F(HotKeysE2e, DropToShellHandsOverTheTerminalAndKeepsTheCaller) {
  StartAtPause({{"COMSPEC", "./shell.sh"}});
  fs::permissions(fs::path(run.dir) / "shell.sh", fs::perms::owner_all);
  DoorRunTypeConsole(run, kAltD);
  ASSERT_TRUE(DoorRunWaitCaller(run, "Sysop dropping to Dos, please stand-by....")) << DoorRunCallerText(run);
  for (int i = 0; i < 50 && !DoorRunFileExists(run, "FDS.TXT"); ++i) DoorRunWaitConsoleQuiet(run, 100, 200);
  ASSERT_EQ(DoorRunReadFile(run, "MARKER.TXT"), "ran\n");
  // The shell had the terminal in its ordinary mode and nothing of the caller's line.
  std::string stty = DoorRunReadFile(run, "STTY.TXT");
  EXPECT_NE(stty.find(" icanon"), std::string::npos) << stty;
  EXPECT_NE(stty.find(" echo"), std::string::npos) << stty;
  std::string fds = DoorRunReadFile(run, "FDS.TXT");
  EXPECT_EQ(fds.find("socket:"), std::string::npos) << fds;
  EXPECT_NE(fds.find("/dev/pts/"), std::string::npos) << fds;
  // Back in the door: the screen as it was, the pause still waiting, the caller still there.
  ASSERT_TRUE(DoorRunWaitConsole(run, kPause)) << DoorRunConsoleText(run);
  DoorRunTypeCaller(run, "N");
  EXPECT_TRUE(DoorRunWaitCaller(run, "help line 59")) << DoorRunCallerText(run);
  EXPECT_TRUE(DoorRunWaitConsole(run, "help line 59")) << DoorRunConsoleText(run);
  EXPECT_TRUE(DoorRunRunning(run));
}

// The chat ends on the sysop's ESC while a further hot key (a shell) is already typed; the
// caller's first key after it was held back behind the next one ("ba" for "ab").
TEST_F(HotKeysE2e, KeysTypedAfterAChatArriveInOrder) {
  DoorOptions options;
  options.caller = DoorOptions::Caller::Fd;
  options.args = {"1", "2400", "30"};
  options.env = {{"COMSPEC", "/bin/true"}};
  options.files = {{"tabrinel.ctl", DemoFile("tabrinel.ctl") + "BBSTYPE EDIT\r\n"}};
  ASSERT_TRUE(DoorRunStart(run, options));
  ASSERT_TRUE(DoorRunWaitCaller(run, "Press SPACE to access the database.", 10000)) << DoorRunCallerText(run);
  DoorRunTypeCaller(run, " ");
  ASSERT_TRUE(DoorRunWaitCaller(run, "Press the letter")) << DoorRunCallerText(run);
  DoorRunTypeCaller(run, "S");
  ASSERT_TRUE(DoorRunWaitCaller(run, "Enter text string to search for:")) << DoorRunCallerText(run);
  DoorRunTypeConsole(run, kAltC);
  ASSERT_TRUE(DoorRunWaitCaller(run, "Chat mode enabled. ESC exits.")) << DoorRunCallerText(run);
  DoorRunTypeConsole(run, "\x1b");
  DoorRunTypeConsole(run, kAltD);
  ASSERT_TRUE(DoorRunWaitCaller(run, "Sysop dropping to Dos, please stand-by....")) << DoorRunCallerText(run);
  DoorRunTypeCaller(run, "a");
  ASSERT_TRUE(DoorRunWaitCallerTaken(run));
  DoorRunTypeCaller(run, "b");
  EXPECT_TRUE(DoorRunWaitCallerRow(run, 5, "ab")) << "the echo, under the chat and shell notices\n" << DoorRunCallerText(run);
}

}  // namespace
