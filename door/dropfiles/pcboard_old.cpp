// ReadPcboardOld: PCBOARD.SYS as PCBoard 12 wrote it.
#include <cmath>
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

double WholeSeconds(const std::string& record, size_t offset) {
  return std::trunc(MbfSingleToDouble(reinterpret_cast<const unsigned char*>(record.data() + offset)));
}

// The board keeps the session's seconds as three running figures; what is left is
// A + B - C. A result below zero (clocks crossing midnight, a damaged file) means no time,
// not the 251 minutes its low byte would give.
int16_t MinutesLeft(const std::string& record) {
  const double a = WholeSeconds(record, kPcbOldTimeA);
  const double b = WholeSeconds(record, kPcbOldTimeB);
  const double c = WholeSeconds(record, kPcbOldTimeC);
  const double minutes = std::round((b - (c - a)) / 60.0);
  if (minutes > kPcbOldMaxMinutes) return kPcbOldMaxMinutes;
  if (minutes < 0) return 0;
  return static_cast<int16_t>(minutes);
}

}  // namespace

void ReadPcboardOld() {
  DoorSession& s = doorSession;
  s.securityLevel = 0;
  s.localMode = false;

  std::string record;
  if (!PcbReadRecord(record)) {
    DoorStartFailure("\a\a\aCan't read system file PCBOARD.SYS\a\a\a");
    DoorStartFailureKept(PcbRecordProblem());
    ProgramExit(0);
  }

  // Every blank or NUL after the first name is dropped, so "JOHN VAN DYKE" becomes JOHN
  // and VANDYKE.
  s.userFirstName.clear();
  s.userLastName.clear();
  bool inLastName = false;
  for (size_t i = 0; i < kPcbOldNameLength; ++i) {
    const char ch = record[kPcbOldName + i];
    if (ch == ' ' || ch == '\0') {
      inLastName = true;
      continue;
    }
    std::string& name = inLastName ? s.userLastName : s.userFirstName;
    if (name.size() < kNameCapacity) name += DropCleanText(std::string_view(&ch, 1));
  }

  switch (record[kPcbOldSpeedCode]) {
    case '1': s.baudRate = 1200; break;
    case '2': s.baudRate = 2400; break;
    case '4': s.baudRate = 4800; break;
    case '9': s.baudRate = 9600; break;
    case 'L':
      s.localMode = true;
      s.baudRate = 300;
      break;
    default: s.baudRate = 300; break;
  }

  s.graphicsMode = record[kPcbOldGraphics] == '0' ? 1 : 3;
  s.timeLeft = MinutesLeft(record);

  s.userFirstName = UpperText(s.userFirstName);
  s.userLastName = UpperText(s.userLastName);
}
