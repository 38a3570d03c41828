// Session supervision: time since start, the sysop's credit, the status line, the time
// limit, carrier loss and the exit procedure.
#pragma once

#include <cstdint>

#include "platform/os/os.h"

struct DoorSupervisionState {
  int16_t timeCredit;
  bool filterIndicatorOn;
  bool statusNeedsFullDraw;
  int startTextMode;
  // ClockMillis at the wall clock's whole second the session started in, so the seconds
  // field turns over with the shown clock's seconds, as when both came from one clock.
  uint64_t startMillis;
};
extern DoorSupervisionState doorSupervision;

// Starts the session's time account at the wall-clock time `now` just read.
void DoorStartClock(const ClockTime& now);
void TimeElapsed(uint16_t& hours, uint16_t& minutes, uint16_t& seconds);
int16_t MinutesLeft();
void UpdateStatusLine();
[[noreturn]] void DoorCarrierLost();
void DoorSuperviseStall();  // the line's stall hook (platform/line.h)
void DoorExitProc();
