// DOS-style file access over POSIX: names found without regard to case, positioned reads
// and writes that survive signals, whole-file advisory locks.
#include "platform/os/os.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/os/os_internal.h"
#include "platform/text/text.h"

// The errno of a failed call, kept per thread. Success doesn't clear it, so it means something
// only right after a failure.
thread_local int dosLastError = 0;

namespace {

// lstat looks at the entry itself, so a symbolic link whose target is gone still counts as
// present.
bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// DOS wildcards: "*" any run of characters, "?" any one; letters without regard to case.
bool WildcardMatch(std::string_view pattern, std::string_view name) {
  // starP is the latest "*" in the pattern and starN the place in the name where the text after
  // that star is being tried. Only the latest star needs remembering, as an earlier one can gain
  // nothing by taking more.
  size_t p = 0, n = 0, starP = std::string_view::npos, starN = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || AsciiUpper(pattern[p]) == AsciiUpper(name[n]))) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == '*') {
      starP = p++;
      starN = n;
    } else if (starP != std::string_view::npos) {
      // Mismatch: let the star swallow one more character and try again behind it. With "*.DAT"
      // against "a.b.dat" the first dot matches, "D" fails on "b", and the star grows until it
      // covers "a.b".
      p = starP + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // Stars left at the end match an empty run; anything else left over means the name was too
  // short.
  return p == pattern.size();
}

// Calls fn for each entry of the directory (".", ".." left out) until it returns true.
template <typename Fn>
bool ScanDirectory(const std::string& directory, Fn fn) {
  DIR* dir = opendir(directory.empty() ? "." : directory.c_str());
  // A directory that can't be opened looks the same to the caller as one without a match.
  if (!dir) return false;
  bool hit = false;
  while (struct dirent* entry = readdir(dir)) {
    std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (fn(name)) {
      hit = true;
      break;
    }
  }
  closedir(dir);
  return hit;
}

void SplitPath(std::string_view path, std::string& directory, std::string& base) {
  size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) {
    directory.clear();
    base = path;
  } else {
    // The directory keeps its slash, so "data/USERS.DAT" splits into "data/" and "USERS.DAT" and
    // the two can simply be joined again.
    directory = path.substr(0, slash + 1);
    base = path.substr(slash + 1);
  }
}

int OpenFlags(DosOpenMode mode) {
  switch (mode) {
    case DosOpenMode::Read: return O_RDONLY;
    case DosOpenMode::ReadWrite: return O_RDWR;
    // Create empties a file that is already there; CreateOrOpen keeps its contents.
    case DosOpenMode::Create: return O_RDWR | O_CREAT | O_TRUNC;
    case DosOpenMode::CreateOrOpen: return O_RDWR | O_CREAT;
  }
  return O_RDONLY;
}

}  // namespace

std::string DosResolveName(std::string_view name) {
  std::string path(name);
  // An exact spelling wins, which also spares the directory scans in the usual case.
  if (path.empty() || Exists(path)) return path;
  // Resolve one component at a time, so a directory spelt in another case is found too.
  std::string resolved;
  size_t at = 0;
  if (path[0] == '/') {
    resolved = "/";
    at = 1;
  }
  // at may equal the length: after the slash of "data/" one last pass sees an empty component and
  // ends the loop with the slash kept.
  while (at <= path.size()) {
    size_t slash = path.find('/', at);
    std::string component = path.substr(at, slash == std::string::npos ? std::string::npos : slash - at);
    if (!component.empty()) {
      std::string candidate = resolved + component;
      if (!Exists(candidate)) {
        std::string match;
        // When several entries differ only in case, the first one the directory happens to list is
        // taken.
        ScanDirectory(resolved, [&](std::string_view entry) {
          if (!AsciiSameIgnoringCase(entry, component)) return false;
          match = entry;
          return true;
        });
        if (match.empty()) return path;  // absent: the name as given, for creating it
        candidate = resolved + match;
      }
      resolved = candidate;
    }
    if (slash == std::string::npos) break;
    resolved += '/';
    at = slash + 1;
  }
  return resolved;
}

bool DosFindFirst(std::string_view pattern) {
  std::string directory, base;
  SplitPath(pattern, directory, base);
  if (base.find_first_of("*?") == std::string::npos) return Exists(DosResolveName(pattern));
  // An empty directory stays empty through DosResolveName, and ScanDirectory then reads the
  // current one.
  return ScanDirectory(DosResolveName(directory.empty() ? "" : directory),
                       [&](std::string_view entry) { return WildcardMatch(base, entry); });
}

bool DosOpen(DosFile& file, std::string_view name, DosOpenMode mode) {
  std::string path = DosResolveName(name);
  int fd;
  do {
    // O_CLOEXEC keeps the descriptor from programs started with exec; the umask still trims the
    // 0666.
    fd = open(path.c_str(), OpenFlags(mode) | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  file.fd = fd;
  if (fd < 0) dosLastError = errno;
  return fd >= 0;
}

void DosClose(DosFile& file) {
  if (file.fd >= 0) close(file.fd);
  // Marks the file closed, so a second DosClose does nothing instead of closing a descriptor
  // number that may have been reused.
  file.fd = -1;
}

int64_t DosFileSize(const DosFile& file) {
  struct stat st;
  if (file.fd < 0 || fstat(file.fd, &st) != 0) return -1;
  return st.st_size;
}

// Loops until count bytes are in or the file ends, so a short result means end of file: 100 bytes
// asked at offset 40 of a 90-byte file return 50. An error returns -1 even if some bytes were
// already read.
int64_t DosReadAt(DosFile& file, int64_t offset, void* buffer, size_t count) {
  char* into = static_cast<char*>(buffer);
  size_t done = 0;
  while (done < count) {
    // pread takes its own offset and leaves the descriptor's file position alone.
    ssize_t n = pread(file.fd, into + done, count - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      dosLastError = errno;
      return -1;
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return static_cast<int64_t>(done);
}

// Continues after partial writes. On failure the bytes already written stay in the file, so false
// doesn't mean it is unchanged.
bool DosWriteAt(DosFile& file, int64_t offset, const void* buffer, size_t count) {
  const char* from = static_cast<const char*>(buffer);
  size_t done = 0;
  while (done < count) {
    ssize_t n = pwrite(file.fd, from + done, count - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      dosLastError = errno;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

bool DosSync(DosFile& file) {
  if (file.fd >= 0 && fsync(file.fd) == 0) return true;
  dosLastError = errno;
  return false;
}

void DosStartWriteOut(DosFile& file, int64_t offset, int64_t count) {
  // Only starts writing dirty pages to disk, without waiting and without metadata; durability
  // still needs DosSync.
  if (file.fd >= 0 && count > 0) sync_file_range(file.fd, offset, count, SYNC_FILE_RANGE_WRITE);
}

namespace {

std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  // "a.dat" gives ".", "/a.dat" gives "/" and "x/a.dat" gives "x".
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

namespace {

void IdentityOf(const struct stat& st, DosFileIdentity& identity) {
  identity.size = static_cast<int64_t>(st.st_size);
  // Widened before multiplying, so the nanosecond product is computed in 64 bits.
  identity.modifiedNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  identity.changedNs = static_cast<int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
  identity.inode = static_cast<uint64_t>(st.st_ino);
  identity.device = static_cast<uint64_t>(st.st_dev);
}

}  // namespace

bool DosIdentify(const DosFile& file, DosFileIdentity& identity) {
  struct stat st;
  if (file.fd < 0 || fstat(file.fd, &st) != 0) return false;
  IdentityOf(st, identity);
  return true;
}

bool DosIdentifyName(std::string_view name, DosFileIdentity& identity) {
  struct stat st;
  // stat follows links, so this is the identity of the target file, comparable with what
  // DosIdentify reads from an open descriptor.
  if (stat(DosResolveName(name).c_str(), &st) != 0) return false;
  IdentityOf(st, identity);
  return true;
}

bool operator==(const DosFileIdentity& a, const DosFileIdentity& b) {
  // Inode and device catch a file replaced by another of the same size and time; the change time
  // catches a modification time that was set back.
  return a.size == b.size && a.modifiedNs == b.modifiedNs && a.changedNs == b.changedNs && a.inode == b.inode &&
         a.device == b.device;
}

// Takes a file's path and syncs the directory holding it: syncing a file alone need not make its
// new or renamed directory entry durable.
bool DosSyncDirectory(std::string_view path) {
  const std::string directory = DirectoryOf(std::string(path));
  const int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool synced = fsync(fd) == 0;
  if (!synced) dosLastError = errno;
  close(fd);
  return synced;
}

bool DosOpenScratch(DosFile& file, std::string_view path) {
  const std::string directory = DirectoryOf(std::string(path));
  int fd;
  do {
    // O_TMPFILE makes a file with no name, gone once its last descriptor closes. The path only
    // chooses the directory, and so the filesystem; where that lacks support, the open fails.
    fd = open(directory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  } while (fd < 0 && errno == EINTR);
  file.fd = fd;
  return fd >= 0;
}

std::string DosFollowLinks(std::string_view path) {
  std::string at(path);
  // As many links as the kernel itself follows before it gives up on a loop.
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st;
    // The usual way out: at is no link or doesn't exist, so a dangling link yields the missing
    // target's path.
    if (lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return at;
    char target[4096];
    const ssize_t length = readlink(at.c_str(), target, sizeof target - 1);
    if (length <= 0) return at;
    const std::string next(target, static_cast<size_t>(length));
    // A relative target counts from the link's own directory: "data/a" pointing to "b" becomes
    // "data/b".
    at = next[0] == '/' || at.find('/') == std::string::npos ? next : DirectoryOf(at) + "/" + next;
  }
  return at;
}

// Waits until the lock is free. POSIX record locks belong to the process: they don't keep its own
// threads apart, and closing any descriptor of the same file releases them. An exclusive lock
// needs a descriptor open for writing.
bool DosLock(DosFile& file, bool exclusive) {
  struct flock lock {};
  lock.l_type = exclusive ? F_WRLCK : F_RDLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 0;  // the whole file, however long it grows
  int result;
  do {
    result = fcntl(file.fd, F_SETLKW, &lock);
  } while (result < 0 && errno == EINTR);
  return result == 0;
}

void DosUnlock(DosFile& file) {
  // Zeroed start and length cover the whole file, matching the range DosLock takes.
  struct flock lock {};
  lock.l_type = F_UNLCK;
  lock.l_whence = SEEK_SET;
  fcntl(file.fd, F_SETLK, &lock);
}

bool DosRename(std::string_view from, std::string_view to) {
  // The target is resolved too, so an existing file spelt in another case is replaced rather than
  // left beside the new one.
  if (rename(DosResolveName(from).c_str(), DosResolveName(to).c_str()) == 0) return true;
  dosLastError = errno;
  return false;
}

bool DosRemove(std::string_view name) {
  // Removes the name only; descriptors still open on the file keep working until closed.
  if (unlink(DosResolveName(name).c_str()) == 0) return true;
  dosLastError = errno;
  return false;
}
