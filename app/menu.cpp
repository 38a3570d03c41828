// The title screen and the main menu.
#include <string>

#include "app/app.h"
#include "door/display.h"
#include "door/output.h"
#include "door/session.h"
#include "platform/text/text.h"
#include "platform/watch/watch.h"
#include "platform/console/console.h"

namespace {

// Blanks for wiping either access refusal. The longer one, for additions, has exactly 50
// characters; the 48 of the other start in column 16, and 50 blanks from column 15 still cover
// them. A longer text needs a larger value here.
constexpr size_t kAccessBlankLength = 50;

// The banner is drawn from this sketch: '#' full block, '=' and '|' the double lines,
// '[' ']' '{' '}' the double-line corners (top left, top right, bottom left, bottom right).
constexpr const char* kBannerSketch[6] = {
    "########] #####] ######] ######] ##]###]   ##]#######]##]     ",
    "{==##[==}##[==##]##[==##]##[==##]##|####]  ##|##[====}##|     ",
    "   ##|   #######|######[}######[}##|##[##] ##|#####]  ##|     ",
    "   ##|   ##[==##|##[==##]##[==##]##|##|{##]##|##[==}  ##|     ",
    "   ##|   ##|  ##|######[}##|  ##|##|##| {####|#######]#######]",
    "   {=}   {=}  {=}{=====} {=}  {=}{=}{=}  {===}{======}{======}",
};

// Each sketch character becomes exactly one byte, so a row keeps its width. All six rows are
// padded to 62 characters, which makes WriteCentered start each in column 9; a row of another
// length would shift against the rest.
std::string BannerLine(const char* sketch) {
  std::string line;
  for (const char* p = sketch; *p; ++p) {
    switch (*p) {
      case '#': line += '\xDB'; break;
      case '=': line += '\xCD'; break;
      case '|': line += '\xBA'; break;
      case '[': line += '\xC9'; break;
      case ']': line += '\xBB'; break;
      case '{': line += '\xC8'; break;
      case '}': line += '\xBC'; break;
      default: line += *p; break;
    }
  }
  return line;
}

// Padded to 27 characters each, so that centring starts every entry in column 26 and the letters
// line up.
constexpr const char* kMenuEntries[7] = {
    "A.....Add a record.        ", "D.....Delete a record.     ", "C.....Change a record.     ",
    "S.....Search the Database. ", "L.....List/Display records.", "H.....Help.                ",
    "Q.....Quit.                ",
};

// What the node list shows while the command runs; back to the menu after it.
void RunCommand(const char* activity, void (*command)()) {
  NodeActivitySet(activity);
  command();
  NodeActivitySet("menu");
}

}  // namespace

void ShowTitleScreen() {
  DoorSetForeground(5);
  DoorClearScreen();
  for (int i = 0; i < 6; ++i) WriteCentered(BannerLine(kBannerSketch[i]), static_cast<uint8_t>(2 + i));
  DoorSetForeground(7);
  WriteCentered(kProductLine, 9);
  DoorSetForeground(15);
  WriteCentered(programConfig.databaseTitle, 16);
  for (int i = 0; i < 5; ++i) WriteCentered(programConfig.introLines[i], static_cast<uint8_t>(17 + i));
  DoorSetForeground(1);

  // Keys typed before the prompt must not answer it.
  KeyboardDropTypeAheadAndNextKey();
  WriteCentered("Press SPACE to access the database.", 23);
  uint8_t key = 0, extended = 0;
  // Only a space leaves the loop; other keys are read and ignored.
  do {
    ReadAppKey(key, extended);
  } while (key != ' ');
  KeyboardDropTypeAheadAndNextKey();
}

void PaintMainMenu() {
  DoorClearScreen();
  DoorSetForeground(2);
  WriteCentered(kProductLine, 2);
  DoorSetForeground(15);
  WriteCentered(programConfig.databaseTitle + " Main Menu", 4);
  DoorSetForeground(2);
  // " Main Menu" adds 10 characters to the title, so the rule is as long as the heading and starts
  // in the same column: a title of 20 gives 30 dashes.
  WriteCentered(std::string(programConfig.databaseTitle.size() + 10, '-'), 5);
  DoorSetForeground(7);
  for (int i = 0; i < 7; ++i) WriteCentered(kMenuEntries[i], static_cast<uint8_t>(7 + i));
  WriteCentered("Press the letter (A, D, C, S, L, or Q) to select the option:", 16);
}

// Reads one key at a time and runs its command to the end before reading the next. The menu is
// painted again after each command or refusal, while an unknown key leaves the screen untouched.
// Returning ends the session, as main then closes the log and exits.
void RunMainMenu() {
  PaintMainMenu();
  for (;;) {
    uint8_t key = 0, extended = 0;
    ReadAppKey(key, extended);
    switch (AsciiUpper(key)) {
      case 'A':
        // A level equal to editLevel is enough. The menu compares levels only for adding and
        // changing; the other letters go straight to their commands.
        if (doorSession.securityLevel < programConfig.editLevel)
          ShowTimedMessage("Error 500:  Your access does not permit additions.", kMessageLine, kAccessBlankLength);
        else
          RunCommand("adding", [] { EditRecord(FormMode::Add); });
        PaintMainMenu();
        break;
      case 'D':
        RunCommand("deleting", DeleteRecord);
        PaintMainMenu();
        break;
      case 'C':
        if (doorSession.securityLevel < programConfig.editLevel)
          ShowTimedMessage("Error 501:  Your access does not permit changes.", kMessageLine, kAccessBlankLength);
        else
          RunCommand("changing", [] { EditRecord(FormMode::Change); });
        PaintMainMenu();
        break;
      case 'S':
        RunCommand("searching", SearchRecords);
        PaintMainMenu();
        break;
      case 'L':
        RunCommand("listing", ListRecords);
        PaintMainMenu();
        break;
      case 'H':
        RunCommand("help", [] {
          uint8_t any = 0, anyExtended = 0;
          DoorClearScreen();
          DoorDisplayFile("DATABASE.HLP");
          ReadAppKey(any, anyExtended);  // any key, discarded: a Q here does not quit
        });
        PaintMainMenu();
        break;
      case 'Q':
        return;
      default:
        break;
    }
  }
}
