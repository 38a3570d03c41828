// ReadChainTxt: CHAIN.TXT of WWIV, the one drop file that also names the board and sysop.
#include <string>

#include "door/dropfiles/drop_path.h"
#include "door/dropfiles/dropfiles.h"
#include "door/dropfiles/lines.h"
#include "door/session.h"
#include "platform/console/console.h"
#include "util/text.h"

namespace {

constexpr size_t kChainLines = 23;

// WWIV writes the seconds left with a fraction ("3600.000", sometimes fewer decimals or
// none); only the whole seconds count.
int16_t MinutesFromSeconds(const DropLines& file, size_t lineNumber) {
  std::string whole = StripChar(file.lines[lineNumber - 1], 'B', ' ');
  const size_t point = whole.find('.');
  if (point != std::string::npos) whole = StripChar(whole.substr(0, point), 'R', ' ');
  const int64_t seconds = DropNeededNumber(file, lineNumber, whole, "a number of seconds");
  const int64_t magnitude = seconds < 0 ? -seconds : seconds;
  const int64_t minutes = (magnitude + 30) / 60;  // halves away from zero
  return static_cast<int16_t>(seconds < 0 ? -minutes : minutes);
}

}  // namespace

void ReadChainTxt() {
  DoorSession& s = doorSession;
  ConsoleWriteLn("Opening file \"Chain.txt\"");
  const DropLines file =
      DropReadLinesOrExit(DropFilePath("chain.txt"), kChainLines, "\a\aError in opening \"Chain.txt\"");
  const std::vector<std::string>& lines = file.lines;

  DropSplitName(lines[1], s.userFirstName, s.userLastName);
  s.securityLevel = static_cast<uint16_t>(NumberOrZero(lines[10]));
  s.graphicsMode = lines[13] == "0" ? 1 : 3;
  s.localMode = lines[14] == "0";
  s.baudRate = static_cast<uint32_t>(NumberOrZero(lines[19]));
  s.comPort = static_cast<uint8_t>(NumberOrZero(lines[20]));
  s.bbsName = CutToLength(DropCleanText(lines[21]), kBbsNameCapacity);

  // The sysop's last name loses its blanks: "JOHN VAN DYKE" signs as JOHN VANDYKE.
  const std::string sysop = DropCleanText(lines[22]);
  const size_t blank = sysop.find(' ');
  if (blank == std::string::npos) {
    s.sysopFirstName = CutToLength(sysop, kNameCapacity);
    s.sysopLastName.clear();
  } else {
    s.sysopFirstName = CutToLength(sysop.substr(0, blank), kNameCapacity);
    s.sysopLastName = CutToLength(StripChar(sysop.substr(blank + 1), 'A', ' '), kNameCapacity);
  }
  s.timeLeft = MinutesFromSeconds(file, 16);
}
