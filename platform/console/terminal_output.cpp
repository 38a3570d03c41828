// What goes to the sysop's terminal, never waiting for it, and what comes from it.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console/console.h"
#include "platform/console/console_internal.h"
#include "platform/os/os.h"

namespace {

// Writes what it can of the pending frame without blocking; true when all of it is out.
bool WritePendingFrame() {
  std::string& pending = terminal.pendingFrame;
  size_t done = 0;
  while (done < pending.size()) {
    ssize_t n = write(terminal.frameFd, pending.data() + done, pending.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
      terminal.stalledSince = 0;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    pending.clear();
    TerminalLose();
    return false;
  }
  pending.erase(0, done);
  if (pending.empty()) return true;
  if (terminal.stalledSince == 0) terminal.stalledSince = ClockMillis();
  return false;
}

// A terminal that has taken no byte for the stall bound is given up as a hung-up one would be
// (a local session then ends); its modes can still be given back.
void CheckFrameStall() {
  if (terminal.stalledSince == 0 || ClockMillis() - terminal.stalledSince < WaitStallBoundMs()) return;
  if (rawActive.exchange(false) && terminal.haveSaved) tcsetattr(terminal.inFd, TCSANOW, &terminal.saved);
  TerminalLose();
}

}  // namespace

void TerminalWriteAll(int fd, const char* data, size_t length) {
  while (length > 0) {
    ssize_t n = write(fd, data, length);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    data += n;
    length -= static_cast<size_t>(n);
  }
}

// The one the door was given is shared with the shell that started it, whose flags must stay
// as they are.
void TerminalOpenFrameDescription() {
  char path[32];
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", terminal.outFd);
  terminal.frameFd = open(path, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  terminal.pendingFrame.clear();
  terminal.stalledSince = 0;
}

void TerminalCloseFrameDescription() {
  if (terminal.frameFd >= 0) close(terminal.frameFd);
  terminal.frameFd = -1;
  terminal.pendingFrame.clear();
  terminal.stalledSince = 0;
}

bool TerminalWrite(std::string_view bytes) {
  if (terminal.memory) {
    terminal.memory->append(bytes);
    ++terminal.memoryWrites;
    return true;
  }
  int fd = TerminalOutputFd();
  if (fd < 0) return false;
  const char* data = bytes.data();
  size_t length = bytes.size();
  while (length > 0) {
    ssize_t n = write(fd, data, length);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EIO || errno == ENXIO || errno == EPIPE) TerminalLose();
      return false;
    }
    data += n;
    length -= static_cast<size_t>(n);
  }
  return true;
}

bool TerminalWriteFrame(std::string_view bytes) {
  if (bytes.empty() && terminal.pendingFrame.empty()) return true;
  if (terminal.memory || terminal.frameFd < 0) return TerminalWrite(bytes);
  if (TerminalOutputFd() < 0) return false;
  if (!terminal.pendingFrame.empty() && !WritePendingFrame()) {
    // Still behind: this frame is dropped, and the next one repaints the whole screen.
    if (!bytes.empty()) RenderRequestFullRedraw();
    CheckFrameStall();
    return false;
  }
  if (terminal.lost || bytes.empty()) return !terminal.lost;
  terminal.pendingFrame.assign(bytes);
  if (WritePendingFrame()) return true;
  CheckFrameStall();
  return false;
}

void TerminalReadWaiting() {
  int fd = TerminalInputFd();
  if (fd < 0) return;
  char buffer[512];
  for (int rounds = 0; rounds < 64; ++rounds) {
    struct pollfd p = {fd, POLLIN, 0};
    if (poll(&p, 1, 0) <= 0) return;
    if (!(p.revents & POLLIN)) {
      if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) TerminalLose();
      return;
    }
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) {
      KeyboardFeedTerminalBytes(std::string_view(buffer, static_cast<size_t>(n)));
    } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
      TerminalLose();
      return;
    }
  }
}
