// Appending to a file several processes write at once.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/files.h"

bool DosOpenAppend(DosFile& file, std::string_view path, std::string& error) {
  const std::string name(path);
  int fd;
  do {
    fd = open(name.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666);
  } while (fd < 0 && errno == EINTR);
  file.fd = fd;
  if (fd < 0) error = std::strerror(errno);
  return fd >= 0;
}

// One write() for the whole line: a second write could land after another node's line.
bool DosAppend(DosFile& file, std::string_view bytes) {
  if (file.fd < 0) return false;
  ssize_t n;
  do {
    n = write(file.fd, bytes.data(), bytes.size());
  } while (n < 0 && errno == EINTR);
  return n == static_cast<ssize_t>(bytes.size());
}
