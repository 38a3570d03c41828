// libFuzzer entry for the door configuration file, tabrinel.ctl, read whole: an invalid
// BBSTYPE, STATUS or CALLERCHARSET line ends the program by design, which here comes back to
// the entry; a file that is there is never a read error.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "door/config.h"
#include "door/session.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

constexpr const char* kConfigName = "tabrinel.ctl";

void ReadIt() { ReadDoorConfig(kConfigName); }

bool KnownBbsType(uint8_t type) {
  for (uint8_t known : {kBbsNone, kBbsPcBoard12, kBbsWwiv, kBbsDorinfo, kBbsPhoenix, kBbsWildcat, kBbsPcBoard14,
                        kBbsCommandLine})
    if (type == known) return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = [] {
    FuzzSetUp("door-config");
    return true;
  }();
  (void)ready;
  FuzzWriteFile(kConfigName, std::string(reinterpret_cast<const char*>(data), size));
  doorSession = DoorSession{};
  if (!FuzzReturns(ReadIt)) {
    if (FuzzEndCause() != ExitCause::Ordinary || FuzzEndCode() != 0) std::abort();
    return 0;
  }
  const DoorSession& s = doorSession;
  for (uint8_t entry : s.foregroundRemap)
    if (entry > 15) std::abort();
  for (uint8_t entry : s.backgroundRemap)
    if (entry > 7) std::abort();
  if (s.sysopFirstName.size() > kNameCapacity || s.sysopLastName.size() > kNameCapacity ||
      s.bbsName.size() > kBbsNameCapacity || !KnownBbsType(s.bbsType))
    std::abort();
  return 0;
}
