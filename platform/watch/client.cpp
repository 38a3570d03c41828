// The client side of the watch socket.
#include "platform/watch/watch.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/os/os.h"
#include "platform/watch/watch_internal.h"

namespace {

// Before a byte goes out: the directory is still a trusted one and the process listening is
// this user's or root's. -EPERM with the reason in `problem` otherwise.
int Connect(const WatchTarget& target, std::string& problem) {
  // The order matters: the directory is checked first, then the socket in it is connected, and the
  // listener's user is checked last, since only a connected socket can tell who is at the other
  // end. Nothing is sent until all of it has passed.
  int dirFd = WatchRunDirOpenTrusted(target.directory, problem);
  // An empty `problem` means that the directory does not exist, which callers treat as a door that
  // is gone rather than one to warn about.
  if (dirFd < 0) return problem.empty() ? -ENOENT : -EPERM;
  int fd = WatchRunDirConnect(dirFd, target.directory, target.name);
  // The address may run through /proc/self/fd and this descriptor, so it has to stay open until
  // the connect is done.
  close(dirFd);
  if (fd < 0) return fd;
  problem = WatchRunDirPeerProblem(fd, target.directory + "/" + target.name);
  if (problem.empty()) return fd;
  close(fd);
  return -EPERM;
}

bool SendAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL turns a write to a closed peer into EPIPE; without it SIGPIPE could end the
    // whole process.
    ssize_t n = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n > 0) {
      bytes.remove_prefix(static_cast<size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // The socket is non-blocking, so a full send buffer shows up as EAGAIN; poll waits for room
      // instead of spinning.
      struct pollfd p = {fd, POLLOUT, 0};
      poll(&p, 1, 1000);
    } else {
      return false;
    }
  }
  return true;
}

// The payload is the protocol version as one byte, which the door compares before it accepts
// anything else. On the wire that is the type, the length 01 00 and the version.
std::string Hello(char type) {
  std::string out;
  WatchAppendMessage(out, type, std::string(1, static_cast<char>(kWatchProtocolVersion)));
  return out;
}

// Reads what is there; false once the stream has ended.
bool ReadWaiting(int fd, std::string& in) {
  char buffer[16384];
  for (;;) {
    ssize_t n = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n > 0) {
      in.append(buffer, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // An orderly close (0) and a real error both count as the end. Bytes that came before the end
    // are already in `in`, so callers still have to take messages from it after a false.
    return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
  }
}

// A door that refuses a watcher says why and closes at once, so the hello may meet a closed
// socket; what the door said before it closed is still there to read.
std::string RefusalLeftBehind(int fd) {
  std::string in;
  ReadWaiting(fd, in);
  WatchMessage message;
  while (WatchTakeMessage(in, message))
    if (message.type == kWatchTypeRefused) return message.payload;
  return "";
}

}  // namespace

std::vector<WatchTarget> WatchFindDoors(std::vector<std::string>& problems) {
  std::vector<WatchTarget> doors;
  for (const std::string& directory : WatchRunDirectories()) {
    std::string problem;
    int dirFd = WatchRunDirOpenTrusted(directory, problem);
    if (dirFd < 0) {
      // A directory that is simply absent leaves `problem` empty and is passed over without a
      // word.
      if (!problem.empty()) problems.push_back(problem);
      continue;
    }
    // Listing also removes stale sockets, so merely looking for doors can change the directory.
    for (const WatchRunDirSocket& socket : WatchRunDirListSockets(dirFd, directory, &problems))
      doors.push_back({directory, socket.name, socket.node, socket.pid});
    close(dirFd);
  }
  std::sort(doors.begin(), doors.end(), [](const WatchTarget& a, const WatchTarget& b) {
    // Doors of the same node are ordered by pid as a number: 900 comes before 1000.
    return a.node != b.node ? a.node < b.node : a.pid < b.pid;
  });
  return doors;
}

WatchQueryResult WatchQueryNode(const WatchTarget& target, NodeRecord& record, std::string& refusal, int timeoutMs) {
  int fd = Connect(target, refusal);
  if (fd == -EPERM) return WatchQueryResult::Distrusted;
  // EAGAIN means that the door's backlog is full, so it lives but is occupied; other failures,
  // such as a refused connection, mean nobody is there.
  if (fd < 0) return fd == -EAGAIN ? WatchQueryResult::Busy : WatchQueryResult::Gone;
  // Busy doubles as "no answer yet" and keeps the loop below running; it is also what remains when
  // the time runs out.
  WatchQueryResult result = WatchQueryResult::Busy;
  std::string in;
  // A fixed deadline, so messages that trickle in do not extend the wait.
  uint64_t deadline = ClockMillis() + static_cast<uint64_t>(timeoutMs);
  if (!SendAll(fd, Hello(kWatchTypeQuery))) {
    refusal = RefusalLeftBehind(fd);
    result = refusal.empty() ? WatchQueryResult::Gone : WatchQueryResult::Refused;
  }
  while (result == WatchQueryResult::Busy) {
    bool open = ReadWaiting(fd, in);
    WatchMessage message;
    // Whole messages are used up before `open` is looked at, because the door closes a query's
    // connection right after its answer and both may arrive in one read.
    if (WatchTakeMessage(in, message)) {
      if (message.type == kWatchTypeNode && WatchDecodeNode(message.payload, record)) {
        result = WatchQueryResult::Answered;
      } else if (message.type == kWatchTypeRefused) {
        refusal = message.payload;
        result = WatchQueryResult::Refused;
      }
      continue;
    }
    uint64_t now = ClockMillis();
    if (!open) {
      result = WatchQueryResult::Gone;
    } else if (now >= deadline) {
      break;
    } else {
      struct pollfd p = {fd, POLLIN, 0};
      poll(&p, 1, static_cast<int>(deadline - now));
    }
  }
  close(fd);
  return result;
}

// A true result does not prove that a connection is open: a door that refused also gives true,
// with its reason in session.refusal and no descriptor stored. Look at the refusal before using
// the session.
bool WatchSessionOpen(WatchSession& session, const WatchTarget& target, std::string& error) {
  std::string problem;
  int fd = Connect(target, problem);
  if (fd < 0) {
    error = fd == -EPERM ? problem : std::strerror(-fd);
    return false;
  }
  session.mirror = textScreen;
  if (!SendAll(fd, Hello(kWatchTypeWatch))) {
    // errno is read before RefusalLeftBehind, whose own recv would overwrite it.
    error = std::strerror(errno);
    session.refusal = RefusalLeftBehind(fd);
    close(fd);
    return !session.refusal.empty();
  }
  session.fd = fd;
  // From here on, news from the door also ends a WaitForEvent; WatchSessionClose undoes this.
  WaitWatchFd(fd);
  return true;
}

// Takes in whatever has arrived without blocking, and does nothing on a closed session. An
// incomplete message stays in session.in for the next call.
void WatchSessionPump(WatchSession& session) {
  if (session.fd < 0) return;
  bool open = ReadWaiting(session.fd, session.in);
  WatchMessage message;
  while (WatchTakeMessage(session.in, message)) {
    switch (message.type) {
      case kWatchTypeNode: WatchDecodeNode(message.payload, session.node); break;
      case kWatchTypeScreen: {
        int bells = 0;
        // A screen that does not make sense ends the session rather than draw garbage.
        if (!WatchApplyScreen(message.payload, session.mirror, bells)) {
          open = false;
          break;
        }
        session.haveScreen = true;
        // Bells are added up, since one call may apply several screens before the caller rings
        // them.
        session.bells += bells;
        break;
      }
      case kWatchTypeMessage: session.messages.push_back(message.payload); break;
      case kWatchTypeRefused: session.refusal = message.payload; break;
      case kWatchTypeEnd: session.doorEnded = true; break;
      default: break;
    }
  }
  // The end is handled after the messages, so a farewell that arrived together with the close
  // still sets doorEnded.
  if (!open) {
    session.ended = true;
    WatchSessionClose(session);
  }
}

void WatchSessionAwaitScreen(WatchSession& session, int timeoutMs) {
  uint64_t deadline = ClockMillis() + static_cast<uint64_t>(timeoutMs);
  for (;;) {
    // Pumping comes before the first poll, so a screen that is already waiting is found even with
    // a timeout of 0.
    WatchSessionPump(session);
    if (session.haveScreen || session.ended || !session.refusal.empty()) return;
    uint64_t now = ClockMillis();
    if (now >= deadline) return;
    struct pollfd p = {session.fd, POLLIN, 0};
    poll(&p, 1, static_cast<int>(deadline - now));
  }
}

// An extended key is a 0 followed by its scan code. The door remembers a pending 0 between
// messages, so a pair split over two calls is still joined.
void WatchSessionSendKeys(WatchSession& session, std::string_view codes) {
  if (session.fd < 0 || codes.empty()) return;
  std::string out;
  WatchAppendMessage(out, kWatchTypeKeys, codes);
  if (!SendAll(session.fd, out)) {
    session.ended = true;
    WatchSessionClose(session);
  }
}

void WatchSessionClose(WatchSession& session) {
  if (session.fd < 0) return;
  // The descriptor is unregistered before it is closed, as its number may be reused by the next
  // file opened. Setting it to -1 makes a second close harmless.
  WaitUnwatchFd(session.fd);
  close(session.fd);
  session.fd = -1;
}

bool WatchOpenTerminal() {
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) return false;
  // The environment is changed only once both ends are known to be terminals, and before
  // ConsoleOpen runs.
  unsetenv("TABRINEL_CONSOLE");
  for (const char* name : {"TABRINEL_COM1", "TABRINEL_COM2", "TABRINEL_COM3", "TABRINEL_COM4"}) unsetenv(name);
  return ConsoleOpen();
}

void WatchTerminalWrite(std::string_view bytes) { TerminalWrite(bytes); }

void WatchTerminalBell(int count) {
  for (int i = 0; i < count; ++i) RenderNoteBell();
}

bool WatchTerminalGone() { return ExitHangupSeen() || TerminalInputFd() < 0; }
