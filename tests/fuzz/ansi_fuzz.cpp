// libFuzzer entry for the local ANSI renderer and the music parser (built with
// -DTABRINEL_FUZZ=ON, run by scripts/run-fuzz.sh).
// "M" is turned into "N" for the renderer so that no music string starts: playing one
// waits out its notes, which would only slow the search. The music commands go straight
// to the parser instead.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "localscreen/localscreen.h"
#include "localscreen/music.h"
#include "platform/console/console.h"
#include "platform/pc/pc.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool opened = [] {
    setenv("TABRINEL_CONSOLE", "none", 1);
    ConsoleOpen();
    SpeakerRecordForTesting(true);
    return true;
  }();
  (void)opened;

  // The first byte picks a window, so narrow and offset windows are searched too.
  int shape = size ? data[0] % 4 : 0;
  const int windows[4][4] = {{1, 1, 80, 24}, {10, 5, 30, 12}, {40, 20, 42, 22}, {1, 1, 80, 25}};
  ConsoleWindow(windows[shape][0], windows[shape][1], windows[shape][2], windows[shape][3]);

  std::string text(reinterpret_cast<const char*>(data), size);
  for (char& c : text)
    if (c == 'M') c = 'N';
  // Pieces of varying size, as texts arrive from door output.
  size_t pos = 0, piece = 1;
  while (pos < text.size()) {
    LocalAnsiWrite(std::string_view(text).substr(pos, piece));
    pos += piece;
    piece = piece % 7 + 1;
    int x = ConsoleWhereX(), y = ConsoleWhereY();
    if (x < 1 || y < 1 || x > windows[shape][2] - windows[shape][0] + 1 ||
        y > windows[shape][3] - windows[shape][1] + 1)
      std::abort();
  }

  MusicState state;
  for (const MusicTone& tone : MusicParse(std::string_view(reinterpret_cast<const char*>(data), size), state))
    if (tone.soundMs < 0 || tone.silentMs < 0) std::abort();
  return 0;
}
