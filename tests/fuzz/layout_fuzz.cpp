// libFuzzer entry for DATABASE.LAY as the form loads it: the layout read into the
// template, painted for the caller and edited as a new record. Input: a counted run of the
// caller's keys for the editor, then the layout file. Once the keys are used up the caller
// declines to abort and saves.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "app/app.h"
#include "door/input.h"
#include "door/output.h"
#include "store/layout.h"
#include "store/records.h"
#include "tests/fuzz/door_output_check.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

bool loaded = false;

void LoadAndEdit() {
  loaded = false;
  LoadLayout();
  loaded = true;
  LayoutHasColon();
  currentRecord = layoutTemplate;
  currentRecord.title = "Layout";
  EditForm();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = [] {
    FuzzSetUp("layout");
    FuzzOpenCallerLine();
    programConfig.databaseTitle = "Layout";
    return true;
  }();
  (void)ready;
  FuzzInput in{data, size};
  const std::string keys = FuzzTakeCounted(in);
  FuzzWriteFile(kLayoutFileName, FuzzTakeRest(in));

  doorInput = DoorInputState{};
  doorOutput.moreEnabled = false;
  FuzzTypeAhead("N\x13");
  FuzzCallerTypes(keys);
  if (!FuzzReturns(LoadAndEdit) || !loaded) std::abort();  // the file exists: loading never ends the program
  const std::string sent = FuzzEndCall();

  // A line end, a NUL or a Ctrl-Z ends a row and never becomes a cell.
  for (uint8_t cell : layoutTemplate.form.cells)
    if (cell == 0x00 || cell == 0x0A || cell == 0x0D || cell == 0x1A) std::abort();
  if (!SentEscapesAreTheDoorsOwn(sent)) std::abort();
  return 0;
}
