// S: the forms in file order, each live record shown once at its first hit. The progress
// ("Searching" and a dot per record) is the sysop's alone.
#include <string>

#include "app/app.h"
#include "app/form_text.h"
#include "door/input.h"
#include "door/output.h"
#include "door/session_log.h"
#include "platform/console/console.h"
#include "platform/os/os.h"
#include "store/records.h"
#include "store/scan.h"
#include "util/files.h"
#include "util/text.h"

namespace {

// The first dots of a pass are drawn at once, so that even a short search shows them; after
// that the console's own drawing during a burst of output (every 50 ms) shows them: a draw
// at every so many records redrew a whole scrolled screen of dots each time.
constexpr int kDotsPerRefresh = 512;
int dotsSinceRefresh = 0;
bool dotsDrawn = false;

void WriteDot() {
  ConsoleWrite(".");
  if (++dotsSinceRefresh == kDotsPerRefresh) {
    dotsSinceRefresh = 0;
    if (!dotsDrawn) {
      ConsoleRefresh();
      dotsDrawn = true;
    } else {
      ExitCheckSignals();
    }
  }
}

// Shown before each search pass, which may take a while over a large file.
void ShowSearching() {
  DoorGotoXY(1, 5);
  ConsoleWrite("Searching");
  DoorFlushScreens();
  dotsSinceRefresh = 0;
  dotsDrawn = false;
}

// True when the caller wants the next hit.
bool AskForNextHit() {
  DoorGotoXY(1, 24);
  DoorWrite(TextInLine(79, 16, "Press Enter to find the next record or Q to Quit"));
  DoorGotoXY(64, 24);
  for (;;) {
    uint8_t key = 0, extended = 0;
    ReadAppKey(key, extended);
    if (key == 'Q' || key == 'q') return false;
    if (key == kKeyEnter) return true;
  }
}

}  // namespace

void SearchRecords() {
  if (!FileExists(kDataFileName)) {
    ShowTimedMessage("Error 191:  Database does not exist.", kMessageLine);
    return;
  }
  DoorClearScreen();
  DoorWrite("Enter text string to search for:");
  std::string text;
  DoorReadLine(text, 40, true);
  SessionLogSearch(text);
  text = UpperText(text);
  ShowSearching();

  RecordScan scan;
  if (!ScanOpen(scan)) return;
  int32_t position = 0;
  while (const uint8_t* hit = ScanNextHit(scan, text, position, WriteDot)) {
    DecodeRecord(hit, currentRecord);
    PaintForm();
    if (!AskForNextHit()) break;
    DoorClearScreen();
    ShowSearching();
    KeyboardDropTypeAheadAndNextKey();
    ScanForget(scan);
  }
  ScanClose(scan);
}
