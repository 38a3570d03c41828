// The record form: a three-line head, the 80 x 19 grid on lines 4 to 22, a two-line foot.
#include <string>

#include "app/app.h"
#include "app/form_text.h"
#include "door/output.h"

DbRecord currentRecord{};

namespace {
constexpr const char* kDoorWayLine =
    "------------------------U-s-e---D-o-o-r---W-a-y---M-o-d-e-----------------------";
}  // namespace

void PaintFormDateLine() {
  DoorSetForeground(5);
  WriteCentered(
      "Date:" + DisplayedText(currentRecord.date) + "            Submitted by:" + DisplayedText(currentRecord.submitter),
      23);
}

void PaintForm() {
  DoorClearScreen();
  DoorSetForeground(15);
  WriteCentered(programConfig.databaseTitle, 1);
  DoorSetForeground(7);
  WriteCentered("Title:" + DisplayedText(currentRecord.title), 2);
  DoorGotoXY(1, 3);
  DoorWrite(kDoorWayLine);
  DoorGotoXY(1, 4);
  // A row a write: each ends in column 80 and the terminal's wrap starts the next line.
  std::string row(kFormColumns, ' ');
  for (int r = 1; r <= kFormRows; ++r) {
    for (int c = 1; c <= kFormColumns; ++c) row[c - 1] = DisplayedCell(GridCell(currentRecord.form, c, r));
    DoorWrite(row);
  }
  PaintFormDateLine();
  DoorSetForeground(4);
  WriteCentered(kFormFooter, 24);
  DoorSetForeground(7);
}
