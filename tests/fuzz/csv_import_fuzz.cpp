// libFuzzer entry for the CSV reader of --import: any bytes as the file to import.
#include <cstdint>

#include "tests/fuzz/import_fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzImportRows(ToolsFormat::Csv, data, size);
  return 0;
}
