// Files in the two other ways the store reads and writes them: appended to by several
// processes at once, and read in place through a mapped view.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/os/os.h"

// Without blocking, and only a regular file: a FIFO without a reader would hold the open,
// and a full pipe or a stopped terminal every write after it, with the caller waiting and
// the door deaf to a hang-up or a terminating signal.
bool DosOpenAppend(DosFile& file, std::string_view path, std::string& error) {
  const std::string name(path);
  int fd;
  do {
    fd = open(name.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
  } while (fd < 0 && errno == EINTR);
  file.fd = -1;
  struct stat info;
  if (fd < 0) {
    const int reason = errno;
    const bool special = reason == ENXIO && stat(name.c_str(), &info) == 0 && !S_ISREG(info.st_mode);
    error = special ? "not a regular file" : std::strerror(reason);
    return false;
  }
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    error = "not a regular file";
    return false;
  }
  file.fd = fd;
  return true;
}

// One write() for the whole line: a second write could land after another node's line.
// What the file cannot take at once (a full disk, a file-size limit) is not written at all.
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
