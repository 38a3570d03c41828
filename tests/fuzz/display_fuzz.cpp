// libFuzzer entry for the text-file display: a file of the caller's graphics level shown
// page by page to both screens, the sysop's copy through the local ANSI renderer, while the
// caller answers the pauses and may stop or abort. Input: the graphics level and the
// variant to write, a counted run of the caller's keys, then the file.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "door/display.h"
#include "door/input.h"
#include "door/output.h"
#include "door/session.h"
#include "platform/console/console.h"
#include "platform/pc/pc.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

// The file as written, one per level from the bare name up, and the same name asked for in
// another case.
const char* const kVariants[] = {"SHOW", "show.asc", "SHOW.ANS", "Show.Mus"};
const char* const kAskedFor[] = {"show", "SHOW.ASC", "show.ans", "SHOW.MUS"};
std::string shownName;

void Show() { DoorDisplayFile(shownName); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = [] {
    FuzzSetUp("display");
    FuzzOpenCallerLine();
    return true;
  }();
  (void)ready;
  FuzzInput in{data, size};
  const uint8_t choice = FuzzTakeByte(in);
  const std::string keys = FuzzTakeCounted(in);
  const std::string file = FuzzTakeRest(in);

  for (const char* name : kVariants) std::filesystem::remove(name);
  const int variant = choice % 4;
  FuzzWriteFile(kVariants[variant], file);
  // Levels -1 to 5: below any variant and above the richest.
  doorSession.graphicsMode = static_cast<int16_t>(choice / 4 % 7 - 1);
  // Asked for by its bare name, or by the name with its extension in another case.
  const bool byExtension = choice & 0x80;
  shownName = byExtension ? kAskedFor[variant] : "show";

  doorInput = DoorInputState{};
  doorOutput.moreEnabled = true;
  doorOutput.renderLocalAnsi = false;
  SpeakerClearRecording();
  ConsoleWindow(1, 1, 80, 24);
  FuzzTypeAhead("\r");
  FuzzCallerTypes(keys);
  if (!FuzzReturns(Show)) std::abort();  // showing a file never ends the program
  const std::string sent = FuzzEndCall();

  if (!doorOutput.moreEnabled || doorOutput.renderLocalAnsi) std::abort();  // restored
  const TextScreen& s = textScreen;
  if (s.cursorColumn < s.windowLeft || s.cursorColumn > s.windowRight || s.cursorRow < s.windowTop ||
      s.cursorRow > s.windowBottom)
    std::abort();
  // A screen of the plain or ANSI level, picked by the caller's level, runs through
  // unpaused, and with no key from the caller the caller gets the file as stored, up to
  // its Ctrl-Z.
  const int level = doorSession.graphicsMode < 4 ? doorSession.graphicsMode : 4;
  const bool nonStop = !byExtension && (variant == 1 || variant == 2) && level >= variant + 1;
  if (nonStop && keys.empty()) {
    const std::string stored = file.substr(0, file.find('\x1a'));
    if (sent.compare(0, stored.size(), stored) != 0) std::abort();
  }
  return 0;
}
