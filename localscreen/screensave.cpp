// Saving and restoring the sysop's screen around a local-only screen or a shell. Only the
// first 25 rows are kept, as the 4000-byte copy of the PC's screen memory kept them; in a
// 43/50-row mode the rows below are left as they are.
#include <cstring>

#include "localscreen/localscreen.h"
#include "platform/console/console.h"

namespace {
constexpr int kSavedRows = 25;

struct ScreenSave {
  ScreenCell cells[kSavedRows][kScreenColumns];
  int column, row;  // window-relative, as the door reads and sets the cursor
};

ScreenSave saved;
}  // namespace

void SaveLocalScreen() {
  std::memcpy(saved.cells, textScreen.cells, sizeof saved.cells);
  saved.column = ConsoleWhereX();
  saved.row = ConsoleWhereY();
}

void RestoreLocalScreen() {
  std::memcpy(textScreen.cells, saved.cells, sizeof saved.cells);
  ConsoleGotoXY(saved.column, saved.row);
}
