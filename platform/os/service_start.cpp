// What a door started as a service of its own finds in its process: the descriptors a
// socket activation passed (the LISTEN_* protocol of systemd), a socket on standard input
// (inetd), the caller's address, and a last line to a caller who cannot be served.
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/os/os.h"

namespace {

constexpr int kFirstPassedFd = 3;  // SD_LISTEN_FDS_START
constexpr int kTellCallerMs = 2000;

// A decimal number and nothing else, as the protocol writes it.
bool WholeNumber(const char* text, long& value) {
  if (text == nullptr || *text == '\0') return false;
  char* end = nullptr;
  errno = 0;
  value = std::strtol(text, &end, 10);
  return errno == 0 && *end == '\0' && value >= 0;
}

bool IsSocket(int fd) {
  struct stat st {};
  return fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
}

// Before any static initialiser of the program opens a descriptor of its own (the waits'
// eventfd): one at number 3 would pass for the activation's.
__attribute__((constructor(101))) void ReadActivationAtLoad() { ServiceStartReadActivation(); }

}  // namespace

ServiceActivation ServiceStartReadActivation() {
  static bool read = false;
  static ServiceActivation found;
  if (read) return found;
  read = true;
  const char* pidText = std::getenv("LISTEN_PID");
  const char* countText = std::getenv("LISTEN_FDS");
  long pid = 0, count = 0;
  const bool havePid = WholeNumber(pidText, pid);
  const bool haveCount = WholeNumber(countText, count);
  found.pid = pid;
  found.count = static_cast<int>(count);
  // Never handed on: the sysop's shell and anything it starts are no activated service.
  unsetenv("LISTEN_PID");
  unsetenv("LISTEN_FDS");
  unsetenv("LISTEN_FDNAMES");
  if (pidText == nullptr && countText == nullptr) return found;
  if (!havePid || !haveCount) {
    found.state = ServiceActivationState::Malformed;
    return found;
  }
  if (count == 0) return found;  // nothing passed: no activation at all
  if (pid != getpid()) {
    found.state = ServiceActivationState::NotOurs;
    return found;
  }
  if (count != 1) {
    found.state = ServiceActivationState::WrongCount;
    return found;
  }
  found.fd = kFirstPassedFd;
  if (fcntl(found.fd, F_GETFD) < 0) {
    found.state = ServiceActivationState::Closed;
    return found;
  }
  if (!IsSocket(found.fd)) {
    found.state = ServiceActivationState::NotSocket;
    return found;
  }
  int listening = 0;
  socklen_t size = sizeof listening;
  if (getsockopt(found.fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) == 0 && listening) {
    found.state = ServiceActivationState::Listener;
    return found;
  }
  fcntl(found.fd, F_SETFD, FD_CLOEXEC);
  found.state = ServiceActivationState::Connection;
  return found;
}

bool ServiceStartStdinIsSocket() {
  int type = 0;
  socklen_t size = sizeof type;
  // A connected stream socket: what inetd and xinetd pass for a "stream ... nowait" service.
  return IsSocket(0) && getsockopt(0, SOL_SOCKET, SO_TYPE, &type, &size) == 0 && type == SOCK_STREAM;
}

std::string ServiceStartPeer(int fd) {
  struct sockaddr_storage address {};
  socklen_t size = sizeof address;
  if (getpeername(fd, reinterpret_cast<struct sockaddr*>(&address), &size) != 0) return "";
  if (address.ss_family != AF_INET && address.ss_family != AF_INET6) return "";
  char host[NI_MAXHOST], port[NI_MAXSERV];
  if (getnameinfo(reinterpret_cast<struct sockaddr*>(&address), size, host, sizeof host, port, sizeof port,
                  NI_NUMERICHOST | NI_NUMERICSERV) != 0)
    return "";
  return address.ss_family == AF_INET6 ? "[" + std::string(host) + "]:" + port : std::string(host) + ":" + port;
}

void ServiceStartTellCaller(int fd, std::string_view line) {
  std::string bytes = std::string(line) + "\r\n";
  size_t done = 0;
  const uint64_t until = ClockMillis() + kTellCallerMs;
  // A caller who reads nothing is not waited for long: a node's worth of time is not his.
  while (done < bytes.size()) {
    const uint64_t now = ClockMillis();
    if (now >= until) break;
    struct pollfd p {fd, POLLOUT, 0};
    if (poll(&p, 1, static_cast<int>(until - now)) <= 0 || (p.revents & (POLLERR | POLLHUP)) != 0) break;
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno != EAGAIN && errno != EINTR) break;
    if (n > 0) done += static_cast<size_t>(n);
  }
  if (IsSocket(fd)) shutdown(fd, SHUT_RDWR);
}

void ServiceStartError(std::string_view line) {
  std::string bytes = "tabrinel: " + std::string(line) + "\n";
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(2, bytes.data() + done, bytes.size() - done);
    if (n <= 0 && errno != EINTR) return;
    if (n > 0) done += static_cast<size_t>(n);
  }
}

bool ServiceStartOwnsDirectory(std::string_view path) {
  struct stat st {};
  return stat(std::string(path).c_str(), &st) == 0 && st.st_uid == geteuid();
}
