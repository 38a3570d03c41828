// ReadPcboardNew: PCBOARD.SYS as PCBoard 14 wrote it.
#include <string>

#include "door/dropfiles/dropfiles.h"
#include "door/dropfiles/lines.h"
#include "door/dropfiles/pcboard_format.h"
#include "door/dropfiles/pcboard_record.h"
#include "door/session.h"
#include "door/startup.h"
#include "platform/console/console.h"
#include "platform/os/os.h"
#include "util/text.h"

namespace {

bool Padding(char ch) { return ch == ' ' || ch == '\0'; }

// Newer boards pad with NULs where older ones wrote blanks, so both are padding. A name
// that is all padding keeps one character, and that one shows as a blank.
std::string TrimName(std::string name) {
  size_t start = 0;
  while (start + 1 < name.size() && Padding(name[start])) ++start;
  name.erase(0, start);
  while (name.size() > 1 && Padding(name.back())) name.pop_back();
  if (name.size() == 1 && name[0] == '\0') name[0] = ' ';
  return UpperText(DropCleanText(name));
}

}  // namespace

void ReadPcboardNew() {
  DoorSession& s = doorSession;
  std::string record;
  if (!PcbReadRecord(record)) {
    DoorStartFailure("...Unable to open PCBoard.Sys file...");
    DoorStartFailureKept(PcbRecordProblem());
    ProgramExit(0);
  }

  const std::string firstName = record.substr(kPcbNewFirstName, kPcbNewFirstNameLength);
  const std::string fullName = record.substr(kPcbNewFullName, kPcbNewFullNameLength);
  const size_t blank = fullName.find(' ');
  const std::string lastName = blank == std::string::npos ? fullName : fullName.substr(blank + 1);

  // "2400 " would fail on its blank: make it a non-digit that the four-character retry
  // below then leaves out.
  std::string speedField = record.substr(kPcbNewSpeed, kPcbNewSpeedLength);
  if (speedField[4] == ' ') speedField[4] = '.';

  const char portByte = record[kPcbNewPort];
  uint16_t port = static_cast<uint16_t>(NumberOrZero(std::string(1, portByte)));

  int32_t speed = 0;
  int error = ParseNumber(speedField, speed);
  if (error == 5) error = ParseNumber(std::string_view(speedField).substr(0, 4), speed);
  if (error != 0) {
    speed = 0;
    port = 0;
  }
  const uint16_t speed16 = static_cast<uint16_t>(speed);

  ConsoleWriteLn("      Port:" + std::string(1, portByte) + " - " + IntToText(port));
  ConsoleWriteLn("      Baud:" + speedField.substr(0, 4) + " - " + IntToText(speed16) +
                 " Err:" + IntToText(error));

  // A speed of 120 or 240 in the file stands for 1200 or 2400.
  if (speed == 120) speed = 1200;
  if (speed == 240) speed = 2400;

  // An unknown graphics flag gives plain text: sending ANSI to a terminal that may not
  // take it garbles every screen, while plain text always reads.
  const char graphicsFlag = record[kPcbNewGraphics];
  const int graphics = graphicsFlag == 'Y' ? 2 : 0;

  const uint16_t minutes = static_cast<uint16_t>(static_cast<uint8_t>(record[kPcbNewMinutes]) |
                                                 static_cast<uint8_t>(record[kPcbNewMinutes + 1]) << 8);
  ConsoleWriteLn("  Time Left:" + IntToText(minutes));

  s.userFirstName = TrimName(firstName);
  s.userLastName = TrimName(lastName);
  s.comPort = static_cast<uint8_t>(port);
  s.baudRate = static_cast<uint32_t>(speed);
  s.graphicsMode = static_cast<int16_t>(graphics + 1);
  s.timeLeft = static_cast<int16_t>(minutes);
  s.securityLevel = 50;
  s.localMode = s.baudRate == 0 || s.comPort == 0;
}
