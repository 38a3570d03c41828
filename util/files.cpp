// File helpers over the platform's DOS-style services.
#include "util/files.h"

#include "platform/os/os.h"

bool FileExists(std::string_view name) { return DosFindFirst(name); }

bool FileReadable(std::string_view name) {
  DosFile file;
  if (!DosOpen(file, DosResolveName(name), DosOpenMode::Read)) return false;
  DosClose(file);
  return true;
}
