// Door input: one key stream from the caller and the sysop, the escape decoder, the line
// editor with type-ahead. DoorWaitKey is the session's heartbeat: carrier, hot keys, status
// line and time limit are served there.
#pragma once

#include <cstdint>
#include <string>

struct DoorInputState {
  uint8_t heldKey;
  bool lastKeyFromRemote;
  std::string stackedInput;
};
extern DoorInputState doorInput;

constexpr uint8_t kFieldForeground = 0;
constexpr uint8_t kFieldBackground = 7;
constexpr uint8_t kAnswerForeground = 15;

// Nothing held, typed ahead or half decoded: as a session starts.
void DoorInputReset();
uint8_t DoorWaitKey();
uint8_t DoorReadKey();
bool DoorKeyPressed();
void DoorReadLine(std::string& answer, uint16_t maximum, bool showField);
void TakeStackedAnswer(std::string& answer);

// One pass of the session's supervision, shared by every key wait (DoorWaitKey and the
// application's ReadAppKey): ends the session on carrier loss or when the time is up,
// refreshes the status line on the first pass and about once a second after.
// firstPass starts a wait.
void DoorSuperviseWait(bool firstPass);
// Sleeps until a key may be waiting, at most until the next status refresh is due.
void DoorIdle();
// Waits up to timeoutMs for a byte from the caller (the rest of an escape sequence).
bool DoorAwaitCallerByte(int timeoutMs);
