/*
 * Drives the text console through its write, cursor, window, colour and clearing calls and checks
 * what they leave in the global textScreen. The calls take 1-based positions relative to the
 * current window, while textScreen.cells is indexed from 0 over the whole screen; RowText bridges
 * the two. The fixture sets the text mode before each test, since window, colours and text would
 * otherwise carry over from the test before.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/console/console.h"

namespace {

class ConsoleScreen : public testing::Test {
 protected:
  void SetUp() override { ConsoleSetTextMode(kTextModeColour80); }
};

// Takes 1-based screen positions, both ends included, whatever window is set: RowText(6, 10, 16)
// reads cells[5][9] to cells[5][15], seven characters.
std::string RowText(int row, int from = 1, int to = kScreenColumns) {
  std::string text;
  for (int column = from; column <= to; ++column) text += static_cast<char>(textScreen.cells[row - 1][column - 1].ch);
  return text;
}

TEST_F(ConsoleScreen, ModeSetGivesTheInitialState) {
  // SetUp has just set this same mode, so the colour, text and cursor must be changed first for
  // the second mode set to have something to undo.
  ConsoleTextColor(14);
  ConsoleWrite("junk");
  ConsoleSetTextMode(kTextModeColour80);
  EXPECT_EQ(ConsoleRows(), 25);
  EXPECT_EQ(textScreen.textAttr, 0x07);
  EXPECT_EQ(ConsoleWhereX(), 1);
  EXPECT_EQ(ConsoleWhereY(), 1);
  EXPECT_EQ(RowText(1), std::string(80, ' '));
  EXPECT_EQ(textScreen.cells[0][0].attr, 0x07);
  EXPECT_EQ(textScreen.cursorStart, 6);
  EXPECT_EQ(textScreen.cursorEnd, 7);
}

TEST_F(ConsoleScreen, EightByEightFontModeHasFiftyRows) {
  ConsoleSetTextMode(kTextModeColour80 + kTextModeFont8x8);
  EXPECT_EQ(ConsoleRows(), 50);
  EXPECT_EQ(textScreen.windowBottom, 50);
  ConsoleGotoXY(1, 50);
  EXPECT_EQ(ConsoleWhereY(), 50);
  ConsoleSetTextMode(kTextModeColour80);
  ConsoleGotoXY(1, 50);  // no such row any more
  EXPECT_EQ(ConsoleWhereY(), 1);
}

TEST_F(ConsoleScreen, PositionsAreWindowRelativeAndOutsideOnesAreIgnored) {
  ConsoleWindow(11, 6, 30, 10);
  EXPECT_EQ(ConsoleWhereX(), 1);
  EXPECT_EQ(ConsoleWhereY(), 1);
  ConsoleGotoXY(5, 3);
  // textScreen keeps the cursor in screen positions: column 11 + 5 - 1 = 15, row 6 + 3 - 1 = 8.
  EXPECT_EQ(textScreen.cursorColumn, 15);
  EXPECT_EQ(textScreen.cursorRow, 8);
  // The window is 20 columns by 5 rows, so column 21 and row 6 are the first positions past it.
  // The cursor must stay at 5,3 rather than be clamped to an edge.
  for (auto [column, row] : {std::pair{21, 1}, {1, 6}, {0, 1}, {1, 0}, {-3, 2}}) {
    ConsoleGotoXY(column, row);
    EXPECT_EQ(ConsoleWhereX(), 5) << column << "," << row;
    EXPECT_EQ(ConsoleWhereY(), 3) << column << "," << row;
  }
  ConsoleGotoXY(20, 5);
  EXPECT_EQ(ConsoleWhereX(), 20);
  EXPECT_EQ(ConsoleWhereY(), 5);
}

TEST_F(ConsoleScreen, WritingPastTheRightEdgeWrapsInsideTheWindow) {
  ConsoleWindow(11, 6, 15, 10);
  ConsoleWrite("abcdefg");
  // One column on either side of the five-column window is read too, so the blanks show that
  // nothing spilled over.
  EXPECT_EQ(RowText(6, 10, 16), " abcde ");
  EXPECT_EQ(RowText(7, 10, 16), " fg    ");
  EXPECT_EQ(ConsoleWhereX(), 3);
  EXPECT_EQ(ConsoleWhereY(), 2);
}

TEST_F(ConsoleScreen, LineFeedAtTheBottomScrollsOnlyTheWindow) {
  ConsoleWrite("outside");
  ConsoleWindow(1, 2, 80, 4);
  ConsoleTextBackground(1);
  // Four lines go into a three-row window, so the third line feed pushes "one" out at the top and
  // screen rows 2 to 4 end as two, three, four.
  ConsoleWrite("one\r\ntwo\r\nthree\r\nfour");
  EXPECT_EQ(RowText(1, 1, 7), "outside");
  EXPECT_EQ(RowText(2, 1, 5), "two  ");
  EXPECT_EQ(RowText(3, 1, 5), "three");
  EXPECT_EQ(RowText(4, 1, 5), "four ");
  EXPECT_EQ(RowText(5, 1, 5), "     ");
  // The row scrolled in is blank in the current colours.
  EXPECT_EQ(textScreen.cells[3][10].attr, 0x17);
  // Line feed keeps the column.
  ConsoleGotoXY(3, 1);
  ConsoleWrite("\n");
  EXPECT_EQ(ConsoleWhereX(), 3);
  EXPECT_EQ(ConsoleWhereY(), 2);
}

TEST_F(ConsoleScreen, FullLastRowOfTheScreenScrollsAtOnce) {
  ConsoleGotoXY(1, 25);
  // The 80th character wraps without waiting for an 81st, so the full row has already moved up to
  // 24 and the cursor stands on a blank row 25.
  ConsoleWrite(std::string(80, 'x'));
  EXPECT_EQ(RowText(24), std::string(80, 'x'));
  EXPECT_EQ(RowText(25), std::string(80, ' '));
  EXPECT_EQ(ConsoleWhereX(), 1);
  EXPECT_EQ(ConsoleWhereY(), 25);
}

TEST_F(ConsoleScreen, ControlCharactersActOrShowAsGlyphs) {
  ConsoleWindow(5, 1, 20, 5);
  // After "ab" the cursor is at column 3; two backspaces bring it to 1, where c replaces a and b
  // stays.
  ConsoleWrite("ab\b\bc");
  EXPECT_EQ(RowText(1, 5, 6), "cb");  // backspace moves, erases nothing
  ConsoleWrite("\b\b\b");
  EXPECT_EQ(ConsoleWhereX(), 1);  // and stops at the window's edge
  ConsoleWrite("xyz\r");
  EXPECT_EQ(ConsoleWhereX(), 1);
  ConsoleGotoXY(1, 3);
  // The length is given because the last byte is 0, which would otherwise end the string one
  // character early.
  ConsoleWrite(std::string("\x01\x1b\x7f\x0c\x09\x00", 6));
  EXPECT_EQ(RowText(3, 5, 10), std::string("\x01\x1b\x7f\x0c\x09\x00", 6));
  ConsoleWrite("\a");
  EXPECT_EQ(ConsoleWhereX(), 7);  // the bell takes no cell
}

TEST_F(ConsoleScreen, ColoursAndClearing) {
  ConsoleTextColor(12);
  ConsoleTextBackground(1);
  EXPECT_EQ(textScreen.textAttr, 0x1C);
  // 14 + 128 is 0x8E; with background 1 kept in bits 4 to 6 the attribute becomes 0x8E + 0x10 =
  // 0x9E.
  ConsoleTextColor(14 + 128);
  EXPECT_EQ(textScreen.textAttr, 0x9E);
  ConsoleTextBackground(9);  // only 0-7 exist
  EXPECT_EQ(textScreen.textAttr, 0x9E);
  // A colour without the 128 also clears the top bit, so the cells cleared below carry 0x17.
  ConsoleTextColor(7);
  ConsoleWrite("hello world");
  ConsoleGotoXY(6, 1);
  ConsoleClrEol();
  EXPECT_EQ(RowText(1, 1, 11), "hello      ");
  EXPECT_EQ(textScreen.cells[0][79].attr, 0x17);
  EXPECT_EQ(ConsoleWhereX(), 6);
  ConsoleWindow(2, 2, 3, 3);
  ConsoleClrScr();
  EXPECT_EQ(RowText(1, 1, 5), "hello");
}

}  // namespace
