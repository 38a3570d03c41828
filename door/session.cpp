/*
 * Defines the process-wide session record and puts it, with the output, input and supervision
 * state, back to a known start.
 */
#include "door/session.h"

#include "door/input.h"
#include "door/output.h"
#include "door/supervision.h"

DoorSession doorSession{};

void DoorResetForTesting() {
  doorSession = DoorSession{};
  doorSession.ansiEnabled = true;
  doorSession.localColor = true;
  doorSession.screenLines = 25;
  doorSession.defaultForeground = 7;
  // Left zeroed, the map would turn every colour DoorSetForeground takes into 0.
  for (int i = 0; i < 16; ++i) doorSession.foregroundRemap[i] = static_cast<uint8_t>(i);
  for (int i = 0; i < 8; ++i) doorSession.backgroundRemap[i] = static_cast<uint8_t>(i);
  doorOutput = DoorOutputState{};
  doorOutput.currentForeground = 7;
  doorOutput.moreEnabled = true;
  // Counting from 1, the 23rd DoorWriteLn reaches 24 and pauses.
  doorOutput.lineCount = 1;
  DoorInputReset();
  doorSupervision = DoorSupervisionState{};
  doorSupervision.statusNeedsFullDraw = true;
}
