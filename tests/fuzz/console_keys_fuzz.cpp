// libFuzzer entry for the sysop's key decoder and the text screen with its renderer (built
// with -DTABRINEL_FUZZ=ON, run by scripts/run-fuzz.sh).
// The input is cut into pieces at each byte FFh's place, fed with growing timestamps (the
// byte after FFh is the pause in milliseconds), so the settle timer is searched as well.
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <string>

#include "platform/console/console.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::string terminal;
  static bool attached = [] {
    ConsoleAttachMemoryTerminalForTesting(&terminal);
    return true;
  }();
  (void)attached;

  KeyDecoder decoder;
  std::deque<uint8_t> keys;
  uint64_t now = 1000;
  std::string piece;
  auto feed = [&] {
    KeyDecoderFeed(decoder, piece, now, keys);
    piece.clear();
    // An extended key is always delivered whole.
    if (!keys.empty() && keys.back() == 0) abort();
  };
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0xFF && i + 1 < size) {
      feed();
      now += data[++i];
      KeyDecoderSettle(decoder, now, keys);
    } else {
      piece += static_cast<char>(data[i]);
    }
  }
  feed();
  KeyDecoderSettle(decoder, now + kKeyEscapeSettleMillis, keys);
  if (!decoder.pending.empty()) abort();  // nothing may stay pending once settled

  // The same bytes as screen output, in a window the first byte picks.
  int shape = size ? data[0] % 3 : 0;
  const int windows[3][4] = {{1, 1, 80, 25}, {10, 5, 30, 12}, {80, 25, 80, 25}};
  ConsoleSetTextMode(size > 1 && (data[1] & 1) ? kTextModeColour80 + kTextModeFont8x8 : kTextModeColour80);
  ConsoleWindow(windows[shape][0], windows[shape][1], windows[shape][2], windows[shape][3]);
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0x01 && i + 2 < size) {
      ConsoleGotoXY(data[i + 1] % 90 - 5, data[i + 2] % 60 - 5);
      ConsoleTextColor(data[i + 1]);
      ConsoleTextBackground(data[i + 2]);
      i += 2;
    } else {
      ConsoleWrite(std::string(1, static_cast<char>(data[i])));
    }
    const TextScreen& s = textScreen;
    if (s.cursorColumn < s.windowLeft || s.cursorColumn > s.windowRight || s.cursorRow < s.windowTop ||
        s.cursorRow > s.windowBottom)
      abort();
  }
  ConsoleRefresh();
  terminal.clear();
  return 0;
}
