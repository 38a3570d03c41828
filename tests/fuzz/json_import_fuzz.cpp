// libFuzzer entry for the JSON Lines reader of --import: any bytes as the file to import.
#include <cstdint>

#include "tests/fuzz/import_fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzImportRows(ToolsFormat::Json, data, size);
  return 0;
}
