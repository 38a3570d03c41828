// ReadDorinfo: DORINFOn.DEF of QuickBBS and RBBS-PC, n being command-line parameter 1.
#include <string>

#include "door/dropfiles/drop_path.h"
#include "door/dropfiles/dropfiles.h"
#include "door/launch.h"
#include "door/dropfiles/lines.h"
#include "door/session.h"
#include "platform/os/os.h"
#include "util/text.h"

namespace {

constexpr size_t kDorinfoLines = 12;

// "2400 BAUD,N,8,1": the speed is whatever stands before the blank in front of BAUD. Today's
// writers (ENiGMA) give the bare speed, "57600": a line without BAUD that starts with digits
// reads those digits, so such a caller is not taken for a local session.
uint32_t SpeedFromLine(const std::string& line) {
  const std::string upper = UpperText(line);
  const size_t baud = upper.find("BAUD");
  if (baud == std::string::npos) {
    const size_t start = upper.find_first_not_of(' ');
    if (start == std::string::npos) return 0;
    const size_t end = upper.find_first_not_of("0123456789", start);
    return static_cast<uint32_t>(NumberOrZero(std::string_view(upper).substr(start, end == std::string::npos ? std::string::npos : end - start)));
  }
  if (baud < 2) return 0;
  return static_cast<uint32_t>(NumberOrZero(std::string_view(upper).substr(0, baud - 1)));
}

}  // namespace

void ReadDorinfo() {
  DoorSession& s = doorSession;
  s.securityLevel = 0;
  // A file named on the command line (DORINFO3.DEF) or -N stands in for a missing parameter 1.
  std::string node = ParamStr(1);
  if (node.empty()) node = DropDorinfoNodeFromName();
  if (node.empty()) node = doorLaunch.nodeText;
  s.nodeNumber = static_cast<uint8_t>(NumberOrZero(node));

  const DropLines file = DropReadLinesOrExit(DropFilePath("DORINFO" + node + ".DEF"), kDorinfoLines,
                                             "\a\aCan't open DORINFO" + node + ".DEF\a\a");
  const std::vector<std::string>& lines = file.lines;

  // Lines 4 and 5 may each make the session local; neither makes it remote again.
  s.localMode = false;
  s.comPort = static_cast<uint8_t>(DropDigitAt(lines[3], 4));
  if (s.comPort == 0) s.localMode = true;
  s.baudRate = SpeedFromLine(lines[4]);
  if (s.baudRate == 0) s.localMode = true;
  s.userFirstName = CutToLength(DropCleanText(lines[6]), kNameCapacity);
  s.userLastName = CutToLength(DropCleanText(lines[7]), kNameCapacity);
  const int32_t graphics = DropTrimmedNumber(lines[9]);
  s.graphicsMode = static_cast<int16_t>(static_cast<int64_t>(graphics) + (s.color1 ? 2 : 1));
  s.securityLevel = static_cast<uint16_t>(DropTrimmedNumber(lines[10]));
  s.timeLeft = static_cast<int16_t>(DropNeededNumber(file, 12, StripChar(lines[11], 'B', ' '), "a number of minutes"));

  s.userFirstName = UpperText(s.userFirstName);
  s.userLastName = UpperText(s.userLastName);
}
