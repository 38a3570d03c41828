// The working directory: the client modes' -C DIR, so that a sysop can name the door's
// directory instead of going there.
#include <errno.h>
#include <string.h>
#include <unistd.h>

#include "platform/os/os.h"

bool DosChangeDirectory(std::string_view path, std::string& error) {
  if (chdir(std::string(path).c_str()) == 0) return true;
  error = strerror(errno);
  return false;
}
