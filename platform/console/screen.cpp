// The emulated text screen and its CRT-style operations. The semantics are those of the
// PC's CRT unit: the cursor lives inside the current window, writing the last column of a
// row wraps at once, and line feed at the window's bottom scrolls only the window.
#include <algorithm>

#include "platform/console/console.h"
#include "platform/console/console_internal.h"

TextScreen textScreen = [] {
  TextScreen screen{};
  screen.rows = 25;
  for (auto& row : screen.cells)
    for (auto& cell : row) cell = {' ', 0x07};
  screen.cursorColumn = screen.cursorRow = 1;
  screen.windowLeft = screen.windowTop = 1;
  screen.windowRight = kScreenColumns;
  screen.windowBottom = 25;
  screen.textAttr = 0x07;
  screen.cursorStart = 6;
  screen.cursorEnd = 7;
  screen.mode = kTextModeColour80;
  return screen;
}();

// The screen exists from the start of the process, and so does what the lower floors must do
// for it: be refreshed before every wait, show the last frame and the run-time error on the
// way out, give the terminal back.
const bool registeredWithOs = (TerminalRegisterWithOs(), true);

namespace {

void FillRow(int row, int left, int right, uint8_t attr) {
  for (int column = left; column <= right; ++column) textScreen.cells[row - 1][column - 1] = {' ', attr};
}

void ScrollWindowUp() {
  TextScreen& s = textScreen;
  for (int row = s.windowTop; row < s.windowBottom; ++row)
    std::copy(&s.cells[row][s.windowLeft - 1], &s.cells[row][s.windowRight], &s.cells[row - 1][s.windowLeft - 1]);
  FillRow(s.windowBottom, s.windowLeft, s.windowRight, s.textAttr);
}

void LineFeed() {
  if (textScreen.cursorRow < textScreen.windowBottom) {
    ++textScreen.cursorRow;
  } else {
    ScrollWindowUp();
  }
}

void PutGlyph(uint8_t ch) {
  TextScreen& s = textScreen;
  s.cells[s.cursorRow - 1][s.cursorColumn - 1] = {ch, s.textAttr};
  if (++s.cursorColumn > s.windowRight) {
    s.cursorColumn = s.windowLeft;
    LineFeed();
  }
}

// A cursor left outside the window (by a mode or window change elsewhere) is pulled back in.
void KeepCursorInWindow() {
  TextScreen& s = textScreen;
  s.cursorColumn = std::clamp(s.cursorColumn, s.windowLeft, s.windowRight);
  s.cursorRow = std::clamp(s.cursorRow, s.windowTop, s.windowBottom);
}

}  // namespace

int ConsoleTextMode() { return textScreen.mode; }

int ConsoleRows() { return textScreen.rows; }

void ConsoleSetTextMode(int mode) {
  TextScreen& s = textScreen;
  s.mode = mode;
  s.rows = (mode & kTextModeFont8x8) ? kScreenMaxRows : 25;
  s.windowLeft = s.windowTop = 1;
  s.windowRight = kScreenColumns;
  s.windowBottom = s.rows;
  s.textAttr = 0x07;
  // A BIOS mode set also resets the cursor to its normal underline.
  s.cursorStart = 6;
  s.cursorEnd = 7;
  ConsoleClrScr();
  RenderRequestFullRedraw();
}

void ConsoleWindow(int left, int top, int right, int bottom) {
  TextScreen& s = textScreen;
  // The CRT unit ignores a window that does not fit the screen.
  if (left < 1 || top < 1 || right > kScreenColumns || bottom > s.rows || left > right || top > bottom) return;
  s.windowLeft = left;
  s.windowTop = top;
  s.windowRight = right;
  s.windowBottom = bottom;
  s.cursorColumn = left;
  s.cursorRow = top;
}

void ConsoleGotoXY(int column, int row) {
  TextScreen& s = textScreen;
  int absoluteColumn = s.windowLeft + column - 1;
  int absoluteRow = s.windowTop + row - 1;
  if (column < 1 || row < 1 || absoluteColumn > s.windowRight || absoluteRow > s.windowBottom) return;
  s.cursorColumn = absoluteColumn;
  s.cursorRow = absoluteRow;
}

int ConsoleWhereX() { return textScreen.cursorColumn - textScreen.windowLeft + 1; }

int ConsoleWhereY() { return textScreen.cursorRow - textScreen.windowTop + 1; }

void ConsoleTextColor(int colour) {
  // Colours above 15 blink, as the CRT unit has it (Blink = 128 is added to a colour).
  uint8_t attr = (textScreen.textAttr & 0x70) | (colour & 0x0F);
  if (colour & 0xF0) attr |= 0x80;
  textScreen.textAttr = attr;
}

void ConsoleTextBackground(int colour) {
  textScreen.textAttr = static_cast<uint8_t>((textScreen.textAttr & 0x8F) | ((colour & 0x07) << 4));
}

void ConsoleClrScr() {
  TextScreen& s = textScreen;
  for (int row = s.windowTop; row <= s.windowBottom; ++row) FillRow(row, s.windowLeft, s.windowRight, s.textAttr);
  s.cursorColumn = s.windowLeft;
  s.cursorRow = s.windowTop;
  RenderMaybeDraw();
}

void ConsoleClrEol() {
  KeepCursorInWindow();
  FillRow(textScreen.cursorRow, textScreen.cursorColumn, textScreen.windowRight, textScreen.textAttr);
  RenderMaybeDraw();
}

void ConsoleWrite(std::string_view text) {
  KeepCursorInWindow();
  TextScreen& s = textScreen;
  for (char c : text) {
    uint8_t ch = static_cast<uint8_t>(c);
    switch (ch) {
      case 7: RenderNoteBell(); break;
      case 8:
        if (s.cursorColumn > s.windowLeft) --s.cursorColumn;
        break;
      case 10: LineFeed(); break;
      case 13: s.cursorColumn = s.windowLeft; break;
      default: PutGlyph(ch); break;
    }
  }
  RenderMaybeDraw();
}

void ConsoleWriteLn(std::string_view text) {
  ConsoleWrite(text);
  ConsoleWrite("\r\n");
}

void ConsolePutGlyph(uint8_t ch) {
  KeepCursorInWindow();
  PutGlyph(ch);
  RenderMaybeDraw();
}

void ConsoleSetCursorShape(int start, int end) {
  textScreen.cursorStart = start;
  textScreen.cursorEnd = end;
}
