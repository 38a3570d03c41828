// The free-node lock: one file per node in a directory the caller names (the run directory),
// held with flock() for as long as the door runs. The kernel drops the lock when the process
// ends in any way, SIGKILL included, so a node is never left taken by a door that died; the
// files themselves stay (removing one would race with a door about to lock it).
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/os/os.h"

namespace {

int heldFd = -1;  // the lock of this process's node

std::string LockName(int node) { return "node" + std::to_string(node) + ".lock"; }

// 1: taken; 0: another door holds it; -errno: the directory cannot hold the lock.
int TryNode(int dirFd, int node) {
  const int fd = openat(dirFd, LockName(node).c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
  if (fd < 0) return -errno;
  struct stat st {};
  // Only a plain file of our own: nobody else's file decides which node we are.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
    close(fd);
    return -EPERM;
  }
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    close(fd);
    return error == EWOULDBLOCK ? 0 : -error;
  }
  // The holder's pid, for a sysop who looks.
  const std::string pid = std::to_string(getpid()) + "\n";
  if (ftruncate(fd, 0) == 0 && pwrite(fd, pid.data(), pid.size(), 0) < 0) {
    // The content is a courtesy; the lock is what counts.
  }
  if (heldFd >= 0) close(heldFd);
  heldFd = fd;
  return 1;
}

}  // namespace

int NodeLockTakeFree(int dirFd, int first, int last) {
  for (int node = first; node <= last; ++node) {
    const int taken = TryNode(dirFd, node);
    if (taken != 0) return taken > 0 ? node : taken;
  }
  return 0;
}

int NodeLockTake(int dirFd, int node) { return TryNode(dirFd, node); }

void NodeLockReleaseForTesting() {
  if (heldFd >= 0) close(heldFd);
  heldFd = -1;
}
