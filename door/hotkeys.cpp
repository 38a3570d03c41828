// The sysop's hot keys: served from the local keyboard inside DoorWaitKey only, so a
// caller can never reach them.
#include "door/hotkeys.h"

#include <string>

#include "door/output.h"
#include "door/session.h"
#include "door/session_log.h"
#include "door/startup.h"
#include "door/supervision.h"
#include "localscreen/localscreen.h"
#include "platform/console/console.h"
#include "platform/os/os.h"
#include "serial/serial.h"
#include "util/text.h"

namespace {

constexpr int16_t kTimeCreditStep = 2;

void AnnounceSysopAtWork() {
  DoorWriteLn("");
  DoorWriteLn("Sysop using system, please stand-by....");
}

// The sysop's own screens read the local keyboard directly: the caller's keys stay
// queued on the line, and an extended key is taken whole so its scan code does not
// arrive later as an ordinary character.
void WaitForLocalKey() {
  if (KeyboardReadKey() == 0) KeyboardReadKey();
}

std::string CommandInterpreter() {
  std::string shell = EnvGet("COMSPEC");
  if (shell.empty()) shell = EnvGet("SHELL");
  if (shell.empty()) shell = "/bin/sh";
  return shell;
}

}  // namespace

bool DoorServeHotKey(uint8_t scanCode) {
  switch (scanCode) {
    case kScanAltD:
      SessionLogSysop("shell");
      DoorWriteLn("");
      DoorWriteLn("Sysop dropping to Dos, please stand-by....");
      DropToDos();
      return true;
    case kScanAltC:
      SessionLogSysop("chat");
      SysopChat();
      return true;
    case kScanUp:
      doorSupervision.timeCredit += kTimeCreditStep;
      SessionLogSysop("time +2 minutes, credit " + IntToText(doorSupervision.timeCredit));
      return true;
    case kScanDown:
      doorSupervision.timeCredit -= kTimeCreditStep;
      SessionLogSysop("time -2 minutes, credit " + IntToText(doorSupervision.timeCredit));
      return true;
    case kScanAltF: doorOutput.filterActive = !doorOutput.filterActive; return true;
    case kScanAltI: ShowSystemInfo(); return true;
    case kScanAltH: ShowSysopHelp(); return true;
    default: return false;
  }
}

void DropToDos() {
  SaveLocalScreen();
  if (!doorSession.localMode) SerialClose();
  // The shell is a process of its own: the door's emulated interrupt vectors cannot reach
  // it, so there is nothing to set aside while it runs. A shell that cannot be started is
  // not reported; the door carries on.
  ConsoleRunProgram(CommandInterpreter());
  if (!doorSession.localMode) SerialOpen(doorSession.comPort);
  RestoreLocalScreen();
}

void ShowSystemInfo() {
  AnnounceSysopAtWork();
  SaveLocalScreen();
  ConsoleClrScr();
  const DoorSession& s = doorSession;
  ConsoleWriteLn("");
  ConsoleWriteLn("- Current system information -");
  ConsoleWriteLn("");
  WriteCallerFacts();
  ConsoleWriteLn("  Time-credit: " + IntToText(doorSupervision.timeCredit));
  ConsoleWriteLn("    Time-left: " + IntToText(MinutesLeft()));
  ConsoleWriteLn("  Node number: " + IntToText(s.nodeNumber));
  ConsoleWriteLn("");
  ConsoleWrite("  - - - Hit any key - - - ");
  WaitForLocalKey();
  RestoreLocalScreen();
}

void ShowSysopHelp() {
  AnnounceSysopAtWork();
  SaveLocalScreen();
  ConsoleClrScr();
  const std::string indent(13, ' ');
  ConsoleWriteLn(std::string(21, ' ') + "- - - Lintelon Help - - -");
  ConsoleWriteLn("");
  ConsoleWriteLn(indent + "ALT-I  System info        ALT-C  Forced chat mode ");
  ConsoleWriteLn(indent + "UP-ARR Time limit + 2     DN-ARR Time limit - 2   ");
  ConsoleWriteLn(indent + "ALT-D  Drop to DOS        ALT-H  Help             ");
  ConsoleWriteLn(std::string(24, ' ') + "ALT-F  Toggle Filter" + std::string(30, ' '));
  for (int i = 0; i < 15; ++i) ConsoleWriteLn("");
  ConsoleGotoXY(1, 20);
  ConsoleWrite(std::string(23, ' ') + "- Any key to continue -");
  WaitForLocalKey();
  RestoreLocalScreen();
}
