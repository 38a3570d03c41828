// Session supervision: time since start, the sysop's credit, the status line, the time
// limit, carrier loss and the exit procedure.
#pragma once

#include <cstdint>

struct DoorSupervisionState {
  int16_t timeCredit;
  bool filterIndicatorOn;
  bool statusNeedsFullDraw;
  int startTextMode;
};
extern DoorSupervisionState doorSupervision;

void TimeElapsed(uint16_t& hours, uint16_t& minutes, uint16_t& seconds);
int16_t MinutesLeft();
void UpdateStatusLine();
[[noreturn]] void DoorCarrierLost();
void DoorSuperviseStall();  // the line's stall hook (platform/line.h)
void DoorExitProc();
