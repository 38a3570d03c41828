// The title screen, the main menu, the status line over them and the ways out, seen from the
// sysop's chair, in a local session unless a test says otherwise.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "harness/harness.h"
#include "local_session.h"

namespace {

using TitleMenuE2e = LocalSessionTest;

TEST_F(TitleMenuE2e, TitleScreenShowsBannerProductTitleAndIntroLines) {
  StartLocal();
  ReachTitle();
  const std::string banner = "█║╗╝╚╔═ ";
  std::string bannerRows;
  for (int row = 2; row <= 7; ++row) {
    std::string text = DoorRunConsoleRow(run, row);
    bannerRows += text;
    EXPECT_NE(text.find_first_not_of(' '), std::string::npos) << "row " << row << "\n" << DoorRunConsoleText(run);
    // Nothing but blocks, double lines and blanks: decode the row's UTF-8 glyph by glyph.
    for (size_t i = 0; i < text.size();) {
      size_t length = (text[i] & 0x80) == 0 ? 1 : 3;
      EXPECT_NE(banner.find(text.substr(i, length)), std::string::npos) << "row " << row << ": " << text;
      i += length;
    }
  }
  EXPECT_NE(bannerRows.find("█"), std::string::npos);
  EXPECT_NE(bannerRows.find("═"), std::string::npos);
  EXPECT_EQ(DoorRunConsoleRow(run, 1), std::string(80, ' '));
  EXPECT_EQ(DoorRunConsoleRow(run, 8), std::string(80, ' '));

  std::vector<std::string> config = DemoConfigLines();
  ASSERT_GE(config.size(), 10u);
  struct Line {
    int row;
    std::string text;
    int pcColour;
  };
  const Line lines[] = {
      {9, "TABRINEL v1.0", 7},  {16, config[4], 15}, {17, config[5], 15}, {18, config[6], 15},
      {19, config[7], 15},      {20, config[8], 15}, {21, config[9], 15}, {23, kTitlePrompt, 1},
  };
  for (const Line& line : lines) {
    std::string row = DoorRunConsoleRow(run, line.row);
    int column = CentredColumn(line.text.size());
    EXPECT_EQ(At(row, column, line.text.size()), line.text) << "row " << line.row << ": " << row;
    EXPECT_EQ(row.find_first_not_of(' '), line.text.empty() ? std::string::npos : size_t(column - 1))
        << "row " << line.row << ": " << row;
    if (!line.text.empty()) {
      EXPECT_EQ(CellPc(column, line.row), line.pcColour) << "row " << line.row;
    }
  }
  int firstBlock = int(DoorRunConsoleRow(run, 2).find_first_not_of(' '));
  EXPECT_EQ(CellPc(1 + firstBlock, 2), 5);  // magenta, the banner's colour
}

TEST_F(TitleMenuE2e, OnlyTheSpaceBarLeavesTheTitleScreen) {
  StartLocal();
  ReachTitle();
  for (const char* key : {"\r", "x", "Q", "\x1b[A"}) {
    DoorRunTypeConsole(run, key);
    EXPECT_FALSE(DoorRunWaitConsoleRow(run, 16, kMenuPrompt, 400)) << "after " << key;
  }
  EXPECT_TRUE(DoorRunWaitConsoleRow(run, 23, kTitlePrompt, 0)) << DoorRunConsoleText(run);
  EXPECT_TRUE(DoorRunRunning(run));
  DoorRunTypeConsole(run, " ");
  EXPECT_TRUE(DoorRunWaitConsoleRow(run, 16, kMenuPrompt)) << DoorRunConsoleText(run);
}

TEST_F(TitleMenuE2e, MainMenuIsLaidOutCentredWithTheCursorAfterThePrompt) {
  StartLocal();
  ReachMenu();
  const std::string title = DemoConfigLines()[4];
  const std::string heading = title + " Main Menu";
  struct Line {
    int row;
    std::string text;
    int pcColour;
  };
  const Line lines[] = {
      {2, "TABRINEL v1.0", 2},
      {4, heading, 15},
      {5, std::string(heading.size(), '-'), 2},
      {7, "A.....Add a record.        ", 7},
      {8, "D.....Delete a record.     ", 7},
      {9, "C.....Change a record.     ", 7},
      {10, "S.....Search the Database. ", 7},
      {11, "L.....List/Display records.", 7},
      {12, "H.....Help.                ", 7},
      {13, "Q.....Quit.                ", 7},
      {16, kMenuPrompt, 7},
  };
  for (const Line& line : lines) {
    std::string row = DoorRunConsoleRow(run, line.row);
    int column = CentredColumn(line.text.size());
    EXPECT_EQ(At(row, column, line.text.size()), line.text) << "row " << line.row << ": " << row;
    EXPECT_EQ(row.find_first_not_of(' '), size_t(column - 1)) << "row " << line.row << ": " << row;
    EXPECT_EQ(CellPc(column, line.row), line.pcColour) << "row " << line.row;
  }
  for (int row : {1, 3, 6, 14, 15, 17, 18, 19, 20, 21, 22, 23, 24}) {
    EXPECT_EQ(DoorRunConsoleRow(run, row), std::string(80, ' ')) << "row " << row;
  }
  int column = 0, row = 0;
  DoorRunConsoleCursor(run, column, row);
  EXPECT_EQ(row, 16);
  EXPECT_EQ(column, CentredColumn(sizeof kMenuPrompt - 1) + int(sizeof kMenuPrompt - 1));
}

TEST_F(TitleMenuE2e, QuitEndsWithZeroAndGivesTheTerminalBack) {
  StartLocal();
  ReachMenu();
  DoorRunTypeConsole(run, "Q");
  EXPECT_EQ(DoorRunWaitExit(run), 0) << DoorRunConsoleText(run);
  EXPECT_TRUE(DoorRunConsoleCanonical(run));
  EXPECT_TRUE(DoorRunConsoleTermiosRestored(run));
  EXPECT_TRUE(DoorRunConsoleCursorVisible(run));
}

// A console named by TABRINEL_CONSOLE, with standard input and output elsewhere, is the
// sysop's screen and keyboard just the same, and is given back the same way.
TEST_F(TitleMenuE2e, ConsoleNamedByPathServesAsTheSysopsTerminal) {
  DoorOptions options;
  options.args = {"/S"};
  options.console = DoorOptions::Console::ConsolePath;
  Start(options);
  ReachMenu();
  DoorRunTypeConsole(run, "Q");
  EXPECT_EQ(DoorRunWaitExit(run), 0) << DoorRunStderr(run);
  EXPECT_TRUE(DoorRunConsoleTermiosRestored(run));
}

TEST_F(TitleMenuE2e, LowerCaseLettersWorkAndQuitInsideHelpDoesNotEndTheSession) {
  DoorOptions options;
  options.args = {"/S"};
  options.files = {{"DATABASE.HLP", "A short help text.\r\n"}};
  Start(options);
  ReachMenu();
  DoorRunTypeConsole(run, "h");
  ASSERT_TRUE(DoorRunWaitConsole(run, "A short help text.")) << DoorRunConsoleText(run);
  EXPECT_FALSE(DoorRunWaitConsoleRow(run, 16, kMenuPrompt, 0));
  DoorRunTypeConsole(run, "q");  // leaves the help, nothing more
  ASSERT_TRUE(DoorRunWaitConsoleRow(run, 16, kMenuPrompt)) << DoorRunConsoleText(run);
  EXPECT_FALSE(DoorRunWaitConsole(run, "A short help text.", 0));
  EXPECT_TRUE(DoorRunRunning(run));
  DoorRunTypeConsole(run, "q");
  EXPECT_EQ(DoorRunWaitExit(run), 0) << DoorRunConsoleText(run);
}

// Keys the menu does not know change nothing and repaint nothing: the caller, who would get
// a form feed for every repaint, sees no new byte. A local session never reads the line.
TEST_F(TitleMenuE2e, UnknownKeysDoNothingAndALocalSessionIgnoresTheLine) {
  DoorOptions options;
  options.caller = DoorOptions::Caller::Fd;
  options.args = {"1", "2400", "30"};
  options.files = {{"tabrinel.ctl", DemoFile("tabrinel.ctl") + "BBSTYPE EDIT\r\n"}};
  Start(options);
  ASSERT_TRUE(DoorRunWaitCaller(run, kTitlePrompt)) << DoorRunCallerText(run);
  DoorRunTypeCaller(run, " ");
  ASSERT_TRUE(DoorRunWaitCallerRow(run, 16, kMenuPrompt)) << DoorRunCallerText(run);
  ASSERT_TRUE(DoorRunWaitCallerQuiet(run, 300));
  DoorRunClearCallerBytes(run);
  // x, a DoorWay up-arrow (0 and its scan code), Enter, a digit.
  DoorRunTypeCaller(run, std::string("x\0\x48\r1", 5));
  ASSERT_TRUE(DoorRunWaitCallerTaken(run)) << "the keys never reached the door";
  EXPECT_FALSE(DoorRunWaitCallerBytes(run, "\x0c", 800)) << DoorRunCallerText(run);
  EXPECT_TRUE(DoorRunRunning(run));
  DoorRunTypeCaller(run, "q");
  EXPECT_EQ(DoorRunWaitExit(run), 0);
  DoorRunStop(run);

  DoorOptions local;
  local.caller = DoorOptions::Caller::Fd;
  local.args = {"/S"};
  Start(local);
  ReachTitle();
  DoorRunTypeCaller(run, " ");
  EXPECT_FALSE(DoorRunWaitConsoleRow(run, 16, kMenuPrompt, 500));
  EXPECT_TRUE(DoorRunWaitConsoleRow(run, 23, kTitlePrompt, 0)) << DoorRunConsoleText(run);
  DoorRunTypeConsole(run, " ");
  ASSERT_TRUE(DoorRunWaitConsoleRow(run, 16, kMenuPrompt)) << DoorRunConsoleText(run);
  DoorRunTypeCaller(run, "Q");
  EXPECT_EQ(DoorRunWaitExit(run, 500), -1) << "a key from the line ended a local session";
}

// A title of 79 or 80 characters starts in column 1; the status line keeps the first 60.
TEST_F(TitleMenuE2e, LongTitlesStartInColumnOneAndTheStatusLineKeepsSixty) {
  for (size_t length : {79u, 80u}) {
    SCOPED_TRACE(length);
    std::string title;
    while (title.size() < length) title += char('A' + title.size() % 26);
    std::vector<std::string> config = DemoConfigLines();
    config[4] = title;
    std::string text;
    for (const std::string& line : config) text += line + "\r\n";
    DoorOptions options;
    options.args = {"/S"};
    options.files = {{"TABRINEL.CFG", text}};
    Start(options);
    ReachTitle();
    EXPECT_EQ(DoorRunConsoleRow(run, 16).substr(0, length), title);
    // 69 characters from column 6; the filter field and the clock then cover its end.
    const std::string status = title.substr(0, 60) + " - Node 1";
    const std::string visible = status.substr(0, 64 - 6);
    ASSERT_TRUE(DoorRunWaitConsoleRow(run, 25, visible)) << DoorRunConsoleText(run);
    EXPECT_EQ(At(DoorRunConsoleRow(run, 25), 40 - int(status.size()) / 2, visible.size()), visible);
    DoorRunStop(run);
  }
}

TEST_F(TitleMenuE2e, StatusLineShowsCallerTitleAndACountdown) {
  StartLocal();
  ReachMenu();
  const std::string titleText = DemoConfigLines()[4] + " - Node 1";
  ASSERT_TRUE(DoorRunWaitConsoleRow(run, 25, titleText)) << DoorRunConsoleText(run);
  std::string row = DoorRunConsoleRow(run, 25);
  EXPECT_EQ(At(row, 1, 12), "ORLAN VESKE ") << row;  // the sysop fast logon's default names
  EXPECT_EQ(At(row, 40 - int(titleText.size()) / 2, titleText.size()), titleText) << row;
  EXPECT_EQ(At(row, 64, 5), "F-OFF") << row;  // the demo configuration allows the filter
  CellInfo cell = DoorRunConsoleCell(run, 1, 25);
  EXPECT_EQ(PcColour(cell.fg, cell.bold), 0);
  EXPECT_EQ(PcColour(cell.bg), 7);

  // A local session has 120 minutes: the first minute shows 119 and seconds from 60 down.
  const std::regex time("^(\\d+):(\\d+)   $");
  std::smatch first;
  std::string firstText = row.substr(69, 9);
  firstText.erase(firstText.find_last_not_of(' ') + 1);
  firstText += "   ";
  ASSERT_TRUE(std::regex_match(firstText, first, time)) << row;
  EXPECT_EQ(first[1], "119");
  int seconds = std::stoi(first[2]);
  EXPECT_GE(seconds, 1);
  EXPECT_LE(seconds, 60);

  ASSERT_TRUE(DoorRunWaitConsoleRowChange(run, 25, row, 3000)) << "the status line was never redrawn: " << row;
  std::string later = DoorRunConsoleRow(run, 25);
  std::string laterText = later.substr(69, 9);
  laterText.erase(laterText.find_last_not_of(' ') + 1);
  laterText += "   ";
  std::smatch second;
  ASSERT_TRUE(std::regex_match(laterText, second, time)) << later;
  EXPECT_NE(second[2], first[2]) << "the clock did not move: " << later;
  EXPECT_EQ(At(later, 1, 12), "ORLAN VESKE ");
}

// Waiting for a key must sleep in the kernel, not spin: two idle seconds in the menu (three
// ticks of the status line's clock) cost next to no processor time.
TEST_F(TitleMenuE2e, IdleMenuUsesNoProcessorTime) {
  StartLocal();
  ReachMenu();
  double before = DoorRunCpuSeconds(run);
  for (int tick = 0; tick < 3; ++tick) {
    const std::string status = DoorRunConsoleRow(run, 25);
    ASSERT_TRUE(DoorRunWaitConsoleRowChange(run, 25, status, 3000)) << "the clock stopped: " << status;
  }
  double used = DoorRunCpuSeconds(run) - before;
  EXPECT_LT(used, 0.1) << "seconds of CPU in two idle seconds";
  EXPECT_TRUE(DoorRunRunning(run));
}

// The status line follows tabrinel.ctl: its colours, the filter field only when the filter
// is allowed, and nothing at all with STATUS OFF.
TEST_F(TitleMenuE2e, StatusLineFollowsTheConfiguration) {
  struct Case {
    const char* what;
    std::string control;
    bool shown;
    std::string column64;
    int fg, bg;
  };
  const Case cases[] = {
      {"no filter allowed", "BBSNAME Demo\r\n", true, "     ", 0, 7},
      {"own colours", "FILTERALLOW\r\nSTARFORE 14\r\nSTATBACK 1\r\n", true, "F-OFF", 14, 1},
      {"status off", "STATUS OFF\r\n", false, "", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DoorOptions options;
    options.args = {"/S"};
    options.files = {{"tabrinel.ctl", c.control}};
    Start(options);
    ReachMenu();
    if (!c.shown) {
      ASSERT_TRUE(DoorRunWaitConsoleQuiet(run, 1500));
      EXPECT_EQ(DoorRunConsoleRow(run, 25), std::string(80, ' '));
      DoorRunStop(run);
      continue;
    }
    ASSERT_TRUE(DoorRunWaitConsoleRow(run, 25, "Node 1")) << DoorRunConsoleText(run);
    std::string row = DoorRunConsoleRow(run, 25);
    EXPECT_EQ(At(row, 64, 5), c.column64) << row;
    EXPECT_TRUE(std::regex_search(row.substr(69), std::regex("^119:[0-9]+ "))) << row;
    for (int column : {1, 70}) {
      CellInfo cell = DoorRunConsoleCell(run, column, 25);
      EXPECT_EQ(PcColour(cell.fg, cell.bold), c.fg) << "column " << column;
      EXPECT_EQ(PcColour(cell.bg), c.bg) << "column " << column;
    }
    DoorRunStop(run);
  }
}

// A remote session gets the minutes the BBS gave: 30 shows 29 and the seconds at first; none
// left ends the session with the message on both screens, before the caller can do anything.
TEST_F(TitleMenuE2e, RemoteTimeIsCountedFromTheGivenMinutes) {
  auto remote = [&](const std::string& minutes) {
    DoorOptions options;
    options.caller = DoorOptions::Caller::Fd;
    options.args = {"1", "2400", minutes};
    options.files = {{"tabrinel.ctl", DemoFile("tabrinel.ctl") + "BBSTYPE EDIT\r\n"}};
    Start(options);
  };
  remote("30");
  ASSERT_TRUE(DoorRunWaitCaller(run, kTitlePrompt)) << DoorRunCallerText(run);
  ASSERT_TRUE(DoorRunWaitConsoleRow(run, 25, "Node 1")) << DoorRunConsoleText(run);
  std::string row = DoorRunConsoleRow(run, 25);
  EXPECT_TRUE(std::regex_search(row.substr(69), std::regex("^29:(60|59|58) "))) << row;
  DoorRunStop(run);

  // The message goes where the cursor stands, so on both screens it may wrap: look for it
  // in the caller's bytes and across the console's row ends.
  remote("0");
  const std::string limit = "(*** Time limit exceeded ***)";
  EXPECT_TRUE(DoorRunWaitCallerBytes(run, limit + "\r\n\r\n")) << DoorRunCallerText(run);
  EXPECT_EQ(DoorRunWaitExit(run), 0);
  bool shown = false;
  for (std::string screen : DoorRunConsoleHistory(run)) {
    std::erase(screen, '\n');
    shown = shown || screen.find(limit) != std::string::npos;
  }
  EXPECT_TRUE(shown) << DoorRunConsoleText(run);
  EXPECT_FALSE(DoorRunWaitCallerSeen(run, kMenuPrompt, 0));
}

// With no console there is no local keyboard: a caller on the line answers the title screen,
// and the door runs to its end without ever touching the terminal.
TEST_F(TitleMenuE2e, WithoutAConsoleTheCallerDrivesTheDoorToItsEnd) {
  DoorOptions options = Without("DATABASE.LAY");
  options.console = DoorOptions::Console::None;
  options.caller = DoorOptions::Caller::Fd;
  options.args = {"1", "2400", "30"};
  for (auto& [name, bytes] : options.files) {
    if (name == "tabrinel.ctl") bytes += "BBSTYPE EDIT\r\n";
  }
  Start(options);
  ASSERT_TRUE(DoorRunWaitCaller(run, kTitlePrompt, 10000)) << DoorRunCallerText(run) << DoorRunStderr(run);
  EXPECT_NE(DoorRunCallerRow(run, 16).find(DemoConfigLines()[4]), std::string::npos) << DoorRunCallerText(run);
  EXPECT_EQ(DoorRunCallerRow(run, 25).find("Node 1"), std::string::npos) << "the status line is the sysop's";
  DoorRunTypeCaller(run, " ");
  const std::string message = "Error 100:  Layout file does not exist.";
  EXPECT_TRUE(DoorRunWaitCallerRow(run, 20, message)) << DoorRunCallerText(run);
  EXPECT_EQ(DoorRunWaitExit(run), 0) << DoorRunStderr(run);
  EXPECT_EQ(DoorRunConsoleBytes(run), "");
  EXPECT_TRUE(DoorRunConsoleTermiosRestored(run));
}

}  // namespace
