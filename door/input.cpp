// Door input: the key wait every line entry and pause goes through, the caller's cursor-key
// decoder and the line editor with type-ahead.
#include "door/input.h"

#include <algorithm>
#include <deque>
#include <string>

#include "door/hotkeys.h"
#include "door/inactivity.h"
#include "door/output.h"
#include "door/session.h"
#include "door/supervision.h"
#include "platform/console/console.h"
#include "platform/line/line.h"
#include "platform/os/os.h"
#include "serial/serial.h"

DoorInputState doorInput{};

namespace {

constexpr size_t kEditorMax = 200;
// Code page 437 from Ç to ■; FFh, the no-break space, looks like nothing typed.
constexpr uint8_t kFirstCp437Letter = 0x80, kLastCp437Symbol = 0xFE;
// The pause after each key is the time the rest of a cursor key's sequence has to arrive:
// the line decoder settles as soon as nothing more is waiting, so without it an ESC read
// the moment it came would be taken alone and its "[A" typed. A terminal sends the sequence
// at once, and 20 ms covers the next byte down to 600 bps; ESC "[" then waits for its final.
constexpr int kKeyPauseMs = 20;

// The status line is redrawn when the clock's second changes, so its seconds field counts
// down one by one; between redraws the door sleeps until the next second begins.
int lastStatusSecond = -1;

bool CallerByteWaiting() { return !doorSession.localMode && SerialCharReady(); }

// The line editor keeps printable ASCII and its three editing keys (Backspace, Tab, Enter);
// every other control code and every byte from 7Fh up is stored and echoed as ".", so an
// answer can never carry a terminal control or line noise to the screens it is shown on
// later. A caller on a UTF-8 terminal is the exception for 80h-FEh: the line has decoded
// each of those bytes from a whole character, so they are letters and symbols as typed.
bool LineEditorTakesAsTyped(uint8_t key) {
  if (key >= 0x20 && key < kKeyDel) return true;
  if (key >= kFirstCp437Letter && key <= kLastCp437Symbol)
    return !doorSession.localMode && LineCallerCharset(doorSession.comPort) == LineCharset::Utf8;
  return key == kKeyBackspace || key == kKeyTab || key == kKeyEnter;
}

// The line input's profile of the key decoder, fed keys from both keyboards; a sequence is
// settled when nothing more is waiting.
KeyDecoder lineDecoder{KeyProfile::CallerLine};
std::deque<uint8_t> lineKeys;

void FeedLineKey(uint8_t key) { KeyDecoderFeed(lineDecoder, std::string(1, static_cast<char>(key)), ClockMillis(), lineKeys); }

// One key for DoorReadKey: a plain key, a cursor key as its diamond control code, or 0 for a
// sequence that was dropped. A second key the sequence gave (what followed a lone ESC) is
// held for the next call.
uint8_t DecodeLineKey() {
  uint8_t key = DoorWaitKey();
  // Ctrl-N and Ctrl-A never reach a line entry or a pause: Ctrl-N is taken as Ctrl-A, which
  // the caller of this function drops. Only the first key of a sequence is mapped, so a
  // Ctrl-N held back after a lone ESC arrives as it came.
  if (key == kKeyCtrlN) key = kKeyCtrlA;
  Delay(kKeyPauseMs);
  FeedLineKey(key);
  while (!lineDecoder.pending.empty()) {
    if (ClockMillis() >= KeyDecoderDeadline(lineDecoder) && !DoorKeyPressed()) {
      KeyDecoderSettle(lineDecoder, kKeyNoDeadline, lineKeys);
    } else {
      FeedLineKey(DoorWaitKey());
    }
  }
  key = kKeyNone;
  if (!lineKeys.empty()) {
    key = lineKeys.front();
    lineKeys.pop_front();
  }
  if (!lineKeys.empty()) {
    doorInput.heldKey = lineKeys.front();
    lineKeys.pop_front();
  }
  return key;
}

}  // namespace

void DoorSuperviseWait(bool firstPass) {
  if (!doorSession.localMode && !SerialCarrier()) DoorCarrierLost();
  DoorCheckInactivity();
  if (!doorSession.statusLineEnabled) return;
  ClockTime now = ClockGetTime();
  if (firstPass || now.second != lastStatusSecond) {
    lastStatusSecond = now.second;
    UpdateStatusLine();
  }
}

void DoorIdle() {
  // Bytes already taken off the line into a driver's buffer would not wake the wait.
  if (DoorKeyPressed()) return;
  ClockTime now = ClockGetTime();
  int untilNextSecond = (100 - now.hundredths) * 10 + 5;
  WaitForEvent(std::min(untilNextSecond, DoorInactivityDueMs()));
}

bool DoorAwaitCallerByte(int timeoutMs) {
  if (doorSession.localMode) return false;
  uint64_t deadline = ClockMillis() + static_cast<uint64_t>(timeoutMs);
  for (;;) {
    if (SerialCharReady()) return true;
    uint64_t now = ClockMillis();
    if (now >= deadline || !SerialCarrier()) return false;
    WaitForEvent(static_cast<int>(deadline - now));
  }
}

void DoorInputReset() {
  doorInput = DoorInputState{};
  lineDecoder.pending.clear();
  lineKeys.clear();
}

uint8_t DoorWaitKey() {
  doorInput.lastKeyFromRemote = false;
  bool firstPass = true;
  for (;;) {
    DoorSuperviseWait(firstPass);
    firstPass = false;
    uint8_t key = 0;
    if (CallerByteWaiting()) {
      key = SerialReceive();
      doorInput.lastKeyFromRemote = key != 0;
    }
    // A caller byte and a local key in the same pass: the local key waits for the next pass
    // rather than throwing the caller's byte away.
    if (key == 0 && KeyboardKeyPressed()) {
      key = KeyboardReadKey();
      if (key == 0 && KeyboardKeyPressed()) {
        uint8_t scan = KeyboardReadKey();
        key = DoorServeHotKey(scan) ? 0 : scan;
      }
      // A hot key counts too: the shell or the chat it ran may have taken minutes.
      DoorNoteActivity();
      // The chat's last key (its ESC) may have held back the key that came after it; that
      // key is the next one of whoever waits here, ahead of any typed later.
      if (key == 0 && doorInput.heldKey != 0) {
        key = doorInput.heldKey;
        doorInput.heldKey = 0;
      }
    } else if (key != 0) {
      DoorNoteActivity();
    }
    if (key != 0) return key;
    DoorIdle();
  }
}

bool DoorKeyPressed() { return CallerByteWaiting() || KeyboardKeyPressed(); }

uint8_t DoorReadKey() {
  for (;;) {
    uint8_t key;
    if (doorInput.heldKey != 0) {
      key = doorInput.heldKey;
      doorInput.heldKey = 0;
    } else {
      key = DecodeLineKey();
    }
    if (key == kKeyNone || key == kKeyCtrlA) continue;
    return key;
  }
}

void TakeStackedAnswer(std::string& answer) {
  std::string& stacked = doorInput.stackedInput;
  if (stacked.empty()) {
    answer.clear();
    return;
  }
  size_t sep = stacked.find(';');
  if (sep == std::string::npos) {
    answer = stacked;
    stacked.clear();
  } else {
    answer = stacked.substr(0, sep);
    stacked = stacked.substr(sep + 1);
  }
}

void DoorReadLine(std::string& answer, uint16_t maximum, bool showField) {
  uint8_t rememberedForeground = doorOutput.currentForeground;
  uint8_t rememberedBackground = doorOutput.currentBackground;

  TakeStackedAnswer(answer);
  if (!answer.empty()) {
    DoorSetForeground(kAnswerForeground);
    if (answer.size() > maximum) answer.resize(maximum);
    DoorWrite(answer);
    DoorSetForeground(rememberedForeground);
    return;
  }

  if (!doorSession.ansiEnabled) showField = false;
  int fieldStart = 0;
  if (showField) {
    DoorSetForeground(kFieldForeground);
    DoorSetBackground(kFieldBackground);
    for (int i = 0; i < maximum; ++i) DoorWrite(" ");
    for (int i = 0; i < maximum; ++i) DoorWrite("\b");
    fieldStart = ConsoleWhereX();
  }

  answer.clear();
  uint8_t key = 0;
  while (key != kKeyEnter) {
    key = DoorReadKey();
    if (!LineEditorTakesAsTyped(key)) key = '.';
    if (key != kKeyBackspace && key != kKeyEnter && answer.size() < maximum) {
      answer += static_cast<char>(key);
      DoorWrite(std::string(1, static_cast<char>(key)));
    }
    if (answer.size() > kEditorMax) answer.erase(0, 1);
    if (key == kKeyBackspace && !answer.empty()) {
      answer.pop_back();
      DoorWrite("\b");
      DoorWrite(" ");
      DoorWrite("\b");
    }
  }

  if (showField) {
    DoorSetForeground(kAnswerForeground);
    DoorSetBackground(rememberedBackground);
    // Both loops are bounded: a field that runs past column 80 wraps, and its column would
    // otherwise never reach the field's end.
    for (int i = 0; ConsoleWhereX() > fieldStart && i <= maximum; ++i) DoorWrite("\b");
    DoorWrite(answer);
    int column = ConsoleWhereX();
    for (int i = 0; column < fieldStart + maximum && i < maximum; ++i) {
      DoorWrite(" ");
      int next = ConsoleWhereX();
      if (next < column) break;
      column = next;
    }
    DoorSetForeground(rememberedForeground);
  }
  DoorWriteLn("");

  if (answer.find(';') != std::string::npos) {
    doorInput.stackedInput = answer;
    TakeStackedAnswer(answer);
    if (answer.size() > maximum) answer.resize(maximum);
  }
}
