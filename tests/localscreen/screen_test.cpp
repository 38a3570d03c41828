/*
 * Checks the cursor shape for the two fonts, and that RestoreLocalScreen brings back what
 * SaveLocalScreen kept. The save tests fill textScreen directly, save it, overwrite it, restore,
 * and then look at single cells. The text mode is shared between tests, so those that switch to 50
 * rows go back to 25 at their end.
 */
#include <gtest/gtest.h>

#include "localscreen/localscreen.h"
#include "platform/console/console.h"

namespace {

TEST(Adapter, CursorShapeFollowsTheFont) {
  struct {
    int mode;
    int height;
  } const cases[] = {{kTextModeColour80, 16}, {kTextModeColour80 + kTextModeFont8x8, 8}};
  for (const auto& c : cases) {
    ConsoleSetTextMode(c.mode);
    EXPECT_EQ(CharacterHeight(), c.height) << c.mode;
    LocalCursorOff();
    // On PC text hardware, bit 20h in the start line hides the cursor.
    EXPECT_EQ(textScreen.cursorStart, 0x20);
    EXPECT_EQ(textScreen.cursorEnd, 0);
    LocalCursorOn();
    // The visible cursor is the bottom two lines of the character: 14-15 at height 16, 6-7 at
    // height 8.
    EXPECT_EQ(textScreen.cursorStart, c.height - 2) << c.mode;
    EXPECT_EQ(textScreen.cursorEnd, c.height - 1) << c.mode;
  }
  ConsoleSetTextMode(kTextModeColour80);
}

// Writes the cells directly, past window and cursor, so the status row below a 24-row window is
// filled too.
void Fill(int rows, uint8_t ch, uint8_t attr) {
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < kScreenColumns; ++c) textScreen.cells[r][c] = ScreenCell{ch, attr};
}

TEST(ScreenSave, RestoreBringsBackCellsAndTheCursor) {
  ConsoleSetTextMode(kTextModeColour80);
  ConsoleWindow(1, 1, 80, 24);
  Fill(25, 'a', 0x1E);
  textScreen.cells[24][79] = ScreenCell{'z', 0x4F};  // the status row is saved too
  ConsoleGotoXY(33, 7);
  SaveLocalScreen();

  Fill(25, ' ', 0x07);
  ConsoleGotoXY(1, 1);
  RestoreLocalScreen();

  EXPECT_EQ(textScreen.cells[0][0].ch, 'a');
  EXPECT_EQ(textScreen.cells[0][0].attr, 0x1E);
  EXPECT_EQ(textScreen.cells[24][79].ch, 'z');
  EXPECT_EQ(textScreen.cells[24][79].attr, 0x4F);
  EXPECT_EQ(ConsoleWhereX(), 33);
  EXPECT_EQ(ConsoleWhereY(), 7);
}

TEST(ScreenSave, FiftyRowModeKeepsEveryRow) {
  ConsoleSetTextMode(kTextModeColour80 + kTextModeFont8x8);
  ASSERT_EQ(textScreen.rows, 50);
  Fill(50, 'a', 0x07);
  textScreen.cells[49][79] = ScreenCell{'z', 0x4F};
  SaveLocalScreen();
  Fill(50, 'b', 0x07);
  RestoreLocalScreen();
  // Rows 24 and 25 lie on either side of the 25-row limit: a save sized for the normal mode would
  // keep the first and lose the second.
  for (int row : {0, 24, 25, 42, 48}) EXPECT_EQ(textScreen.cells[row][0].ch, 'a') << row;
  EXPECT_EQ(textScreen.cells[49][79].ch, 'z');
  EXPECT_EQ(textScreen.cells[49][79].attr, 0x4F);
  ConsoleSetTextMode(kTextModeColour80);
}

}  // namespace
