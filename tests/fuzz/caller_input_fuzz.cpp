// libFuzzer entry for what arrives from outside besides the drop files: the caller's key
// stream (the application's key reader and the door's line editor over an in-memory COM1)
// and the sysop's layout file. Not part of the CMake build; from the repository root:
//   clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -I. tests/fuzz/caller_input_fuzz.cpp \
//     app/appkeys.cpp app/app_state.cpp door/*.cpp door/dropfiles/*.cpp store/*.cpp serial/*.cpp \
//     localscreen/*.cpp voice/*.cpp util/*.cpp platform/*.cpp -lpthread -o /tmp/caller_input_fuzz
//   mkdir -p /tmp/caller_input_corpus && TABRINEL_CONSOLE=none /tmp/caller_input_fuzz /tmp/caller_input_corpus -max_total_time=60
// The first byte chooses the target; the key stream ends with a carriage return so that the
// line editor always finishes. Runs are slow (some tens a second): every key the line editor
// takes costs the door's 20 ms key pause, and an unfinished escape sequence its time-out.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/app.h"
#include "door/input.h"
#include "door/output.h"
#include "door/session.h"
#include "platform/console.h"
#include "platform/fossil_service.h"
#include "platform/line.h"
#include "serial/serial.h"
#include "store/layout.h"
#include "store/records.h"

namespace {

void SetUpOnce() {
  static bool done = false;
  if (done) return;
  done = true;
  setenv("TABRINEL_CONSOLE", "none", 1);
  ConsoleOpen();
  static const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("tabrinel-fuzz-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  std::filesystem::current_path(dir);
  LineUseMemoryForTesting(1);
  SerialSelectFossil();
  SerialOpen(1);
  doorSession.comPort = 1;
  doorSession.ansiEnabled = true;
  doorSession.screenLines = 25;
  for (int i = 0; i < 16; ++i) doorSession.foregroundRemap[i] = static_cast<uint8_t>(i);
  for (int i = 0; i < 8; ++i) doorSession.backgroundRemap[i] = static_cast<uint8_t>(i);
  ConsoleWindow(1, 1, 80, 24);
}

void FuzzKeys(const std::string& bytes) {
  doorInput = DoorInputState{};
  doorOutput.moreEnabled = false;
  LineMemoryCallerSends(1, bytes);
  uint8_t key, extended;
  for (int i = 0; i < 64 && DoorKeyPressed(); ++i) ReadAppKey(key, extended);
  LineMemoryCallerSends(1, bytes + "\r");
  std::string answer;
  DoorReadLine(answer, 40, true);
  while (DoorKeyPressed()) SerialReceive();
  LineMemoryTakeSent(1);
}

void FuzzLayout(const std::string& bytes) {
  std::ofstream(kLayoutFileName, std::ios::binary) << bytes;
  LoadLayout();
  LayoutHasColon();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  SetUpOnce();
  std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (data[0] & 1)
    FuzzLayout(bytes);
  else
    FuzzKeys(bytes);
  return 0;
}
