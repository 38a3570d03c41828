// DATABASE.LAY read character by character, as the form's rows were laid out on DOS:
// a line end costs one cell and swallows the character after it, so CR LF ends a row.
#include "store/layout.h"

#include <cstring>

#include "platform/os/os.h"
#include "store/records.h"
#include "util/textfile.h"

DbRecord layoutTemplate{};

void LoadLayout() {
  layoutTemplate.title.clear();
  layoutTemplate.submitter.clear();
  layoutTemplate.date.clear();
  layoutTemplate.recordNumber = 0;
  std::memset(layoutTemplate.form.cells, ' ', kFormCells);

  TextFile file;
  if (!TextOpen(file, kLayoutFileName)) IoErrorExit(kErrorFileNotFound);
  for (int row = 1; row <= kFormRows; ++row) {
    for (int column = 1; column <= kFormColumns; ++column) {
      const char ch = TextReadChar(file);
      if (ch == '\0' || ch == kCtrlZ) break;  // the cell stays blank
      if (ch == '\n' || ch == '\r') {
        TextReadChar(file);
        break;
      }
      GridCell(layoutTemplate.form, column, row) = static_cast<uint8_t>(ch);
    }
  }
  const bool failed = file.readError;
  TextClose(file);
  if (failed) IoErrorExit(kErrorRead);
}

bool LayoutHasColon() {
  return std::memchr(layoutTemplate.form.cells, ':', kFormCells) != nullptr;
}
