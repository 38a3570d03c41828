// The file operations a durable save needs: its data synced alone, space claimed before
// anything is written, a new file made without following a planted name, blocks copied in
// the kernel.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/os/os.h"
#include "platform/os/os_internal.h"

namespace {

// Keeps errno for DosErrorText and gives false, so a caller can end with "ok || Failed()". It must
// run before any other call that could change errno.
bool Failed() {
  dosLastError = errno;
  return false;
}

// Advances by what was read, not by what was asked, so short reads are fine. With full reads, a
// count of 2.5 MiB goes as 1 MiB, 1 MiB and 0.5 MiB.
bool CopyByReading(DosFile& from, int64_t fromOffset, DosFile& to, int64_t toOffset, int64_t count) {
  constexpr size_t kBlock = 1 << 20;
  std::vector<char> buffer(static_cast<size_t>(std::min<int64_t>(count, kBlock)));
  while (count > 0) {
    const size_t want = static_cast<size_t>(std::min<int64_t>(count, static_cast<int64_t>(buffer.size())));
    const int64_t got = DosReadAt(from, fromOffset, buffer.data(), want);
    if (got <= 0) {
      if (got == 0) errno = EIO;  // the file ended early
      return Failed();
    }
    if (!DosWriteAt(to, toOffset, buffer.data(), static_cast<size_t>(got))) return false;
    fromOffset += got;
    toOffset += got;
    count -= got;
  }
  return true;
}

}  // namespace

std::string DosErrorText() { return std::strerror(dosLastError); }

bool DosSyncData(DosFile& file) { return (file.fd >= 0 && fdatasync(file.fd) == 0) || Failed(); }

bool DosReserve(DosFile& file, int64_t offset, int64_t length, bool keepSize) {
  // fallocate refuses a length of zero with EINVAL, so an empty request succeeds here.
  if (length <= 0) return true;
  int result;
  do {
    // Mode 0 also grows the file: 4096 bytes with 8192 reserved at offset 4096 become 12288. With
    // FALLOC_FL_KEEP_SIZE the size stays 4096.
    result = fallocate(file.fd, keepSize ? FALLOC_FL_KEEP_SIZE : 0, offset, length);
  } while (result < 0 && errno == EINTR);
  if (result == 0 || errno == EOPNOTSUPP || errno == ENOSYS) return true;
  return Failed();
}

bool DosCreateNew(DosFile& file, std::string_view path) {
  const std::string name(path);
  // unlink() removes a link itself, never what it points at.
  if (unlink(name.c_str()) != 0 && errno != ENOENT) return Failed();
  int fd;
  do {
    // O_EXCL makes the open fail if another entry appears at the name after the unlink.
    fd = open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  file.fd = fd;
  return fd >= 0 || Failed();
}

bool DosOpenInPlace(DosFile& file, std::string_view path) {
  const std::string name(path);
  int fd = -1;
  // The second attempt is for a link: the first open fails with ELOOP, the link is unlinked, and
  // the next open makes the file. Any other error ends the loop at once.
  for (int attempt = 0; attempt < 2 && fd < 0; ++attempt) {
    do {
      fd = open(name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    // A link: removed (never what it points at), then the file made in its place.
    if (fd < 0 && (errno != ELOOP || unlink(name.c_str()) != 0)) break;
  }
  file.fd = -1;
  if (fd < 0) return Failed();
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    // Set after close, which may change errno itself.
    errno = EINVAL;
    return Failed();
  }
  file.fd = fd;
  return true;
}

bool DosIsFileAt(const DosFile& file, std::string_view path) {
  struct stat named, open;
  // lstat looks at the entry itself, so a link to the open file does not match. Failed records
  // only a failing call; a plain mismatch leaves dosLastError alone.
  if (lstat(std::string(path).c_str(), &named) != 0 || fstat(file.fd, &open) != 0) return Failed();
  // Inode numbers are unique only within one file system, so the device must match too.
  return S_ISREG(named.st_mode) && named.st_ino == open.st_ino && named.st_dev == open.st_dev;
}

bool DosTruncate(DosFile& file, int64_t size) { return ftruncate(file.fd, static_cast<off_t>(size)) == 0 || Failed(); }

bool DosCopyRange(DosFile& from, int64_t fromOffset, DosFile& to, int64_t toOffset, int64_t count) {
  // copy_file_range moves both offsets itself, so only count is adjusted in the loop.
  off_t in = static_cast<off_t>(fromOffset), out = static_cast<off_t>(toOffset);
  while (count > 0) {
    const ssize_t n = copy_file_range(from.fd, &in, to.fd, &out, static_cast<size_t>(count), 0);
    if (n > 0) {
      count -= n;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // Not offered between these files (another file system, an old kernel), or cut short.
    if (n == 0 || errno == EXDEV || errno == EINVAL || errno == EOPNOTSUPP || errno == ENOSYS) {
      // Goes on from where the kernel stopped: after 4 of 10 MiB, the remaining 6 are read and
      // written. If the source has really ended, the read gives 0 and the copy fails with EIO.
      return CopyByReading(from, in, to, out, count);
    }
    return Failed();
  }
  return true;
}

bool DosCopyIsPageCopy(const DosFile& file) {
  constexpr long kExtMagic = 0xEF53;  // ext2, ext3 and ext4 alike
  struct statfs info;
  return file.fd >= 0 && fstatfs(file.fd, &info) == 0 && static_cast<long>(info.f_type) == kExtMagic;
}

bool DosRemoveIfPresent(std::string_view name, bool& removed) {
  // Absent gives true with `removed` false; any other failure gives false for both.
  removed = unlink(DosResolveName(name).c_str()) == 0;
  return removed || errno == ENOENT || Failed();
}

bool DosOverwriteDurably(std::string_view path, const void* bytes, size_t count, bool& present) {
  int fd;
  do {
    // Without O_NONBLOCK, opening a FIFO that has no reader would wait for one.
    fd = open(std::string(path).c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  // Any failure but ENOENT counts as present, such as ELOOP for a link.
  present = fd >= 0 || errno != ENOENT;
  if (fd < 0) return Failed();
  struct stat st;
  DosFile file{fd};
  bool done = fstat(fd, &st) == 0;
  if (done && !S_ISREG(st.st_mode)) errno = EINVAL;  // a FIFO or device: not ours to write
  done = done && S_ISREG(st.st_mode) && DosWriteAt(file, 0, bytes, count) && fdatasync(fd) == 0;
  // Saved before close can replace errno.
  if (!done) dosLastError = errno;
  close(fd);
  return done;
}

// AT_EACCESS checks with the effective user and group, as an open would, not the real ones.
bool DosWritable(std::string_view path) { return faccessat(AT_FDCWD, std::string(path).c_str(), W_OK, AT_EACCESS) == 0 || Failed(); }
