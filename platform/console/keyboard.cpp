// The local keyboard: decoded keys waiting in a queue, as in the BIOS keyboard buffer.
#include "platform/console/console.h"

#include <deque>

#include "platform/os/os.h"
#include "platform/console/console_internal.h"

namespace {

KeyDecoder decoder;
std::deque<uint8_t> keys;

// Long enough to cost nothing, short enough that a lost wake-up is never fatal.
constexpr int kReadKeyWaitMillis = 1000;

// A watcher's keys are the local keyboard's too, so a headless door that is watched still
// has someone to answer; and bytes waiting to be settled are a key on its way.
bool KeyboardHasSource() { return ConsoleVisible() || (renderMirror.watched && renderMirror.watched()) || KeyboardPendingTimeoutMs() >= 0; }

}  // namespace

void KeyboardFeedTerminalBytes(std::string_view bytes) { KeyDecoderFeed(decoder, bytes, ClockMillis(), keys); }

void KeyboardSettlePending() { KeyDecoderSettle(decoder, ClockMillis(), keys); }

int KeyboardPendingTimeoutMs() {
  uint64_t deadline = KeyDecoderDeadline(decoder);
  if (deadline == 0) return -1;
  uint64_t now = ClockMillis();
  return deadline > now ? static_cast<int>(deadline - now) : 0;
}

bool KeyboardKeyPressed() {
  TerminalReadWaiting();
  KeyboardSettlePending();
  return !keys.empty();
}

uint8_t KeyboardReadKey() {
  while (!KeyboardKeyPressed()) {
    // A console that went away (or never was), and no watcher: nobody has a key to give.
    // The sysop's screen that asked is answered with Enter, so the caller is not held there
    // for good.
    if (!KeyboardHasSource()) return kKeyEnter;
    WaitForEvent(kReadKeyWaitMillis);
  }
  uint8_t key = keys.front();
  keys.pop_front();
  return key;
}

void KeyboardDropTypeAheadAndNextKey() {
  KeyboardDropTypeAhead();
  if (!KeyboardKeyPressed()) return;
  // An extended key is two codes; leaving its scan code behind would hand the next
  // reader half a key.
  if (KeyboardReadKey() == 0 && KeyboardKeyPressed()) KeyboardReadKey();
}

void KeyboardDropTypeAhead() {
  TerminalReadWaiting();
  decoder.pending.clear();
  keys.clear();
}

std::string KeyboardReadLine(int maximum) {
  std::string line;
  for (;;) {
    uint8_t key = KeyboardReadKey();
    if (key == 0) {
      KeyboardReadKey();  // extended keys do not edit this line
    } else if (key == kKeyEnter) {
      ConsoleWriteLn("");
      return line;
    } else if (key == kKeyBackspace) {
      if (!line.empty()) {
        line.pop_back();
        ConsoleWrite("\b \b");
      }
    } else if (key >= 32 && static_cast<int>(line.size()) < maximum) {
      line += static_cast<char>(key);
      ConsolePutGlyph(key);
    }
  }
}

void KeyboardQueueCodes(std::string_view codes) { keys.insert(keys.end(), codes.begin(), codes.end()); }

void KeyboardInjectTerminalBytes(std::string_view bytes) { KeyboardFeedTerminalBytes(bytes); }
