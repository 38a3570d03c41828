// The inactivity time-out. The clock runs from the last key of either side, so a sysop at
// the console (or a watcher, whose keys arrive as the console's) keeps a session alive.
#include "door/inactivity.h"

#include <algorithm>

#include "door/input.h"
#include "door/output.h"
#include "door/session.h"
#include "door/session_log.h"
#include "platform/os/os.h"
#include "platform/console/console.h"
#include "util/text.h"

namespace {

constexpr int64_t kWarningLeadMs = 60000;
constexpr int kLastLine = 24;

struct InactivityState {
  uint64_t lastActivityMs;  // 0 until the first wait
  bool warned;
  int warningLine;          // where the warning stands, 0 when none is shown
  size_t warningLength;
  int blankedLine;
};
InactivityState inactivity{};

int64_t LimitMs() { return static_cast<int64_t>(doorSession.inactivitySeconds) * 1000; }

int64_t IdleMs() {
  const uint64_t now = ClockMillis();
  if (inactivity.lastActivityMs == 0) inactivity.lastActivityMs = now;
  return static_cast<int64_t>(now - inactivity.lastActivityMs);
}

// The line under the cursor (above it on the last line), from column 1, in the door's
// normal colours; the cursor and the colours in force are put back after it, so a line entry
// or the form editor goes on where it was.
void WriteAside(int line, const std::string& text, bool lineEnd) {
  const int column = ConsoleWhereX();
  const int row = ConsoleWhereY();
  const uint8_t foreground = doorOutput.currentForeground;
  const uint8_t background = doorOutput.currentBackground;
  const bool more = doorOutput.moreEnabled;
  doorOutput.moreEnabled = false;  // a page pause here would be a wait inside the wait
  DoorSetForeground(static_cast<uint8_t>(doorSession.defaultForeground));
  DoorSetBackground(static_cast<uint8_t>(doorSession.defaultBackground));
  DoorGotoXY(1, static_cast<uint8_t>(line));
  if (lineEnd) {
    DoorWriteLn(text);
    return;
  }
  DoorWrite(text);
  DoorSetForeground(foreground);
  DoorSetBackground(background);
  DoorGotoXY(static_cast<uint8_t>(column), static_cast<uint8_t>(row));
  doorOutput.moreEnabled = more;
}

int LineBesideCursor() {
  const int row = ConsoleWhereY();
  return row < kLastLine ? row + 1 : row - 1;
}

}  // namespace

std::string InactivityWarningText(int secondsLeft) {
  return "\a(*** No key for a while: press one within " + IntToText(secondsLeft) +
         (secondsLeft == 1 ? " second" : " seconds") + " to stay ***)";
}

int64_t InactivityWarningLeadMs(int64_t limitMs) { return std::min(kWarningLeadMs, limitMs / 4); }

void DoorNoteActivity() {
  inactivity.lastActivityMs = ClockMillis();
  inactivity.warned = false;
  if (inactivity.warningLine == 0) return;
  WriteAside(inactivity.warningLine, std::string(inactivity.warningLength, ' '), false);
  inactivity.blankedLine = inactivity.warningLine;
  inactivity.warningLine = 0;
}

void DoorCheckInactivity() {
  if (doorSession.inactivitySeconds <= 0) return;
  int64_t idle = IdleMs();
  const int64_t limit = LimitMs();
  const int64_t lead = InactivityWarningLeadMs(limit);
  // A key already waiting is activity that the wait has not taken yet, and the end always
  // follows a warning that stood its full time: a door busy past the warning's moment (a long
  // message, a search) must not end the session before the caller could answer.
  if (idle >= limit && inactivity.warned && !DoorKeyPressed()) {
    const int line = inactivity.warningLine != 0 ? inactivity.warningLine : LineBesideCursor();
    std::string farewell = kInactivityFarewell;
    if (farewell.size() < inactivity.warningLength) farewell.resize(inactivity.warningLength, ' ');
    WriteAside(line, farewell, true);
    ExitKeepLine(kInactivityFarewell);
    SessionLogEnd("inactivity");
    ProgramExit(0);
  }
  if (!inactivity.warned && idle >= limit - lead) {
    inactivity.warned = true;
    if (idle > limit - lead) {
      inactivity.lastActivityMs = ClockMillis() - static_cast<uint64_t>(limit - lead);
      idle = limit - lead;
    }
    const int secondsLeft = static_cast<int>((limit - idle + 999) / 1000);
    const std::string text = InactivityWarningText(secondsLeft);
    inactivity.warningLine = LineBesideCursor();
    inactivity.warningLength = text.size() - 1;  // the bell takes no cell
    WriteAside(inactivity.warningLine, text, false);
  }
}

int DoorInactivityDueMs() {
  constexpr int kFarAway = 1 << 30;
  if (doorSession.inactivitySeconds <= 0) return kFarAway;
  const int64_t limit = LimitMs();
  const int64_t due = (inactivity.warned ? limit : limit - InactivityWarningLeadMs(limit)) - IdleMs();
  return static_cast<int>(std::clamp<int64_t>(due, 0, kFarAway));
}

int DoorTakeInactivityBlankedLine() {
  const int line = inactivity.blankedLine;
  inactivity.blankedLine = 0;
  return line;
}
