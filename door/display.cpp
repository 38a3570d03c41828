// DoorDisplayFile: a text file to both screens, page by page. The caller receives the bytes
// as stored; the sysop's copy goes through the local ANSI renderer, which keeps its state
// between runs.
#include "door/display.h"

#include <string>

#include "door/input.h"
#include "door/output.h"
#include "door/session.h"
#include "platform/os/os.h"
#include "platform/console/console.h"
#include "serial/serial.h"
#include "util/files.h"
#include "util/textfile.h"

namespace {

constexpr int kPauseLine = 24;  // 23 lines a page
constexpr int kPromptBackspaces = 26;
constexpr int kHighestLevel = 4;
// Keys are looked for before the first byte of the file and of each page, then at the end of
// a line, or after so many bytes of a line that does not end (ANSI screens often have none),
// once a millisecond has passed since the last look; not after every byte: each look asks
// the kernel about both keyboards.
constexpr int kKeyLookBytes = 128;

// Extension tried for each graphics level; 0 and 1 use the bare name.
const char* const kLevelExtension[kHighestLevel + 1] = {"", "", ".ASC", ".ANS", ".MUS"};

struct SavedOutput {
  bool moreEnabled;
  bool renderLocalAnsi;
};

void Restore(const SavedOutput& saved) {
  doorOutput.moreEnabled = saved.moreEnabled;
  doorOutput.renderLocalAnsi = saved.renderLocalAnsi;
}

// Picks the variant for the caller's graphics level. Levels above the table start at its
// top (the richest variant a caller that capable can take); a negative level has none.
std::string ChooseFile(std::string_view name, bool& nonStop) {
  if (name.find('.') != std::string_view::npos) return std::string(name);
  int level = doorSession.graphicsMode > kHighestLevel ? kHighestLevel : doorSession.graphicsMode;
  for (; level >= 0; --level) {
    std::string candidate = std::string(name) + kLevelExtension[level];
    if (FileReadable(candidate)) {
      // Plain-text and ANSI variants are screens meant to run through unpaused.
      nonStop = level == 2 || level == 3;
      return candidate;
    }
  }
  return "ERROR";
}

}  // namespace

void DoorDisplayFile(std::string_view name) {
  SavedOutput saved{doorOutput.moreEnabled, doorOutput.renderLocalAnsi};
  doorOutput.moreEnabled = false;
  doorOutput.renderLocalAnsi = true;

  bool nonStop = false;
  bool stop = false;
  TextFile file;
  if (!TextOpen(file, ChooseFile(name, nonStop))) {
    DoorWriteLn("File " + std::string(name) + " missing - please inform sysop");
    Restore(saved);
    return;
  }

  int line = 1;
  char lastChar = 0;
  uint8_t lastKey = ' ';
  int sinceKeyLook = 0;
  uint64_t lastLookMs = 0;
  // The bytes go out in runs that end where a key is looked for: what came before a key
  // has been shown when it is looked at, as it would be byte by byte.
  std::string run;
  auto sendRun = [&run] {
    if (run.empty()) return;
    DoorWrite(run);
    run.clear();
  };
  while (!TextEof(file) && !stop) {
    if (lastChar == '\n') ++line;
    if (line == kPauseLine && !nonStop) {
      sendRun();
      line = 1;
      DoorWrite("Continue,Stop,Non-stop ? ");
      uint8_t answer = DoorReadKey();
      DoorWrite(std::string(kPromptBackspaces, '\b'));
      ConsoleClrEol();
      if (answer == 'S' || answer == 's') stop = true;
      if (answer == 'N' || answer == 'n') nonStop = true;
      sinceKeyLook = 0;
    }
    char c = TextReadChar(file);
    lastChar = c;
    bool pageStart = sinceKeyLook == 0;
    bool lineDone = c == '\n' || ++sinceKeyLook >= kKeyLookBytes;
    if (pageStart || lineDone) {
      // A look that finds the millisecond unchanged waits for the next line end too: else
      // every byte after a long line would read the clock.
      sinceKeyLook = 1;
      uint64_t now = ClockMillis();
      if (pageStart || now != lastLookMs) {
        lastLookMs = now;
        sendRun();
        if (DoorKeyPressed()) lastKey = DoorReadKey();
      }
    }
    if (lastKey == kKeyCtrlS) lastKey = DoorReadKey();
    if (lastKey == kKeyCtrlK || lastKey == kKeyCtrlC) {
      sendRun();
      TextClose(file);
      // What is still queued for the caller would keep scrolling after the abort.
      if (!doorSession.localMode) SerialPurgeOutput();
      DoorWriteLn("");
      Restore(saved);
      return;
    }
    if (!stop) run += c;
  }
  sendRun();
  TextClose(file);
  Restore(saved);
  DoorSetForeground(static_cast<uint8_t>(doorSession.defaultForeground));
}
