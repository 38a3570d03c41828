// ReadInfoBbs: INFO.BBS of Phoenix.
#include <string>

#include "door/dropfiles/drop_path.h"
#include "door/dropfiles/dropfiles.h"
#include "door/dropfiles/lines.h"
#include "door/session.h"
#include "platform/console/console.h"
#include "util/text.h"

namespace {

constexpr size_t kInfoLines = 9;

}  // namespace

void ReadInfoBbs() {
  DoorSession& s = doorSession;
  ConsoleWriteLn("Opening file \"info.bbs\"");
  const std::vector<std::string> lines =
      DropReadLinesOrExit(DropFilePath("info.bbs"), kInfoLines, "\a\aError in opening \"info.bbs\"");

  DropSplitName(lines[0], s.userFirstName, s.userLastName);
  s.baudRate = static_cast<uint32_t>(NumberOrZero(lines[1]));
  s.comPort = static_cast<uint8_t>(NumberOrZero(lines[2]));
  s.securityLevel = static_cast<uint16_t>(NumberOrZero(lines[3]));
  s.localMode = UpperText(lines[4]) == "TRUE";
  s.timeLeft = static_cast<int16_t>(NumberOrZero(lines[6]));
  // Deliberately not upper-cased like the local flag: only "TRUE" as written turns ANSI on.
  s.graphicsMode = lines[7] == "TRUE" ? 3 : 1;
}
