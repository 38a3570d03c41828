// The full-screen form editor. The caller roams all 1520 cells; a field is simply what
// follows a colon, so Tab and Shift-Tab look for colons in the grid as it is now.
#include <cstdio>
#include <string>

#include "app/app.h"
#include "app/form_text.h"
#include "door/inactivity.h"
#include "door/output.h"
#include "platform/console/console.h"

namespace {

struct Editor {
  int column;  // 1-80
  int row;     // 1-19, shown on screen line row + 3
  uint8_t key;
  uint8_t extended;
  bool aborted;
};
Editor editor;

uint8_t& Cell(int column, int row) { return GridCell(currentRecord.form, column, row); }
bool IsColon(int column, int row) { return Cell(column, row) == ':'; }

void PutCursor() { DoorGotoXY(static_cast<uint8_t>(editor.column), static_cast<uint8_t>(editor.row + 3)); }

void ShowCell(int column, int row) {
  DoorGotoXY(static_cast<uint8_t>(column), static_cast<uint8_t>(row + 3));
  DoorWrite(std::string(1, DisplayedCell(Cell(column, row))));
}

// The inactivity warning stood on a line of the form and was blanked when the key came.
void RedrawLineAfterWarning() {
  const int line = DoorTakeInactivityBlankedLine();
  if (line < 4 || line > kFormRows + 3) return;
  std::string cells;
  for (int c = 1; c <= kFormColumns; ++c) cells += DisplayedCell(Cell(c, line - 3));
  DoorGotoXY(1, static_cast<uint8_t>(line));
  DoorWrite(cells);
  PutCursor();
}

// A colon in column 80 has its field in column 80 itself.
void GoToFieldAfter(int colonColumn, int row) {
  editor.column = colonColumn < kFormColumns ? colonColumn + 1 : kFormColumns;
  editor.row = row;
}

bool GoToFirstColonOfForm() {
  for (int r = 1; r <= kFormRows; ++r) {
    for (int c = 1; c <= kFormColumns; ++c) {
      if (IsColon(c, r)) {
        GoToFieldAfter(c, r);
        return true;
      }
    }
  }
  return false;
}

// A grid with no colon left (typed over, or an old record) starts at the top left.
void PlaceOnFirstField() {
  if (GoToFirstColonOfForm()) return;
  editor.column = 1;
  editor.row = 1;
}

void NextField() {
  // The field of a colon in column 80 is that column itself: the cursor stands on its own
  // colon there, and finding it again would keep Tab in place for ever.
  for (int c = editor.column; c <= kFormColumns; ++c) {
    if (IsColon(c, editor.row) && !(c == kFormColumns && editor.column == kFormColumns))
      return GoToFieldAfter(c, editor.row);
  }
  for (int r = editor.row + 1; r <= kFormRows; ++r) {
    for (int c = 1; c <= kFormColumns; ++c) {
      if (IsColon(c, r)) return GoToFieldAfter(c, r);
    }
  }
  GoToFirstColonOfForm();
}

void PreviousField() {
  // The two cells left of the cursor are skipped: they are the colon of the field the
  // cursor stands in (or its first character), which would keep the cursor in place.
  for (int c = editor.column - 3; c >= 1; --c) {
    if (IsColon(c, editor.row)) return GoToFieldAfter(c, editor.row);
  }
  for (int r = editor.row - 1; r >= 1; --r) {
    for (int c = kFormColumns; c >= 1; --c) {
      if (IsColon(c, r)) return GoToFieldAfter(c, r);
    }
  }
  for (int r = kFormRows; r >= 1; --r) {
    for (int c = kFormColumns; c >= 1; --c) {
      if (IsColon(c, r)) return GoToFieldAfter(c, r);
    }
  }
}

void MoveRight() {
  if (editor.column < kFormColumns) {
    ++editor.column;
  } else {
    editor.column = 1;
    if (editor.row < kFormRows) ++editor.row;
  }
}

void MoveLeft() {
  if (editor.column > 1) {
    --editor.column;
  } else {
    editor.column = kFormColumns;
    if (editor.row > 1) --editor.row;
  }
}

void GoToEndOfRow() {
  for (int c = kFormColumns; c >= 1; --c) {
    if (Cell(c, editor.row) != ' ') {
      editor.column = c < kFormColumns ? c + 1 : kFormColumns;
      return;
    }
  }
}

void DeleteAtCursor() {
  for (int c = editor.column; c < kFormColumns; ++c) {
    Cell(c, editor.row) = Cell(c + 1, editor.row);
    ShowCell(c, editor.row);
  }
  Cell(kFormColumns, editor.row) = ' ';
  ShowCell(kFormColumns, editor.row);
}

// Column, row, key code and extended code at 60,1, so the sysop can see what arrived.
void ShowPosition() {
  const int column = ConsoleWhereX();
  const int row = ConsoleWhereY();
  char text[32];
  std::snprintf(text, sizeof text, "%3d,%3d:%3d %3d", editor.column, editor.row, editor.key, editor.extended);
  DoorGotoXY(60, 1);
  DoorWrite(text);
  DoorGotoXY(static_cast<uint8_t>(column), static_cast<uint8_t>(row));
}

void AskAbort() {
  DoorSetForeground(4);
  DoorGotoXY(1, 24);
  DoorWrite(TextInLine(79, 35, "Abort (Y/N)?"));
  DoorGotoXY(47, 24);
  for (;;) {
    uint8_t key = 0, extended = 0;
    ReadAppKey(key, extended);
    // An inactivity warning above the question stood on the date line.
    if (DoorTakeInactivityBlankedLine() == 23) {
      PaintFormDateLine();
      DoorSetForeground(4);
      DoorGotoXY(47, 24);
    }
    if (key == 'Y' || key == 'y') {
      editor.aborted = true;
      return;
    }
    if (key == 'N' || key == 'n') break;
  }
  DoorSetForeground(4);
  WriteCentered(kFormFooter, 24);
  DoorSetForeground(7);
}

// A control character would reach every other caller's terminal raw when the record is
// shown, so one that is not an editor key is kept as ".".
void TypeKey(uint8_t key) {
  const char shown = key < 0x20 || key == kKeyDel ? '.' : static_cast<char>(key);
  DoorWrite(std::string(1, shown));
  Cell(editor.column, editor.row) = static_cast<uint8_t>(shown);
  MoveRight();
}

void ActOnKey() {
  const uint8_t key = editor.key;
  if (key == kKeyCtrlA) return AskAbort();
  if (key == 0) {
    switch (editor.extended) {
      case kScanHome: editor.column = 1; return;
      case kScanDelete: return DeleteAtCursor();
      case kScanEnd: return GoToEndOfRow();
      case kScanUp: if (editor.row > 1) --editor.row; return;
      case kScanDown: if (editor.row < kFormRows) ++editor.row; return;
      case kScanRight: return MoveRight();
      case kScanLeft: return MoveLeft();
      case kScanShiftTab: return PreviousField();
      default: return TypeKey(key);
    }
  }
  switch (key) {
    case kKeyBackspace:
      MoveLeft();
      Cell(editor.column, editor.row) = ' ';
      PutCursor();
      DoorWrite(" ");
      return;
    case kKeyCtrlR:
      PaintForm();
      PlaceOnFirstField();
      return;
    case kKeyEnter:
      editor.column = 1;
      if (editor.row < kFormRows) ++editor.row;
      DoorWriteLn("");
      return;
    case kKeyTab: return NextField();
    default: return TypeKey(key);
  }
}

EditResult RunEditor() {
  DoorTakeInactivityBlankedLine();  // a warning blanked before the form was drawn
  PaintForm();
  editor = Editor{};
  PlaceOnFirstField();
  PutCursor();
  for (;;) {
    ShowPosition();
    editor.key = 0;
    editor.extended = 0;
    ReadAppKey(editor.key, editor.extended);
    RedrawLineAfterWarning();
    if (editor.key == kKeyCtrlS || editor.key == kKeyCtrlQ) return EditResult::Saved;
    ActOnKey();
    if (editor.aborted) return EditResult::Aborted;
    PutCursor();
  }
}

}  // namespace

EditResult EditForm() {
  // Enter moves down with a line end; a page pause would write "<More>" into the form and
  // eat the next key, so the pause is off while the editor runs.
  const bool moreWasEnabled = doorOutput.moreEnabled;
  doorOutput.moreEnabled = false;
  const EditResult result = RunEditor();
  doorOutput.moreEnabled = moreWasEnabled;
  return result;
}
