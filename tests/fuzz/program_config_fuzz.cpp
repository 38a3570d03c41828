// libFuzzer entry for the program configuration file, TABRINEL.CFG: ten lines, two of them
// numbers; a malformed number is the I/O-error exit by design, which here comes back to
// the entry.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "app/app.h"
#include "tests/fuzz/fuzz_support.h"
#include "util/textfile.h"

namespace {

void ReadIt() { ReadProgramConfig(); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = [] {
    FuzzSetUp("program-config");
    return true;
  }();
  (void)ready;
  FuzzWriteFile("TABRINEL.CFG", std::string(reinterpret_cast<const char*>(data), size));
  programConfig = ProgramConfig{};
  if (!FuzzReturns(ReadIt)) {
    if (FuzzEndCause() != ExitCause::IoError || FuzzEndCode() != kErrorNumberFormat) std::abort();
    return 0;
  }
  // Texts are lines: never longer than a line may be, never holding its end.
  auto isLine = [](const std::string& text) {
    return text.size() <= kTextLineMax && text.find_first_of("\r\n") == std::string::npos;
  };
  if (!isLine(programConfig.databaseTitle)) std::abort();
  for (const std::string& line : programConfig.introLines)
    if (!isLine(line)) std::abort();
  return 0;
}
