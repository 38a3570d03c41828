// The application's own key reader: one key from the caller or the sysop, with the caller's
// DoorWay extended keys and ANSI cursor keys given as the PC's extended codes.
#include <deque>
#include <string>

#include "app/app.h"
#include "door/inactivity.h"
#include "door/input.h"
#include "door/session.h"
#include "platform/os/os.h"
#include "platform/console/console.h"
#include "serial/serial.h"

namespace {

// The caller's bytes through the caller's application profile of the key decoder. Bytes are
// taken off the line one at a time and only while a key is unfinished, so keys typed ahead
// for a line entry stay on the line for it.
KeyDecoder callerDecoder{KeyProfile::CallerApp};
std::deque<uint8_t> callerKeys;

// Runs the decoder until it has a key or gives up on the bytes it holds.
void DecodeCallerBytes() {
  KeyDecoderFeed(callerDecoder, std::string(1, static_cast<char>(SerialReceive())), ClockMillis(), callerKeys);
  while (!callerDecoder.pending.empty()) {
    uint64_t deadline = KeyDecoderDeadline(callerDecoder);
    uint64_t now = ClockMillis();
    if (now < deadline && DoorAwaitCallerByte(static_cast<int>(deadline - now))) {
      KeyDecoderFeed(callerDecoder, std::string(1, static_cast<char>(SerialReceive())), ClockMillis(), callerKeys);
    } else {
      KeyDecoderSettle(callerDecoder, kKeyNoDeadline, callerKeys);
    }
  }
}

bool TakeCallerKey(uint8_t& key, uint8_t& extended) {
  if (callerKeys.empty()) {
    if (doorSession.localMode || !SerialCharReady()) return false;
    DecodeCallerBytes();
    if (callerKeys.empty()) return true;  // dropped: an unknown sequence, or a 0 with no scan code
  }
  key = callerKeys.front();
  callerKeys.pop_front();
  if (key == kKeyNone && !callerKeys.empty()) {
    extended = callerKeys.front();
    callerKeys.pop_front();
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
      if (key != 0 || extended != 0) {
        DoorNoteActivity();
        return;
      }
    } else if (KeyboardKeyPressed()) {
      key = KeyboardReadKey();
      if (key == 0) extended = KeyboardReadKey();
      if (key != 0 || extended != 0) {
        DoorNoteActivity();
        return;
      }
    }
    DoorIdle();
  }
}
