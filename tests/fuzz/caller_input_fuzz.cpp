// libFuzzer entry for the caller's key stream: the application's key reader, then the
// door's line editor, over an in-memory COM1. The whole input is on the line before the
// first key is read; what a reader waits for after it (the rest of an escape sequence, a
// DoorWay scan code, the end of a line) the caller supplies by pressing Enter.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "app/app.h"
#include "door/input.h"
#include "door/output.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

constexpr uint16_t kLineMaximum = 40;
std::string keys;

void ReadKeysThenALine() {
  doorInput = DoorInputState{};
  doorOutput.moreEnabled = false;
  FuzzTypeAhead("\r");
  FuzzCallerTypes(keys);
  uint8_t key, extended;
  // Each key takes at least one byte, so the input runs out within its own length.
  for (size_t i = 0; i <= keys.size() && DoorKeyPressed(); ++i) ReadAppKey(key, extended);
  // A byte the key reader held back (after a lone ESC) is the next key: take it now, so no
  // run leaves one for the next.
  FuzzCallerTypes("\r");
  ReadAppKey(key, extended);

  FuzzCallerTypes(keys);
  std::string answer;
  DoorReadLine(answer, kLineMaximum, true);
  if (answer.size() > kLineMaximum) std::abort();
  // Typed control characters and bytes from 7Fh up are kept as "." (the Tab alone stays).
  for (char c : answer)
    if ((static_cast<uint8_t>(c) < 0x20 && c != '\t') || static_cast<uint8_t>(c) >= 0x7F) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = [] {
    FuzzSetUp("caller-input");
    FuzzOpenCallerLine();
    return true;
  }();
  (void)ready;
  keys.assign(reinterpret_cast<const char*>(data), size);
  if (!FuzzReturns(ReadKeysThenALine)) std::abort();  // no key ends the program here
  FuzzEndCall();
  return 0;
}
