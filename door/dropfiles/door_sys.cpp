// ReadDoorSys: DOOR.SYS (GAP and the many boards that copied it), 52 lines of which the first
// 20 carry what the door needs; older boards' shorter files are read the same way.
#include <algorithm>
#include <string>

#include "door/dropfiles/drop_path.h"
#include "door/dropfiles/dropfiles.h"
#include "door/dropfiles/lines.h"
#include "door/session.h"
#include "util/text.h"

namespace {

constexpr size_t kDoorSysLines = 20;
constexpr size_t kPasswordLine = 14;

}  // namespace

void ReadDoorSys() {
  DoorSession& s = doorSession;
  DropLines file = DropReadLinesOrExit(DropFilePath("door.sys"), kDoorSysLines, "\a\aError in opening \"DOOR.SYS\"");
  DropTrimNulPadding(file.lines);
  std::vector<std::string>& lines = file.lines;
  // The caller's password is never kept, shown or written anywhere.
  std::string& password = lines[kPasswordLine - 1];
  std::fill(password.begin(), password.end(), '\0');
  password.clear();

  // "COM1:" is the port; "COM0:" (or no digit) is a local session.
  s.comPort = static_cast<uint8_t>(DropDigitAt(lines[0], 4));
  s.localMode = s.comPort == 0;
  s.baudRate = static_cast<uint32_t>(DropTrimmedNumber(lines[1]));
  s.nodeNumber = static_cast<uint8_t>(DropTrimmedNumber(lines[3]));
  DropSplitName(lines[9], s.userFirstName, s.userLastName);
  s.securityLevel = static_cast<uint16_t>(DropTrimmedNumber(lines[14]));
  // "GR" graphics is ANSI; "NG" none and "7E" a 7-bit caller are plain text, as is anything
  // unknown (plain text reads on every terminal).
  const std::string graphics = UpperText(StripChar(lines[19], 'B', ' '));
  s.graphicsMode = graphics == "GR" ? 3 : 1;
  s.timeLeft = static_cast<int16_t>(DropNeededNumber(file, 19, StripChar(lines[18], 'B', ' '), "a number of minutes"));
}
