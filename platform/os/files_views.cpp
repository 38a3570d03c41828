// Files in the two other ways the store reads and writes them: appended to by several
// processes at once, and read in place through a mapped view.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/os/os.h"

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

// Read-only file views for the record store's full passes: the page cache is read in
// place instead of being copied into a buffer first.

const uint8_t* DosMapRead(DosFile& file, int64_t offset, size_t length) {
  if (file.fd < 0 || length == 0 || offset < 0 || offset % 4096 != 0) return nullptr;
  void* view = mmap(nullptr, length, PROT_READ, MAP_SHARED, file.fd, static_cast<off_t>(offset));
  if (view == MAP_FAILED) return nullptr;
  return static_cast<const uint8_t*>(view);
}

void DosUnmapRead(const uint8_t* view, size_t length) {
  if (view != nullptr) munmap(const_cast<uint8_t*>(view), length);
}
