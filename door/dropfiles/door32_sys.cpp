// ReadDoor32Sys: DOOR32.SYS, the drop file of today's 32-bit and Linux boards, which also
// names the caller's line: a local session, a serial line or a connected socket by handle.
#include <string>

#include "door/dropfiles/drop_path.h"
#include "door/dropfiles/dropfiles.h"
#include "door/dropfiles/lines.h"
#include "door/launch.h"
#include "door/session.h"
#include "util/text.h"

namespace {

constexpr size_t kDoor32Lines = 11;

enum CommType { kCommLocal = 0, kCommSerial = 1, kCommTelnet = 2 };

}  // namespace

void ReadDoor32Sys() {
  DoorSession& s = doorSession;
  DropLines file =
      DropReadLinesOrExit(DropFilePath("door32.sys"), kDoor32Lines, "\a\aError in opening \"DOOR32.SYS\"");
  DropTrimNulPadding(file.lines);
  const std::vector<std::string>& lines = file.lines;

  s.baudRate = static_cast<uint32_t>(DropTrimmedNumber(lines[2]));
  // The real name, or the alias when the board leaves the real name out.
  DropSplitName(lines[5].empty() ? lines[6] : lines[5], s.userFirstName, s.userLastName);
  s.securityLevel = static_cast<uint16_t>(DropTrimmedNumber(lines[7]));
  // 0 is plain ASCII; ANSI, AVATAR, RIP and "maximum" all take ANSI.
  s.graphicsMode = DropTrimmedNumber(lines[9]) >= 1 ? 3 : 1;
  s.nodeNumber = static_cast<uint8_t>(DropTrimmedNumber(lines[10]));
  // Without these there is no telling where the caller is, or for how long.
  const int32_t comm = DropNeededNumber(file, 1, StripChar(lines[0], 'B', ' '), "a comm type (0 local, 1 serial, 2 telnet)");
  const int32_t handle = DropNeededNumber(file, 2, StripChar(lines[1], 'B', ' '), "a handle number");
  s.timeLeft = static_cast<int16_t>(DropNeededNumber(file, 9, StripChar(lines[8], 'B', ' '), "a number of minutes"));

  // The handle decides the line: -1 (a board's standard I/O mode), 0 and 1 are standard input
  // and output, whatever the comm type says, since a caller is on them when a board writes
  // that. A local session needs a local comm type and any other handle.
  const bool onStdio = handle >= -1 && handle <= 1;
  if (comm != kCommSerial && comm != kCommTelnet && !onStdio) {
    s.localMode = true;
    s.comPort = 0;
    return;
  }
  s.localMode = false;
  s.comPort = 1;
  doorLaunch.lineSetting = LaunchLineForHandle(handle, comm == kCommTelnet);
  doorLaunch.lineHandle = handle;
  doorLaunch.lineSource = "DOOR32.SYS";
}
