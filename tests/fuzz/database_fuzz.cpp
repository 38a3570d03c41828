// libFuzzer entry for DATABASE.DTA and DATABASE.IDX as the commands read them: the caller
// at the main menu lists, shows, searches, changes, adds and deletes over a record file and
// an index from the input. Input: a byte of session facts, a counted run of the caller's
// keys, a two-byte little-endian length and that many bytes of DATABASE.IDX, then
// DATABASE.DTA. Once the keys are used up the caller saves, declines and quits.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "app/app.h"
#include "door/input.h"
#include "door/output.h"
#include "door/session.h"
#include "store/layout.h"
#include "store/records.h"
#include "tests/fuzz/door_output_check.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

constexpr const char* kLayout =
    "Name:                         Phone:\r\n"
    "\r\n"
    "Notes:\r\n";
// Ctrl-Q saves a form, N declines to abort, a line of Q leaves every prompt and the menu.
constexpr const char* kCallerGoesOn = "\x11NQ\rQ\rQ\r";

void SetUpSession() {
  FuzzSetUp("database");
  FuzzOpenCallerLine();
  FuzzWriteFile(kLayoutFileName, kLayout);
  LoadLayout();
  programConfig.deleteAnyLevel = 100;
  programConfig.editLevel = 10;
  programConfig.databaseTitle = "Fuzz Database";
  doorSession.userFirstName = "JOHN";
  doorSession.userLastName = "DOE";
}

std::string FileBytes(const char* name) {
  std::ifstream file(name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// A text holding a line end of its own (only a file made by hand can) splits its line.
bool TextsHoldNoLineEnd(const std::string& file) {
  for (size_t at = 0; at + kRecordSize <= file.size(); at += kRecordSize) {
    DbRecord record;
    DecodeRecord(reinterpret_cast<const uint8_t*>(file.data()) + at, record);
    for (const std::string* text : {&record.title, &record.submitter, &record.date})
      if (text->find_first_of("\r\n") != std::string::npos) return false;
  }
  return true;
}

size_t LineCount(const std::string& text) {
  size_t lines = 0;
  for (size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at + 2)) ++lines;
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = [] {
    SetUpSession();
    return true;
  }();
  (void)ready;
  FuzzInput in{data, size};
  const uint8_t facts = FuzzTakeByte(in);
  const std::string keys = FuzzTakeCounted(in);
  size_t indexSize = FuzzTakeByte(in);
  indexSize |= static_cast<size_t>(FuzzTakeByte(in)) << 8;
  if (indexSize > in.size) indexSize = in.size;
  const std::string index(reinterpret_cast<const char*>(in.data), indexSize);
  in.data += indexSize;
  in.size -= indexSize;
  const std::string records = FuzzTakeRest(in);

  std::filesystem::remove(kSortTempFileName);
  // Either file may be missing, as on a board that never saved a record.
  if (facts & 1)
    std::filesystem::remove(kIndexFileName);
  else
    FuzzWriteFile(kIndexFileName, index);
  if (facts & 2)
    std::filesystem::remove(kDataFileName);
  else
    FuzzWriteFile(kDataFileName, records);
  // Levels below editing, between, and above deleting anyone's record.
  static const uint16_t kLevels[4] = {5, 10, 100, 255};
  doorSession.securityLevel = kLevels[(facts >> 2) & 3];
  doorSession.ansiEnabled = !(facts & 0x10);

  doorInput = DoorInputState{};
  doorOutput.moreEnabled = facts & 0x20;
  FuzzTypeAhead(kCallerGoesOn);
  FuzzCallerTypes(keys);
  // Start-up makes DATABASE.DTA; one that went missing since is an I/O-error exit for the
  // commands that do not look for it first. Nothing else about the files may end the program.
  if (!FuzzReturns(RunMainMenu) && !(facts & 2)) std::abort();
  const std::string sent = FuzzEndCall();
  if (!SentEscapesAreTheDoorsOwn(sent)) std::abort();
  // A save or a delete leaves a whole index: a line for every whole record, deleted ones
  // too, and no DATABASE.TMP.
  if (std::filesystem::exists(kSortTempFileName)) std::abort();
  const std::string after = std::filesystem::exists(kDataFileName) ? FileBytes(kDataFileName) : std::string();
  const bool saved = !after.empty() && ((facts & 2) || after != records);
  if (saved && TextsHoldNoLineEnd(after) &&
      LineCount(FileBytes(kIndexFileName)) != static_cast<size_t>(RecordCount()))
    std::abort();
  return 0;
}
