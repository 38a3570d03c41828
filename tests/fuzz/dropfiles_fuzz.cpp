// libFuzzer entry for the drop-file readers, the door configuration reader and the
// number conversion (built with -DTABRINEL_FUZZ=ON, run by scripts/run-fuzz.sh; a corpus
// path given by hand must be absolute: the entry works in a directory of its own).
// The same bytes are given to every reader. An invalid configuration line ends the program
// by design, so the two keywords that can make one are defused in the configuration copy.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "door/config.h"
#include "door/dropfiles/dropfiles.h"
#include "door/launch.h"
#include "door/session.h"
#include "platform/console.h"
#include "platform/process.h"
#include "util/text.h"

namespace {

void Write(const char* name, const std::string& bytes) {
  std::ofstream(name, std::ios::binary | std::ios::trunc) << bytes;
}

void Defuse(std::string& text, const std::string& word) {
  const std::string upper = UpperText(text);
  for (size_t at = upper.find(word); at != std::string::npos; at = upper.find(word, at + 1)) text[at] = 'X';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = [] {
    setenv("TABRINEL_CONSOLE", "none", 1);
    ConsoleOpen();
    const auto dir = std::filesystem::temp_directory_path() / "tabrinel-dropfiles-fuzz";
    std::filesystem::create_directories(dir);
    std::filesystem::current_path(dir);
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
    Write(name, bytes);
  // A PCBOARD.SYS shorter than a record is an I/O-error exit, so pad it to one.
  std::string record = bytes;
  if (record.size() < 128) record.resize(128, ' ');
  Write("PCBOARD.SYS", record);
  for (void (*reader)() : {ReadDorinfo, ReadChainTxt, ReadInfoBbs, ReadCallinfoBbs, ReadPcboardOld, ReadPcboardNew,
                           ReadDoor32Sys, ReadDoorSys}) {
    doorSession = DoorSession{};
    doorLaunch = DoorLaunch{};
    reader();
    if (doorSession.userFirstName.size() > kNameCapacity || doorSession.userLastName.size() > kNameCapacity ||
        doorSession.bbsName.size() > kBbsNameCapacity)
      std::abort();
    // No text a reader keeps may carry a control byte to a terminal.
    for (const std::string* text : {&doorSession.userFirstName, &doorSession.userLastName, &doorSession.bbsName,
                                    &doorSession.sysopFirstName, &doorSession.sysopLastName})
      for (char ch : *text)
        if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7F) std::abort();
  }

  std::string config = bytes;
  Defuse(config, "BBSTYPE");
  Defuse(config, "STATUS");
  Write("tabrinel.ctl", config);
  ReadDoorConfig("tabrinel.ctl");
  for (uint8_t entry : doorSession.foregroundRemap)
    if (entry > 15) std::abort();
  for (uint8_t entry : doorSession.backgroundRemap)
    if (entry > 7) std::abort();
  return 0;
}
