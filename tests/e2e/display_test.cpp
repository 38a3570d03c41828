// The help text through the text-file display, seen on the sysop's console and the caller's
// terminal: page pauses and their answers, the abort key, a missing file, ANSI passed through.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "harness/harness.h"

namespace {

namespace fs = std::filesystem;

const char kMenuPrompt[] = "Press the letter (A, D, C, S, L, or Q) to select the option:";
const char kPromptText[] = "Continue,Stop,Non-stop ? ";
const char kPause[] = "Continue,Stop,Non-stop ?";  // as a screen shows it

std::string Line(int n) {
  char text[32];
  std::snprintf(text, sizeof text, "help line %02d", n);
  return text;
}

std::string HelpText(int lines) {
  std::string text;
  for (int i = 1; i <= lines; ++i) text += Line(i) + "\r\n";
  return text;
}

std::string DemoFile(const std::string& name) {
  std::ifstream in(fs::path(TABRINEL_SOURCE_DIR) / "demo" / name, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class DisplayE2eTest : public testing::Test {
 protected:
  void TearDown() override { DoorRunStop(run); }

  void StartLocal(const std::string& help) {
    DoorOptions options;
    options.args = {"/S"};
    options.files = {{"DATABASE.HLP", help}};
    ASSERT_TRUE(DoorRunStart(run, options));
    ReachMenu(false);
  }

  void StartWithCaller(const std::string& help) {
    DoorOptions options;
    options.caller = DoorOptions::Caller::Fd;
    options.args = {"1", "2400", "30"};
    options.files = {{"DATABASE.HLP", help}, {"tabrinel.ctl", DemoFile("tabrinel.ctl") + "BBSTYPE EDIT\r\n"}};
    ASSERT_TRUE(DoorRunStart(run, options));
    ReachMenu(true);
  }

  void ReachMenu(bool caller) {
    auto wait = caller ? DoorRunWaitCaller : DoorRunWaitConsole;
    ASSERT_TRUE(wait(run, "Press SPACE to access the database.", 10000)) << DoorRunConsoleText(run);
    if (caller)
      DoorRunTypeCaller(run, " ");
    else
      DoorRunTypeConsole(run, " ");
    ASSERT_TRUE(DoorRunWaitConsoleRow(run, 16, kMenuPrompt)) << DoorRunConsoleText(run);
  }

  bool Shows(const std::string& text) { return DoorRunWaitConsole(run, text, 0); }

  DoorRun run;
};

TEST_F(DisplayE2eTest, PausesAfterTwentyThreeLinesAndNonStopShowsTheRest) {
  StartLocal(HelpText(60));
  DoorRunTypeConsole(run, "H");
  ASSERT_TRUE(DoorRunWaitConsole(run, kPause)) << DoorRunConsoleText(run);
  EXPECT_TRUE(Shows(Line(23)));
  EXPECT_FALSE(Shows(Line(24)));
  DoorRunTypeConsole(run, "N");
  // No further pause: the last line arrives without another key.
  ASSERT_TRUE(DoorRunWaitConsole(run, Line(60))) << DoorRunConsoleText(run);
  EXPECT_FALSE(Shows(kPause));
  // The help is still on screen until a key brings the menu back.
  EXPECT_FALSE(DoorRunWaitConsoleRow(run, 16, kMenuPrompt, 300));
  EXPECT_TRUE(Shows(Line(60))) << DoorRunConsoleText(run);
  DoorRunTypeConsole(run, "x");
  EXPECT_TRUE(DoorRunWaitConsoleRow(run, 16, kMenuPrompt)) << DoorRunConsoleText(run);
}

TEST_F(DisplayE2eTest, AnyOtherKeyShowsTheNextPageAndPausesAgain) {
  StartLocal(HelpText(60));
  DoorRunTypeConsole(run, "H");
  ASSERT_TRUE(DoorRunWaitConsole(run, kPause)) << DoorRunConsoleText(run);
  DoorRunTypeConsole(run, " ");
  ASSERT_TRUE(DoorRunWaitConsole(run, Line(46))) << DoorRunConsoleText(run);
  ASSERT_TRUE(DoorRunWaitConsole(run, kPause)) << DoorRunConsoleText(run);
  EXPECT_FALSE(Shows(Line(47)));
}

TEST_F(DisplayE2eTest, StopAtAPauseEndsTheDisplayAndErasesThePrompt) {
  StartLocal(HelpText(60));
  DoorRunTypeConsole(run, "H");
  ASSERT_TRUE(DoorRunWaitConsole(run, kPause)) << DoorRunConsoleText(run);
  int column = 0, promptRow = 0;
  DoorRunConsoleCursor(run, column, promptRow);
  DoorRunTypeConsole(run, "s");
  ASSERT_TRUE(DoorRunWaitConsoleQuiet(run, 300));
  EXPECT_FALSE(Shows(kPause)) << DoorRunConsoleText(run);
  EXPECT_FALSE(Shows(Line(24)));
  EXPECT_TRUE(Shows(Line(23)));
  // No line end after a stop: the cursor stays on the prompt's row, back at its start.
  int row = 0;
  DoorRunConsoleCursor(run, column, row);
  EXPECT_EQ(row, promptRow);
  EXPECT_EQ(column, 1);
  DoorRunTypeConsole(run, "x");
  EXPECT_TRUE(DoorRunWaitConsoleRow(run, 16, kMenuPrompt)) << DoorRunConsoleText(run);
}

TEST_F(DisplayE2eTest, CtrlKAbortsWithAnEmptyLine) {
  StartLocal(HelpText(60));
  DoorRunTypeConsole(run, "H");
  ASSERT_TRUE(DoorRunWaitConsole(run, kPause)) << DoorRunConsoleText(run);
  // The x answers the pause; the Ctrl-K is waiting when the next character is read.
  DoorRunTypeConsole(run, "x\x0b");
  ASSERT_TRUE(DoorRunWaitConsoleQuiet(run, 300));
  EXPECT_FALSE(Shows(Line(24))) << DoorRunConsoleText(run);
  // The prompt sat on the window's last row: the empty line scrolls the page up by one.
  EXPECT_EQ(DoorRunConsoleRow(run, 22).substr(0, Line(23).size()), Line(23)) << DoorRunConsoleText(run);
  int column = 0, row = 0;
  DoorRunConsoleCursor(run, column, row);
  EXPECT_EQ(row, 24);
  EXPECT_EQ(column, 1);
  EXPECT_TRUE(DoorRunRunning(run));
}

TEST_F(DisplayE2eTest, MissingHelpFileIsReportedByName) {
  DoorOptions options;
  options.args = {"/S"};
  ASSERT_TRUE(DoorRunStart(run, options));
  ReachMenu(false);
  fs::remove(fs::path(run.dir) / "DATABASE.HLP");
  DoorRunTypeConsole(run, "H");
  EXPECT_TRUE(DoorRunWaitConsole(run, "File DATABASE.HLP missing - please inform sysop"))
      << DoorRunConsoleText(run);
}

TEST_F(DisplayE2eTest, CallerGetsTheFileAsStoredAndThePromptWithBackspaces) {
  const std::string art = "\x1b[1;33mYELLOW\x1b[0m\r\n";
  StartWithCaller(art + HelpText(30));
  DoorRunClearCallerBytes(run);
  DoorRunTypeCaller(run, "H");
  const std::string prompt = std::string(kPromptText) + std::string(26, '\b');
  ASSERT_TRUE(DoorRunWaitCaller(run, kPause)) << DoorRunCallerText(run);
  EXPECT_NE(DoorRunCallerBytes(run).find(art + Line(1)), std::string::npos);
  // The sysop sees the same picture: the colour acted on, no escape shown.
  ASSERT_TRUE(DoorRunWaitConsoleRow(run, 1, "YELLOW")) << DoorRunConsoleText(run);
  CellInfo cell = DoorRunConsoleCell(run, 1, 1);
  EXPECT_EQ(PcColour(cell.fg, cell.bold), 14);
  EXPECT_FALSE(Shows("[1;33m"));
  DoorRunTypeCaller(run, "n");
  ASSERT_TRUE(DoorRunWaitCallerBytes(run, prompt)) << DoorRunCallerText(run);
  ASSERT_TRUE(DoorRunWaitCaller(run, Line(30))) << DoorRunCallerText(run);
}

}  // namespace
