// Session supervision: the time account, the local status line and the ends of a session.
#include "door/supervision.h"

#include <string>

#include "door/input.h"
#include "door/output.h"
#include "door/session.h"
#include "door/session_log.h"
#include "localscreen/localscreen.h"
#include "platform/os/os.h"
#include "platform/console/console.h"
#include "util/text.h"

DoorSupervisionState doorSupervision{};

namespace {

constexpr int kFilterColumn = 64;
constexpr int kTimeColumn = 70;

void StatusWriteAt(int column, std::string_view text) {
  ConsoleGotoXY(column, doorSession.screenLines);
  ConsoleWrite(text);
}

}  // namespace

void DoorStartClock(const ClockTime& now) {
  doorSupervision.startMillis = ClockMillis() - static_cast<uint64_t>(now.hundredths) * 10;
}

// From the monotonic clock: a daylight-saving change or a step of the system clock during a
// session moves neither the time left nor the end of the session.
void TimeElapsed(uint16_t& hours, uint16_t& minutes, uint16_t& seconds) {
  const uint64_t now = ClockMillis();
  const uint64_t start = doorSupervision.startMillis;
  int64_t d = now > start ? static_cast<int64_t>((now - start) / 1000) : 0;
  hours = d >= 3600 ? static_cast<uint16_t>(d / 3600) : 0;
  d -= hours * 3600;
  minutes = d >= 60 ? static_cast<uint16_t>(d / 60) : 0;
  d -= minutes * 60;
  seconds = static_cast<uint16_t>(d);
}

int16_t MinutesLeft() {
  uint16_t h, m, s;
  TimeElapsed(h, m, s);
  return static_cast<int16_t>(doorSession.timeLeft + doorSupervision.timeCredit - (60 * h + m));
}

void UpdateStatusLine() {
  int column = ConsoleWhereX();
  int row = ConsoleWhereY();
  LocalCursorOff();
  ConsoleWindow(1, 1, kScreenColumns, doorSession.screenLines);
  uint16_t foreground = doorOutput.localForeground;
  uint16_t background = doorOutput.localBackground;
  SetLocalForeground(doorSession.statusForeground);
  SetLocalBackground(doorSession.statusBackground);

  if (doorSupervision.statusNeedsFullDraw) {
    ConsoleGotoXY(1, doorSession.screenLines);
    ConsoleClrEol();
    ConsoleWrite(doorSession.userFirstName + " " + doorSession.userLastName);
    std::string title = doorSession.doorTitle + " - Node " + IntToText(doorSession.nodeNumber);
    StatusWriteAt(40 - static_cast<int>(title.size() / 2), title);
    doorSupervision.statusNeedsFullDraw = false;
    if (doorSession.filterAllow) StatusWriteAt(kFilterColumn, "F-OFF");
  }
  if (doorSession.filterAllow) {
    if (doorSupervision.filterIndicatorOn && !doorOutput.filterActive) {
      StatusWriteAt(kFilterColumn, "F-OFF");
      doorSupervision.filterIndicatorOn = false;
    }
    if (!doorSupervision.filterIndicatorOn && doorOutput.filterActive) {
      StatusWriteAt(kFilterColumn, "F-ON ");
      doorSupervision.filterIndicatorOn = true;
    }
  }

  uint16_t h, m, s;
  TimeElapsed(h, m, s);
  int minutesShown = doorSession.timeLeft - 1 + doorSupervision.timeCredit - (60 * h + m);
  StatusWriteAt(kTimeColumn, IntToText(minutesShown) + ":" + IntToText(60 - s) + "   ");

  // The end message is written where the cursor stands on the status row. Its two lines may
  // complete a page, and a "<More>" pause there would hold a caller whose time is up for as
  // long as nobody presses a key, so the pause is off from here to the end.
  if (MinutesLeft() < 1) {
    doorOutput.moreEnabled = false;
    LocalCursorOn();
    DoorWriteLn("(*** Time limit exceeded ***)");
    DoorWriteLn("");
    ExitKeepLine("(*** Time limit exceeded ***)");
    SessionLogEnd("time limit");
    ProgramExit(0);
  }

  SetLocalForeground(foreground);
  SetLocalBackground(background);
  ConsoleWindow(1, 1, kScreenColumns, doorSession.screenLines - 1);
  ConsoleGotoXY(column, row);
  LocalCursorOn();
}

// A caller who takes none of the door's output holds it inside a flush; the session's clock,
// its status line and its time limit go on meanwhile, as in any wait.
void DoorSuperviseStall() {
  DoorSuperviseWait(true);
  ConsoleRefresh();
}

void DoorCarrierLost() {
  ConsoleWriteLn("");
  ConsoleWriteLn("Carrier Dropped, returning to BBS.");
  ExitKeepLine("Carrier Dropped, returning to BBS.");
  SessionLogEnd("carrier loss");
  ProgramExit(0);
}

// Re-selecting the same text mode would clear the screen and wipe the session's last words
// ("Carrier Dropped...") off the sysop's terminal, so the mode is re-selected only when the
// session changed it (43LINE).
void DoorExitProc() {
  if (ConsoleTextMode() != doorSupervision.startTextMode) ConsoleSetTextMode(doorSupervision.startTextMode);
  LocalCursorOn();
}
