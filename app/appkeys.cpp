// The application's own key reader: one key from the caller or the sysop, with the caller's
// DoorWay extended keys and ANSI cursor keys given as the PC's extended codes.
#include "app/app.h"
#include "door/input.h"
#include "door/session.h"
#include "platform/keyboard.h"
#include "serial/serial.h"
#include "util/files.h"
#include "util/keys.h"

namespace {

constexpr int kSequenceGapMs = 50;    // a terminal sends a cursor key's bytes together
constexpr int kDoorWayGapMs = 500;    // the scan code follows its 0 at once, even at 300 bps

// A byte read while looking for an escape sequence that turned out not to be one; it is the
// next key.
int heldCallerByte = -1;

bool NextCallerByte(uint8_t& byte, int timeoutMs) {
  if (!DoorAwaitCallerByte(timeoutMs)) return false;
  byte = SerialReceive();
  return true;
}

uint8_t ExtendedForFinal(uint8_t final) {
  switch (final) {
    case 'A': return 72;
    case 'B': return 80;
    case 'C': return 77;
    case 'D': return 75;
    case 'H': return 71;
    case 'F': case 'K': return 79;
    case 'Z': return 15;
    default: return 0;
  }
}

uint8_t ExtendedForTilde(int number) {
  switch (number) {
    case 1: case 7: return 71;
    case 4: case 8: return 79;
    case 3: return 83;
    default: return 0;
  }
}

// After ESC: "[" and a final letter, "[", digits and "~", or "O" and a letter (a terminal
// whose cursor keys are in application mode). Anything else after ESC leaves the ESC as the
// key and the byte for the next read; an unknown sequence is dropped whole.
void DecodeCallerEscape(uint8_t& key, uint8_t& extended) {
  uint8_t introducer;
  if (!NextCallerByte(introducer, kSequenceGapMs)) return;  // a lone ESC
  if (introducer != '[' && introducer != 'O') {
    heldCallerByte = introducer;
    return;
  }
  uint8_t b;
  if (!NextCallerByte(b, kSequenceGapMs)) {
    heldCallerByte = introducer;
    return;
  }
  key = 0;
  if (introducer == 'O') {
    extended = ExtendedForFinal(b);
    return;
  }
  if (b >= '0' && b <= '9') {
    int number = 0;
    for (int digits = 0; b >= '0' && b <= '9' && digits < 3; ++digits) {
      number = number * 10 + (b - '0');
      if (!NextCallerByte(b, kSequenceGapMs)) return;
    }
    extended = b == '~' ? ExtendedForTilde(number) : 0;
    return;
  }
  extended = ExtendedForFinal(b);
}

bool TakeCallerKey(uint8_t& key, uint8_t& extended) {
  if (heldCallerByte >= 0) {
    key = static_cast<uint8_t>(heldCallerByte);
    heldCallerByte = -1;
    return true;
  }
  if (doorSession.localMode || !SerialCharReady()) return false;
  key = SerialReceive();
  if (key == 0) {
    uint8_t scan;
    if (NextCallerByte(scan, kDoorWayGapMs)) extended = scan;
  } else if (key == kKeyEsc) {
    DecodeCallerEscape(key, extended);
  }
  return true;
}

}  // namespace

void ReadAppKey(uint8_t& key, uint8_t& extended) {
  key = 0;
  extended = 0;
  // The sysop's type-ahead is kept: a burst typed on the console arrives key by key, in
  // order, as the caller's does. The screens that must not take stale keys flush them.
  bool firstPass = true;
  for (;;) {
    DoorSuperviseWait(firstPass);
    firstPass = false;
    if (TakeCallerKey(key, extended)) {
      if (key != 0 || extended != 0) return;
    } else if (KeyboardKeyPressed()) {
      key = KeyboardReadKey();
      if (key == 0) extended = KeyboardReadKey();
      if (key != 0 || extended != 0) return;
    }
    DoorIdle();
  }
}
