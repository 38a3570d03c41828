// File and keyboard helpers over the platform's DOS-style services.
#include "util/files.h"

#include "platform/files.h"
#include "platform/keyboard.h"

bool FileExists(std::string_view name) { return DosFindFirst(name); }

bool FileReadable(std::string_view name) {
  DosFile file;
  if (!DosOpen(file, DosResolveName(name), DosOpenMode::Read)) return false;
  DosClose(file);
  return true;
}

void FlushLocalKeyboard() {
  KeyboardFlush();
  if (!KeyboardKeyPressed()) return;
  // An extended key is two codes; leaving its scan code behind would hand the next
  // reader half a key.
  if (KeyboardReadKey() == 0 && KeyboardKeyPressed()) KeyboardReadKey();
}
