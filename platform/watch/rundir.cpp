// The run directory the nodes' sockets live in, the sockets' names, and clearing away the
// sockets of doors that died without removing theirs (SIGKILL, a power cut).
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/watch/watch.h"
#include "platform/watch/watch_internal.h"

namespace {

constexpr char kRunSubdirectory[] = "tabrinel";     // under $XDG_RUNTIME_DIR
constexpr char kBesideDataFiles[] = "tabrinel-run";  // in the door's directory

std::string CurrentDirectory() {
  char buffer[4096];
  if (getcwd(buffer, sizeof buffer) == nullptr) return ".";
  return buffer;
}

bool ParseNumber(const std::string& text, size_t& at, long& value) {
  size_t start = at;
  value = 0;
  while (at < text.size() && text[at] >= '0' && text[at] <= '9' && at - start < 9) value = value * 10 + (text[at++] - '0');
  return at > start;
}

// A directory we may publish in: ours, a real directory (not a link someone planted), and
// shut to everyone else. One we own with another mode (looser, or one a tight umask made
// that we cannot write in) is set to 0700; anything else is refused.
int OpenOwnDirectory(const std::string& path) {
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return -1;
  int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != geteuid()) {
    close(fd);
    return -1;
  }
  if ((info.st_mode & 0777) != 0700 && fchmod(fd, 0700) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

bool Trusted(uid_t uid) { return uid == geteuid() || uid == 0; }

// The peer of a connected socket: who runs the process that listens on it.
bool PeerUser(int fd, uid_t& uid) {
  struct ucred peer {};
  socklen_t length = sizeof peer;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0) return false;
  uid = peer.uid;
  return true;
}

}  // namespace

std::string WatchOwnerName(unsigned uid) {
  std::string text = "uid " + std::to_string(uid);
  struct passwd entry;
  struct passwd* found = nullptr;
  char buffer[1024];
  if (getpwuid_r(static_cast<uid_t>(uid), &entry, buffer, sizeof buffer, &found) == 0 && found)
    text += std::string(" (") + found->pw_name + ")";
  return text;
}

int WatchRunDirOpenTrusted(const std::string& path, std::string& problem) {
  problem.clear();
  int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  struct stat info;
  if (fd < 0) {
    const int reason = errno;
    if (reason == ENOENT) return -1;
    if ((reason == ELOOP || reason == ENOTDIR) && lstat(path.c_str(), &info) == 0) {
      problem = "skipping " + path + ": not a real directory (owner " + WatchOwnerName(info.st_uid) + ")";
    } else {
      problem = path + ": " + std::strerror(reason);
    }
    return -1;
  }
  if (fstat(fd, &info) != 0) {
    problem = path + ": " + std::strerror(errno);
  } else if (!Trusted(info.st_uid)) {
    problem = "skipping " + path + ": owned by " + WatchOwnerName(info.st_uid) + ", not by this user or root";
  } else if ((info.st_mode & 07777) != 0700) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
    problem = "skipping " + path + ": mode " + mode + ", not 0700 (owner " + WatchOwnerName(info.st_uid) + ")";
  }
  if (!problem.empty()) {
    close(fd);
    return -1;
  }
  return fd;
}

std::string WatchRunDirPeerProblem(int fd, const std::string& path) {
  uid_t uid = 0;
  if (!PeerUser(fd, uid)) return "skipping " + path + ": who listens on it cannot be told";
  if (Trusted(uid)) return "";
  return "skipping " + path + ": served by " + WatchOwnerName(uid) + ", not by this user or root";
}

std::vector<std::string> WatchRunDirectories() {
  std::vector<std::string> directories;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && runtime[0] == '/') directories.push_back(std::string(runtime) + "/" + kRunSubdirectory);
  directories.push_back(CurrentDirectory() + "/" + kBesideDataFiles);
  return directories;
}

int WatchRunDirOpen(std::string& path) {
  for (const std::string& candidate : WatchRunDirectories()) {
    int fd = OpenOwnDirectory(candidate);
    if (fd >= 0) {
      path = candidate;
      return fd;
    }
  }
  return -1;
}

std::string WatchRunDirSocketName(int node, int pid) {
  return "node" + std::to_string(node) + "." + std::to_string(pid) + ".sock";
}

bool WatchRunDirParseSocketName(const std::string& name, int& node, int& pid) {
  if (name.rfind("node", 0) != 0) return false;
  size_t at = 4;
  long n, p;
  if (!ParseNumber(name, at, n) || at >= name.size() || name[at++] != '.') return false;
  if (!ParseNumber(name, at, p) || name.compare(at, std::string::npos, ".sock") != 0) return false;
  node = static_cast<int>(n);
  pid = static_cast<int>(p);
  return true;
}

bool WatchRunDirSocketAddress(int dirFd, const std::string& directory, const std::string& name, sockaddr_un& address) {
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  std::string path = directory + "/" + name;
  // A deep directory does not fit the 108 bytes of an address; the descriptor's alias does.
  if (path.size() >= sizeof address.sun_path) path = "/proc/self/fd/" + std::to_string(dirFd) + "/" + name;
  if (path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return true;
}

int WatchRunDirConnect(int dirFd, const std::string& directory, const std::string& name) {
  sockaddr_un address;
  if (!WatchRunDirSocketAddress(dirFd, directory, name, address)) return -ENAMETOOLONG;
  // Non-blocking: a door whose backlog is full (busy in a long operation) must not hold up
  // whoever is asking; a Unix socket connects at once or fails with EAGAIN.
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -errno;
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    int error = errno;
    close(fd);
    return -error;
  }
  return fd;
}

std::vector<WatchRunDirSocket> WatchRunDirListSockets(int dirFd, const std::string& directory,
                                                     std::vector<std::string>* distrusted) {
  std::vector<WatchRunDirSocket> found;
  int scanFd = dup(dirFd);
  if (scanFd < 0) return found;
  DIR* dir = fdopendir(scanFd);
  if (!dir) {
    close(scanFd);
    return found;
  }
  rewinddir(dir);
  while (struct dirent* entry = readdir(dir)) {
    WatchRunDirSocket socketEntry;
    socketEntry.name = entry->d_name;
    // A door killed between its bind and its rename leaves the socket under the temporary
    // name; only its pid can say it is stale, as nobody listens on it even while it lives.
    bool pending = socketEntry.name.rfind(kWatchRunDirPendingPrefix, 0) == 0;
    size_t skip = pending ? sizeof kWatchRunDirPendingPrefix - 1 : 0;
    if (!WatchRunDirParseSocketName(socketEntry.name.substr(skip), socketEntry.node, socketEntry.pid)) continue;
    struct stat info;
    if (fstatat(dirFd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISSOCK(info.st_mode)) continue;
    bool mayRemove = Trusted(info.st_uid);
    bool dead = kill(socketEntry.pid, 0) != 0 && errno == ESRCH;
    if (pending) {
      if (mayRemove && dead) unlinkat(dirFd, entry->d_name, 0);
      continue;
    }
    const std::string path = directory + "/" + socketEntry.name;
    // Another user's socket is never connected to: whoever listens there could pose as a
    // door and read what the sysop types.
    if (!dead && !Trusted(info.st_uid)) {
      if (distrusted)
        distrusted->push_back("skipping " + path + ": owned by " + WatchOwnerName(info.st_uid) +
                              ", not by this user or root");
      continue;
    }
    // Only a socket nobody listens on is stale: the pid is gone, or it is some other
    // program's now. A door always listens before its socket gets its name.
    if (!dead) {
      int probe = WatchRunDirConnect(dirFd, directory, socketEntry.name);
      if (probe >= 0) {
        const std::string problem = WatchRunDirPeerProblem(probe, path);
        close(probe);
        if (!problem.empty()) {
          if (distrusted) distrusted->push_back(problem);
          continue;
        }
      } else {
        dead = probe == -ECONNREFUSED;
      }
    }
    if (dead) {
      if (mayRemove) unlinkat(dirFd, entry->d_name, 0);
      continue;
    }
    found.push_back(socketEntry);
  }
  closedir(dir);
  return found;
}
