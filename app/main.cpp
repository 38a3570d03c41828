// TABRINEL: a database of screen-sized forms, run as a BBS door.
#include "app/app.h"
#include "app/command_line.h"
#include "door/output.h"
#include "door/session.h"
#include "door/session_log.h"
#include "door/startup.h"
#include "localscreen/localscreen.h"
#include "platform/console/console.h"
#include "platform/os/os.h"
#include "platform/pc/pc.h"
#include "store/layout.h"
#include "store/records.h"
#include "util/files.h"
#include "util/text.h"
#include "voice/voice.h"

namespace {

// 8 data bits, no parity, one stop bit, in the BIOS serial service's coding.
uint8_t BiosLineSetting(uint32_t baud) {
  // The top three bits hold the speed's step, 0 for 110 up to 7 for 9600, and the low bits the
  // framing, 0x03: 9600 gives 7 << 5 | 3 = 0xE3. A real setting is therefore never 0, which leaves
  // 0 to mean a speed without a code.
  switch (baud) {
    case 110: return 0x03;
    case 150: return 0x23;
    case 300: return 0x43;
    case 600: return 0x63;
    case 1200: return 0x83;
    case 2400: return 0xA3;
    case 4800: return 0xC3;
    case 9600: return 0xE3;
    default: return 0;
  }
}

// The application's own call of the BIOS serial service: the line's speed and framing.
void BiosSerialInit(uint8_t port, uint8_t parameter) {
  CpuRegs regs{};
  // Function 0 goes in AH and the setting in AL.
  regs.ax = RegPair(0x00, parameter);
  regs.dx = port;
  Int14(regs);
}

}  // namespace

int main(int argc, char** argv) {
  ParamInit(argc, argv);
  ExitChainInstallSignalHandlers();
  CommandLineDispatch();
  ConsoleOpen();
  LocalAnsiInstall();
  VoiceInstall();

  DoorStart("tabrinel.ctl");
  SessionLogBegin();
  DoorClearScreen();
  for (std::string& line : programConfig.introLines) line.clear();

  if (!doorSession.localMode) {
    uint8_t setting = BiosLineSetting(doorSession.baudRate);
    // The BIOS counts ports from 0, so COM1 is passed as 0. For a speed without a code, such as
    // 19200, the call is skipped.
    if (setting != 0) BiosSerialInit(static_cast<uint8_t>(doorSession.comPort - 1), setting);
  }

  // Must come before the title screen, which shows these texts, and the menu, which compares
  // editLevel.
  ReadProgramConfig();
  doorSession.doorTitle = CutToLength(programConfig.databaseTitle, kDoorTitleCapacity);
  ShowTitleScreen();

  CreateDataFilesIfMissing();
  if (!FileExists(kLayoutFileName)) {
    ShowTimedMessage("Error 100:  Layout file does not exist.", kMessageLine);
    ExitKeepLine(std::string("Error 100:  Layout file does not exist. (") + kLayoutFileName + ")");
    // LoadLayout follows, so this check relies on ProgramExit not returning.
    ProgramExit(0);
  }
  LoadLayout();
  if (!LayoutHasColon()) {
    ShowTimedMessage("Error 101:  No colons in the layout file.", kMessageLine);
    ExitKeepLine(std::string("Error 101:  No colons in the layout file. (") + kLayoutFileName + ")");
    ProgramExit(0);
  }
  CheckDatabaseWritable();

  RunMainMenu();
  // The menu returns only on Q, hence the fixed reason.
  SessionLogEnd("quit");
  ProgramExit(0);
}
