// Small texts shared by the form, the editor and the record commands.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "door/session.h"

constexpr const char* kFormFooter =
    "Ctrl-(A)bort Ctrl-(S)ave Ctrl-(R)edraw Tab-Next Field Shift Tab-Previous";

// A line of `width` blanks with the text starting in `column` (1-based); the prompts on
// line 24 are drawn this way so they blank whatever stood there before.
inline std::string TextInLine(size_t width, size_t column, std::string_view text) {
  std::string line(width, ' ');
  line.replace(column - 1, text.size(), text);
  return line;
}

// The caller's name as Add and Change store it and Delete compares it.
inline std::string StoredCallerName() { return doorSession.userFirstName + " " + doorSession.userLastName; }

// A grid cell as it is sent. An ESC in a form would start a sequence on every terminal
// that shows the record, so it goes out as "."; everything else is sent as it is.
inline char DisplayedCell(uint8_t cell) { return cell == 0x1B ? '.' : static_cast<char>(cell); }
// A record's title, submitter and date, and the index's lines, as they are sent: by the
// cells' rule, since a record file written before names were cleaned (or by another
// program) may hold an ESC in any text.
inline std::string DisplayedText(std::string_view text) {
  std::string shown(text);
  for (char& c : shown) c = DisplayedCell(static_cast<uint8_t>(c));
  return shown;
}
