// Centred texts and the timed messages every refusal of the database uses.
#include <string>

#include "app/app.h"
#include "door/output.h"
#include "door/session_log.h"
#include "platform/console/console.h"
#include "platform/os/os.h"

// A text of 79 characters or more starts in column 1 (and a longer one wraps).
void WriteCentered(std::string_view text, uint8_t line) {
  int column = text.size() >= 80 ? 1 : (80 - static_cast<int>(text.size())) / 2;
  if (column == 0) column = 1;
  DoorGotoXY(static_cast<uint8_t>(column), line);
  DoorWrite(text);
}

void ShowTimedMessage(std::string_view text, uint8_t line) {
  ShowTimedMessage(text, line, text.size());
}

void ShowTimedMessage(std::string_view text, uint8_t line, size_t blankLength) {
  SessionLogMessage(text);
  WriteCentered(text, line);
  Delay(kMessageMs);
  WriteCentered(std::string(blankLength, ' '), line);
}

void ShowSysopNotice(std::string_view text) {
  SessionLogMessage(text);
  std::string shown(text.substr(0, 79));
  for (char& ch : shown) {
    if (static_cast<uint8_t>(ch) < 0x20 || ch == 0x7F) ch = '?';
  }
  const int column = ConsoleWhereX(), row = ConsoleWhereY();
  ConsoleGotoXY(1, 21);
  ConsoleWrite(shown);
  ConsoleClrEol();
  ConsoleGotoXY(column, row);
}
