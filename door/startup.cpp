// Door start-up: the screen, the configuration, the kind of start the command line asks
// for, the caller's facts, the line, the banner and the published console.
#include "door/startup.h"

#include <string>

#include "door/config.h"
#include "door/dropfiles/dropfiles.h"
#include "door/input.h"
#include "door/launch.h"
#include "door/output.h"
#include "door/service.h"
#include "door/session.h"
#include "door/session_log.h"
#include "door/supervision.h"
#include "platform/os/os.h"
#include "platform/console/console.h"
#include "platform/watch/watch.h"
#include "platform/line/line.h"
#include "serial/serial.h"
#include "util/text.h"
#include "voice/voice.h"

namespace {

constexpr const char* kMaintenanceSwitches[] = {"/M",    "/LIST",      "/SCAN",     "/DUMP",
                                                "/SIZEGRAPH", "/UTILGRAPH", "/POLL", "/SEND",
                                                "/GET",  "/REQLIST",   "/ATTACHLIST", "/HELP"};

bool IsMaintenanceSwitch(const std::string& upper) {
  for (const char* s : kMaintenanceSwitches)
    if (upper == s) return true;
  return false;
}

void ShowOptionList() {
  ConsoleClrScr();
  for (const char* line : {"", "", "", "   Lintelon -=- Command Line options", "",
                           "            /L - Local mode", "            /M - Maintenance (optional)",
                           "            /S - Sysop Fast-Logon", ""}) {
    ConsoleWriteLn(line);
    ExitKeepLine(line);  // what was asked for outlasts the door's screen
  }
}

std::string PromptName(const char* question) {
  ConsoleWriteLn(question);
  ConsoleWrite(">");
  // With no visible console there is no keyboard to answer from.
  std::string typed = ConsoleVisible() ? KeyboardReadLine(255) : std::string();
  if (!ConsoleVisible()) ConsoleWriteLn("");
  return UpperText(CutToLength(typed, kNameCapacity));
}

// A local session is the sysop at a keyboard: with none (a script's /dev/null, no terminal to
// be the console) it would wait for ever. TABRINEL_CONSOLE=none asks for no console on purpose
// (a watcher may drive the session).
void RefuseLocalWithoutTerminal() {
  ConsoleHoldFrames(false);
  if (ConsoleVisible() || ConsoleStdinIsTerminal() || EnvGet("TABRINEL_CONSOLE") == "none") return;
  DoorStartFailure("A local session needs the sysop's terminal: standard input is not a terminal and "
                   "no console terminal was found (TABRINEL_CONSOLE names one; none runs without it).");
  ProgramExit(kExitUsage);
}

void StartLocal() {
  RefuseLocalWithoutTerminal();
  uint8_t node = static_cast<uint8_t>(NumberOrZero(ParamStr(1)));
  if (node > 0) doorSession.nodeNumber = node;
  doorSession.localMode = true;
  ConsoleClrScr();
  ConsoleWriteLn("Local mode operation enabled.");
  ConsoleWriteLn("");
  if (UpperText(ParamStr(1)) != "/S") {
    doorSession.userFirstName = PromptName("Please enter your first name:");
    doorSession.userLastName = PromptName("Please enter your last name:");
  } else {
    doorSession.userFirstName = doorSession.sysopFirstName;
    doorSession.userLastName = doorSession.sysopLastName;
    ConsoleWriteLn("Sysop Fast-Logon. Assuming user name of : " + doorSession.userFirstName + " " +
                   doorSession.userLastName);
  }
  doorSession.graphicsMode = 3;
  doorSession.timeLeft = 120;
  doorSession.securityLevel = 255;
}

void StartCommandLineSession() {
  doorSession.nodeNumber = 1;
  doorSession.comPort = static_cast<uint8_t>(NumberOrZero(ParamStr(1)));
  doorSession.baudRate = static_cast<uint32_t>(NumberOrZero(ParamStr(2)));
  doorSession.timeLeft = static_cast<int16_t>(NumberOrZero(ParamStr(3)));
  doorSession.userFirstName.clear();
  doorSession.userLastName.clear();
  doorSession.localMode = doorSession.comPort == 0;
  doorSession.graphicsMode = 3;
  doorSession.securityLevel = 255;
}

void RunDropFileReader() {
  switch (doorSession.bbsType) {
    case kBbsPcBoard12: ReadPcboardOld(); break;
    case kBbsPcBoard14: ReadPcboardNew(); break;
    case kBbsWwiv: ReadChainTxt(); break;
    case kBbsDorinfo: ReadDorinfo(); break;
    case kBbsPhoenix: ReadInfoBbs(); break;
    case kBbsWildcat: ReadCallinfoBbs(); break;
    case kBbsCommandLine: StartCommandLineSession(); break;
    case kBbsDoor32: ReadDoor32Sys(); break;
    case kBbsDoorSys: ReadDoorSys(); break;
    default: break;
  }
}

// The line is released at every end, so no emulated vector or buffer outlives the session.
void ReleaseLine() {
  if (doorSession.localMode) return;
  SerialFlushOutput();
  SerialClose();
}

void SetUpScreen(int rows) {
  ConsoleWindow(1, 1, kScreenColumns, rows);
  ConsoleClrScr();
  ConsoleWindow(1, 1, kScreenColumns, rows - 1);
}

}  // namespace

void WriteCallerFacts() {
  const DoorSession& s = doorSession;
  ConsoleWriteLn("    Baud rate: " + IntToText(static_cast<int64_t>(s.baudRate)));
  ConsoleWriteLn(std::string("        Local: ") + (s.localMode ? "TRUE" : "FALSE"));
  ConsoleWriteLn("     Graphics: " + IntToText(s.graphicsMode));
  ConsoleWriteLn("    Time left: " + IntToText(s.timeLeft));
  ConsoleWriteLn("     Com Port: " + IntToText(s.comPort));
  ConsoleWriteLn("         User: " + s.userFirstName + " " + s.userLastName);
  ConsoleWriteLn(" Access level: " + IntToText(s.securityLevel));
}

void ShowComPortInfo() {
  const DoorSession& s = doorSession;
  ConsoleWriteLn("");
  ConsoleWriteLn("Com port information");
  WriteCallerFacts();
  ConsoleWriteLn("");
  ConsoleWriteLn(std::string("      IO Type: ") + (s.useFossil ? "FOSSIL" : "INTERNAL"));
  ConsoleWriteLn("");
  Delay(1000);
}

namespace {

// The door's own state as a fresh start has it, a plain screen, and the exit procedure.
void ResetDoorState() {
  DoorSession& s = doorSession;
  doorSupervision.startTextMode = ConsoleTextMode();
  doorOutput.renderLocalAnsi = false;
  DoorInputReset();
  s.nodeNumber = 0;
  s.screenLines = 25;
  SetUpScreen(s.screenLines);
  ExitChainInstall(DoorExitProc);
  s.doorTitle = "Lintelon";
  doorSupervision.statusNeedsFullDraw = true;
  doorOutput.filterActive = false;
  doorSupervision.filterIndicatorOn = false;
}

// The screen height and the local colours the configuration asked for.
void ApplyScreenSettings() {
  DoorSession& s = doorSession;
  s.screenLines = 25;
  if (s.use43Lines) {
    ConsoleSetTextMode(kTextModeColour80 + kTextModeFont8x8);
    s.screenLines = static_cast<uint8_t>(ConsoleRows());
  }
  SetUpScreen(s.screenLines);
  if (s.localColor) {
    SetLocalForeground(s.defaultForeground);
    SetLocalBackground(s.defaultBackground);
  }
}

void StampSessionStart() {
  ClockTime now = ClockGetTime();
  doorSession.sessionStartTime = {static_cast<uint16_t>(now.hour), static_cast<uint16_t>(now.minute),
                                  static_cast<uint16_t>(now.second), static_cast<uint16_t>(now.hundredths)};
  DoorStartClock(now);
}

// Who is calling and how: a local logon, the drop file's caller, or the maintenance user.
void TakeCallerFacts() {
  DoorSession& s = doorSession;
  std::string upper1 = UpperText(ParamStr(1));
  std::string upper2 = UpperText(ParamStr(2));
  bool localSwitch = upper1 == "/L" || upper1 == "/S" || upper2 == "/L" || upper2 == "/S";
  if (localSwitch) {
    StartLocal();
  } else if (!IsMaintenanceSwitch(upper1)) {
    LaunchLocateDropFile();
    DoorServiceDetect();
    if (doorService.kind == ServiceKind::None || !doorLaunch.dropPath.empty()) RunDropFileReader();
    DoorServiceTakeCallerFacts();
    LaunchApplyLine();
    ConsoleHoldFrames(false);  // whatever the console was, it is known now
    // timeLeft is compared as signed against an unsigned bound: a negative time stays.
    if (static_cast<int32_t>(s.timeLeft) > static_cast<int32_t>(s.maxTime))
      s.timeLeft = static_cast<int16_t>(s.maxTime);
    ShowComPortInfo();
  }
  if (IsMaintenanceSwitch(upper1)) {
    if (!localSwitch) RefuseLocalWithoutTerminal();
    s.localMode = true;
    s.userFirstName = "SYSTEM";
    s.userLastName = "MAINT";
    s.timeLeft = 120;
    s.graphicsMode = 3;
  }
  s.ansiEnabled = s.graphicsMode >= 3;
}

void OpenCallerLine() {
  DoorSession& s = doorSession;
  // A local session's terminal is all it has: when that goes, so does the door. A remote
  // one goes on for its caller without the sysop's screen.
  ExitSetHangupEnds(s.localMode);
  bool opened = false;
  if (!s.localMode) {
    if (s.useFossil)
      SerialSelectFossil();
    else
      SerialSelectDirect();
    LineConfigureProbe(s.ansiEnabled);  // no cursor-position probe to a caller without ANSI
    opened = SerialOpen(s.comPort);
    SerialSetBaud(s.baudRate);
    ExitChainInstall(ReleaseLine);
    LineSetStallHook(DoorSuperviseStall);
  }
  if (opened || s.localMode) return;
  // A line the launcher named (--connect, -H, the drop file's handle) is the whole session.
  if (!doorLaunch.lineSetting.empty()) {
    DoorStartFailure(LineLastOpenFailure());
    DoorStartFailure("The caller's line from " + doorLaunch.lineSource + " could not be opened; " +
                     LaunchLineAdvice());
    ProgramExit(0);
  }
  if (s.useFossil) {
    ConsoleWriteLn("");
    ConsoleWriteLn("Fossil was not initialized properly! You should change to INTERNAL");
    ConsoleWriteLn("communications routines.");
    DoorStartWarning(LineLastOpenFailure());
    DoorStartWarning("On Linux: TABRINEL_COM" + IntToText(s.comPort) +
                     " names the caller's line; check it and that this user may open it.");
    Delay(1000);
  }
}

// Door output's colours and counters for the session, and the banner to both screens.
void StartDoorOutput() {
  DoorSession& s = doorSession;
  doorOutput.currentForeground = static_cast<uint8_t>(s.defaultForeground);
  doorOutput.currentBackground = static_cast<uint8_t>(s.defaultBackground);
  DoorSetForeground(static_cast<uint8_t>(s.defaultForeground));
  DoorSetBackground(static_cast<uint8_t>(s.defaultBackground));
  doorOutput.moreEnabled = true;
  doorOutput.lineCount = 1;
  doorSupervision.timeCredit = 0;
  DoorWriteLn("");
  DoorWriteLn("Lintelon door support layer, version 1.0 for Linux");
  DoorWriteLn("");
}

// The node's socket, and the facts a sysop's node list shows for it.
void PublishConsole() {
  const DoorSession& s = doorSession;
  NodeActivitySetCaller(s.userFirstName + " " + s.userLastName);
  NodeActivitySetMinutesSource([] { return static_cast<int>(MinutesLeft()); });
  NodeActivitySet("menu");
  WatchServerStart(s.nodeNumber);
}

// A board that starts the door on a pty of its own may have put its caller there: until the
// command line and the drop file tell, nothing of the console reaches that terminal.
bool StdioMayBeTheCaller() {
  const std::string upper1 = UpperText(ParamStr(1));
  const std::string upper2 = UpperText(ParamStr(2));
  if (upper1 == "/L" || upper1 == "/S" || upper2 == "/L" || upper2 == "/S" || IsMaintenanceSwitch(upper1)) return false;
  if (ParamStr(1) == "?" || ParamStr(1) == "/?" || !EnvGet("TABRINEL_CONSOLE").empty()) return false;
  for (int com = 1; com <= 4; ++com)
    if (!ComSettingFromEnvironment(com).empty()) return false;
  return !LaunchNamesOwnLine() && ConsoleStdioIsLaunchPty();
}

}  // namespace

void DoorStart(std::string_view configFileName) {
  DoorSession& s = doorSession;
  LaunchTakeOptions();
  ConsoleHoldFrames(StdioMayBeTheCaller());
  ResetDoorState();
  const DoorConfigRead config = DoorConfigLoad(configFileName);
  SessionLogOpen();
  DoorConfigSettle(config, configFileName);
  ApplyScreenSettings();

  std::string first = ParamStr(1);
  if (first == "?" || first == "/?") {
    ShowOptionList();
    ProgramExit(0);
  }

  StampSessionStart();
  TakeCallerFacts();
  OpenCallerLine();
  StartDoorOutput();
  DoorServiceAskName();

  s.userFirstName = UpperText(s.userFirstName);
  s.userLastName = UpperText(s.userLastName);
  if (s.nodeNumber == 0) s.nodeNumber = 1;

  if (s.soundBlaster) VoiceStart(0, 64000);
  ConsoleHoldFrames(false);
  PublishConsole();
}
