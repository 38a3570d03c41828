// The sysop's terminal smaller than the door's screen, and resized under a running door: the
// rows that fit, the status line on the terminal's last row, a note of the size the whole
// screen needs, and a repaint at once after a resize.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "local_session.h"

namespace {

using Clock = std::chrono::steady_clock;

const char kStatusStart[] = "ORLAN VESKE";  // the fast logon's name opens the status line

std::string SizeNote(int cols, int rows) {
  return "This terminal is " + std::to_string(cols) + "x" + std::to_string(rows) +
         "; the door's whole screen needs 80x25.";
}

class ConsoleSizeTest : public LocalSessionTest {
 protected:
  void StartSized(int rows, int cols) {
    DoorOptions options;
    options.args = {"/S"};
    options.rows = rows;
    options.cols = cols;
    Start(options);
  }

  // Milliseconds from a resize until the row shows the text (-1 when it never does).
  long ResizeUntil(int rows, int cols, int row, const std::string& text) {
    const auto start = Clock::now();
    DoorRunResizeConsole(run, rows, cols);
    Clock::time_point shown;
    if (!DoorRunWaitConsoleRowTimed(run, row, text, 3000, shown)) return -1;
    return long(std::chrono::duration_cast<std::chrono::milliseconds>(shown - start).count());
  }
};

TEST_F(ConsoleSizeTest, ASmallerTerminalShowsTheRowsThatFitWithTheStatusLineOnItsLastRow) {
  struct Case {
    int rows, cols;
  };
  for (Case c : {Case{24, 80}, Case{20, 70}}) {
    StartSized(c.rows, c.cols);
    const std::string label = std::to_string(c.cols) + "x" + std::to_string(c.rows);
    ASSERT_TRUE(DoorRunWaitConsoleRow(run, c.rows, SizeNote(c.cols, c.rows))) << label << "\n" << DoorRunConsoleText(run);
    // The note stands a few seconds; then the status line has the bottom row.
    ASSERT_TRUE(DoorRunWaitConsoleRow(run, c.rows, kStatusStart, 8000)) << label << "\n" << DoorRunConsoleText(run);
    EXPECT_EQ(DoorRunConsoleRow(run, c.rows).substr(0, 11), kStatusStart) << label;
    if (c.rows == 24) {
      EXPECT_TRUE(DoorRunWaitConsoleRow(run, 23, kTitlePrompt)) << label << "\n" << DoorRunConsoleText(run);
      EXPECT_EQ(At(DoorRunConsoleRow(run, 24), 70, 4), "119:") << "the time field is in sight";
    }
    DoorRunTypeConsole(run, " ");
    ASSERT_TRUE(DoorRunWaitConsoleRow(run, 16, kMenuPrompt)) << label << "\n" << DoorRunConsoleText(run);
    // Nothing is drawn past the terminal's edge onto its rows: the wrap would scroll it.
    EXPECT_EQ(DoorRunConsoleRow(run, 1).size(), size_t(c.cols));
    EXPECT_NE(DoorRunConsoleText(run).find("Main Menu"), std::string::npos) << label;
    DoorRunTypeConsole(run, "Q");
    EXPECT_EQ(DoorRunWaitExit(run), 0) << label;
    DoorRunStop(run);
    run = DoorRun{};
  }
}

TEST_F(ConsoleSizeTest, AResizeIsRepaintedAtOnce) {
  StartSized(25, 80);
  ReachMenu();
  ASSERT_TRUE(DoorRunWaitConsoleRow(run, 25, kStatusStart)) << DoorRunConsoleText(run);

  const long smaller = ResizeUntil(24, 80, 24, SizeNote(80, 24));
  EXPECT_GE(smaller, 0) << DoorRunConsoleText(run);
  EXPECT_LT(smaller, 100) << "ms to repaint after the terminal shrank";
  EXPECT_TRUE(DoorRunWaitConsoleRow(run, 16, kMenuPrompt)) << DoorRunConsoleText(run);

  const long narrower = ResizeUntil(20, 70, 20, SizeNote(70, 20));
  EXPECT_GE(narrower, 0) << DoorRunConsoleText(run);
  EXPECT_LT(narrower, 100) << "ms to repaint after the terminal narrowed";
  EXPECT_TRUE(DoorRunWaitConsoleRow(run, 16, kMenuPrompt)) << DoorRunConsoleText(run);

  const long larger = ResizeUntil(25, 80, 25, kStatusStart);
  EXPECT_GE(larger, 0) << DoorRunConsoleText(run);
  EXPECT_LT(larger, 100) << "ms to repaint after the terminal grew";
  EXPECT_TRUE(DoorRunWaitConsoleRow(run, 16, kMenuPrompt)) << DoorRunConsoleText(run);
  EXPECT_EQ(DoorRunConsoleText(run).find("This terminal is"), std::string::npos) << "the note goes with the cause";

  std::printf("repainted %ld ms after shrinking, %ld ms after narrowing, %ld ms after growing\n", smaller, narrower,
              larger);
  // Typing goes on as before.
  DoorRunTypeConsole(run, "Q");
  EXPECT_EQ(DoorRunWaitExit(run), 0);
}

}  // namespace
