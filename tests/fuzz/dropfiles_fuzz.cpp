// libFuzzer entry for the drop-file readers, the door configuration reader and the
// number conversion (built with -DTABRINEL_FUZZ=ON, run by scripts/run-fuzz.sh; a corpus
// path given by hand must be absolute: the entry works in a directory of its own).
// The same bytes are given to every reader. A drop file that is there ends the program only
// as start-up's own end (exit code 0), when a line the session needs holds no number; an
// invalid configuration line ends it too, by design, through ProgramExit.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "door/config.h"
#include "door/dropfiles/dropfiles.h"
#include "door/launch.h"
#include "door/session.h"
#include "platform/os/os.h"
#include "tests/fuzz/fuzz_support.h"
#include "util/text.h"

namespace {

void (*reader)();
void RunReader() { reader(); }
void ReadConfig() { ReadDoorConfig("tabrinel.ctl"); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = [] {
    FuzzSetUp("dropfiles");
    static char arg0[] = "tabrinel";
    static char arg1[] = "1";
    static char* argv[] = {arg0, arg1, nullptr};
    ParamInit(2, argv);
    return true;
  }();
  (void)ready;

  std::string bytes(reinterpret_cast<const char*>(data), size);
  int32_t value = 0;
  ParseNumber(bytes, value);

  for (const char* name : {"DORINFO1.DEF", "CHAIN.TXT", "INFO.BBS", "CALLINFO.BBS", "DOOR32.SYS", "DOOR.SYS"})
    FuzzWriteFile(name, bytes);
  // A PCBOARD.SYS shorter than a record is an I/O-error exit, so pad it to one.
  std::string record = bytes;
  if (record.size() < 128) record.resize(128, ' ');
  FuzzWriteFile("PCBOARD.SYS", record);
  for (void (*each)() : {ReadDorinfo, ReadChainTxt, ReadInfoBbs, ReadCallinfoBbs, ReadPcboardOld, ReadPcboardNew,
                         ReadDoor32Sys, ReadDoorSys}) {
    doorSession = DoorSession{};
    doorLaunch = DoorLaunch{};
    reader = each;
    if (!FuzzReturns(RunReader) && (FuzzEndCause() != ExitCause::Ordinary || FuzzEndCode() != 0)) std::abort();
    if (doorSession.userFirstName.size() > kNameCapacity || doorSession.userLastName.size() > kNameCapacity ||
        doorSession.bbsName.size() > kBbsNameCapacity)
      std::abort();
    // No text a reader keeps may carry a control byte to a terminal.
    for (const std::string* text : {&doorSession.userFirstName, &doorSession.userLastName, &doorSession.bbsName,
                                    &doorSession.sysopFirstName, &doorSession.sysopLastName})
      for (char ch : *text)
        if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7F) std::abort();
  }

  FuzzWriteFile("tabrinel.ctl", bytes);
  if (!FuzzReturns(ReadConfig)) {
    if (FuzzEndCause() != ExitCause::Ordinary) std::abort();
    return 0;
  }
  for (uint8_t entry : doorSession.foregroundRemap)
    if (entry > 15) std::abort();
  for (uint8_t entry : doorSession.backgroundRemap)
    if (entry > 7) std::abort();
  return 0;
}
