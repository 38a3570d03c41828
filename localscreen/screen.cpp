// The sysop's text screen around the renderer: the cursor shape, and the screen saved and
// restored around a local-only screen or a shell.
#include <cstring>

#include "localscreen/localscreen.h"
#include "platform/console/console.h"

namespace {

// The emulated screen is always a VGA with a colour display, so the PC's adapter probe
// collapses to constants; the font height still follows the text mode, since the 8x8 font
// is what gives 43/50 rows.
constexpr int kVgaFontHeight = 16;
constexpr int kSmallFontHeight = 8;
constexpr int kHiddenCursorStart = 0x20;  // start line bit 5 switches the cursor off

// Every row the screen can have is kept: a 4000-byte copy, as the PC's screen memory was
// copied, would leave rows 26-50 of a 43/50-row mode overwritten by the screen shown meanwhile.
struct ScreenSave {
  ScreenCell cells[kScreenMaxRows][kScreenColumns];
  int column, row;  // window-relative, as the door reads and sets the cursor
};

ScreenSave saved;

}  // namespace

int CharacterHeight() {
  return (ConsoleTextMode() & kTextModeFont8x8) ? kSmallFontHeight : kVgaFontHeight;
}

void LocalCursorOff() { ConsoleSetCursorShape(kHiddenCursorStart, 0); }

// An underline cursor on the last two scan lines of the font.
void LocalCursorOn() {
  int height = CharacterHeight();
  ConsoleSetCursorShape(height - 2, height - 1);
}

void SaveLocalScreen() {
  std::memcpy(saved.cells, textScreen.cells, sizeof saved.cells);
  saved.column = ConsoleWhereX();
  saved.row = ConsoleWhereY();
}

void RestoreLocalScreen() {
  std::memcpy(textScreen.cells, saved.cells, sizeof saved.cells);
  ConsoleGotoXY(saved.column, saved.row);
}
