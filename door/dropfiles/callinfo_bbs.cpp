// ReadCallinfoBbs: CALLINFO.BBS of Wildcat.
#include <string>

#include "door/dropfiles/drop_path.h"
#include "door/dropfiles/dropfiles.h"
#include "door/dropfiles/lines.h"
#include "door/session.h"
#include "platform/console/console.h"
#include "util/text.h"

namespace {

constexpr size_t kCallinfoLines = 31;

}  // namespace

void ReadCallinfoBbs() {
  DoorSession& s = doorSession;
  ConsoleWriteLn("Opening file \"Callinfo.bbs\"");
  const DropLines file =
      DropReadLinesOrExit(DropFilePath("callinfo.bbs"), kCallinfoLines, "\a\aError in opening \"Callinfo.bbs\"");
  const std::vector<std::string>& lines = file.lines;

  DropSplitName(lines[0], s.userFirstName, s.userLastName);
  s.securityLevel = static_cast<uint16_t>(NumberOrZero(lines[3]));
  s.graphicsMode = UpperText(lines[5]) == "COLOR" ? 3 : 1;
  // A short file (or one from a board that leaves the tail out) has no "REMOTE": local.
  s.localMode = UpperText(lines[27]) != "REMOTE";
  s.comPort = static_cast<uint8_t>(DropDigitAt(lines[28], 4));
  s.baudRate = static_cast<uint32_t>(NumberOrZero(lines[30]));
  s.timeLeft = static_cast<int16_t>(DropNeededNumber(file, 5, lines[4], "a number of minutes"));
}
