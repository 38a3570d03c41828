// Choosing and opening the line endpoint of each COM port.
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/os/os.h"
#include "platform/line/line.h"
#include "platform/line/endpoint.h"

namespace {

// Turns a COM port's setting into open descriptors in that port's entry of this array. LineOpen
// strips a charset suffix from the setting and lets the prefix choose an opener, which records the
// kind and descriptors or reports why it failed. Only after success does LineOpen reset the
// buffers and protocol state, mark the line open and start the profile and the input watch. Ports
// count from 1, so entry 0 stays unused and LineAt guards the range.
LineEndpoint lines[kLineCount + 1];
std::string givenSettings[kLineCount + 1];

std::string ComName(int com) { return "COM" + std::to_string(com); }

// The endpoint's setting: what the door was told for the port, TABRINEL_COMn, or the default device.
std::string EndpointSetting(int com) {
  // An empty entry counts as not given, so the environment comes next and the device last; COM2
  // ends up at /dev/ttyS1.
  if (!givenSettings[com].empty()) return givenSettings[com];
  std::string value = ComSettingFromEnvironment(com);
  if (!value.empty()) return value;
  return "/dev/ttyS" + std::to_string(com - 1);
}

std::string lastOpenFailure;

// The message stays for LineLastOpenFailure until another failure replaces it; a later successful
// open does not clear it.
void ReportFailure(int com, const std::string& setting, const std::string& reason) {
  lastOpenFailure = ComName(com) + ": cannot open " + setting + ": " + reason;
  NoticeWrite(lastOpenFailure);
  NoticeShowNow();
}

// The settings of a serial line: raw 8N1, receiver on, modem lines ignored for open and
// read (the door watches DCD itself), and no hang-up on close, because handing the line
// back to the BBS must not drop the caller.
void MakeRawLine(struct termios& t) {
  cfmakeraw(&t);
  t.c_cflag |= CLOCAL | CREAD;
  t.c_cflag &= ~(HUPCL | CRTSCTS);
  // On a blocking descriptor a read returns as soon as one byte is there, with no timer to wait
  // out.
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
}

bool IsSocket(int fd) {
  struct stat st {};
  return fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
}

bool OpenDevice(LineEndpoint& line, int com, const std::string& path) {
  // O_NONBLOCK keeps the open from waiting for carrier, as CLOCAL is not set yet. O_NOCTTY keeps
  // the caller's line from becoming the controlling terminal.
  int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    ReportFailure(com, path, std::strerror(errno));
    return false;
  }
  struct termios t {};
  // A path that is no terminal skips the line settings and is still used as the endpoint.
  if (tcgetattr(fd, &t) == 0) {
    MakeRawLine(t);
    tcsetattr(fd, TCSANOW, &t);
    int bits = 0;
    // A pseudo-terminal has no modem lines; its carrier is its other side being open.
    line.hasModemLines = ioctl(fd, TIOCMGET, &bits) == 0;
  }
  line.kind = LineKind::Device;
  line.inFd = line.outFd = fd;
  line.ownsFds = true;
  return true;
}

bool OpenInherited(LineEndpoint& line, int com, const std::string& setting, std::string_view number) {
  int fd = -1;
  if (!ComSettingDescriptor(number, fd)) {
    ReportFailure(com, setting, std::strerror(EINVAL));
    return false;
  }
  // Reading the descriptor flags changes nothing and fails when the number is not open in this
  // process.
  if (fcntl(fd, F_GETFD) < 0) {
    ReportFailure(com, setting, std::strerror(errno));
    return false;
  }
  // The descriptor must not leak into the shell of a drop to DOS.
  fcntl(fd, F_SETFD, fcntl(fd, F_GETFD) | FD_CLOEXEC);
  line.kind = LineKind::Fd;
  line.inFd = line.outFd = fd;
  // Unlike a device or a connection made here, ownsFds is not set, so LineCloseForTesting leaves
  // the inherited descriptor open.
  line.isSocket = IsSocket(fd);
  return true;
}

// An exit procedure: what the door sent goes out in raw mode first, then the terminal is
// given back as it was found.
void RestoreStdioTerminal() {
  for (int com = 1; com <= kLineCount; ++com) {
    LineEndpoint& line = *LineAt(com);
    if (line.open && line.restoreTermios) {
      LineFlush(com);
      tcsetattr(line.inFd, TCSADRAIN, &line.savedTermios);
      // Cleared so that a second pass does not put the old settings back again.
      line.restoreTermios = false;
    }
  }
}

bool OpenStdio(LineEndpoint& line) {
  line.kind = LineKind::Stdio;
  line.inFd = 0;
  line.outFd = 1;
  // One flag speaks for both directions, so a socket on one side and a pipe or terminal on the
  // other does not count.
  line.isSocket = IsSocket(0) && IsSocket(1);
  struct termios t {};
  if (isatty(0) && tcgetattr(0, &t) == 0) {
    // The copy must be taken before MakeRawLine changes t, or the exit procedure would restore raw
    // mode.
    line.savedTermios = t;
    MakeRawLine(t);
    // TCSAFLUSH also discards input typed before the switch. Only a successful switch arms the
    // restore at exit.
    if (tcsetattr(0, TCSAFLUSH, &t) == 0) {
      line.restoreTermios = true;
      ExitChainInstall(RestoreStdioTerminal);
    }
  }
  return true;
}

// A board that serves its caller on a local TCP port (ENiGMA's socket mode) expects the door
// to connect to it; the bytes on it are the caller's own, without telnet.
bool OpenConnector(LineEndpoint& line, int com, const std::string& setting, std::string_view where) {
  // The last colon splits host from port, so "[::1]:8888" gives "[::1]" and "8888", and the
  // brackets come off below. Without a colon the whole text is the port and the host becomes
  // 127.0.0.1.
  const size_t colon = where.rfind(':');
  std::string host = colon == std::string_view::npos ? std::string() : std::string(where.substr(0, colon));
  const std::string port(colon == std::string_view::npos ? where : where.substr(colon + 1));
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  if (host.empty()) host = "127.0.0.1";
  struct addrinfo hints {};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  struct addrinfo* found = nullptr;
  const int rc = getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
  if (rc != 0) {
    ReportFailure(com, setting, gai_strerror(rc));
    return false;
  }
  int conn = -1;
  int lastError = 0;
  for (struct addrinfo* a = found; a != nullptr && conn < 0; a = a->ai_next) {
    const int s = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (s < 0) {
      lastError = errno;
      continue;
    }
    int result;
    do {
      result = connect(s, a->ai_addr, a->ai_addrlen);
    } while (result != 0 && errno == EINTR);
    if (result == 0) {
      conn = s;
    } else {
      lastError = errno;
      close(s);
    }
  }
  freeaddrinfo(found);
  if (conn < 0) {
    ReportFailure(com, setting, std::strerror(lastError));
    return false;
  }
  line.kind = LineKind::Fd;
  line.inFd = line.outFd = conn;
  line.isSocket = true;
  line.ownsFds = true;
  return true;
}

bool OpenListener(LineEndpoint& line, int com, const std::string& setting, std::string_view where) {
  size_t colon = where.rfind(':');
  // The colon is required here, unlike in OpenConnector. An empty host as in ":2323" is allowed:
  // it reaches getaddrinfo as null, which with AI_PASSIVE means the wildcard address.
  if (colon == std::string_view::npos) {
    ReportFailure(com, setting, std::strerror(EINVAL));
    return false;
  }
  std::string host(where.substr(0, colon));
  std::string port(where.substr(colon + 1));
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  struct addrinfo hints {};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE;
  struct addrinfo* found = nullptr;
  int rc = getaddrinfo(host.empty() ? nullptr : host.c_str(), port.c_str(), &hints, &found);
  if (rc != 0) {
    ReportFailure(com, setting, gai_strerror(rc));
    return false;
  }
  int listener = -1;
  int lastError = 0;
  for (struct addrinfo* a = found; a != nullptr && listener < 0; a = a->ai_next) {
    int s = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (s < 0) {
      lastError = errno;
      continue;
    }
    int yes = 1;
    // Lets the bind succeed while connections from an earlier run still linger in TIME_WAIT on the
    // same port.
    setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    if (bind(s, a->ai_addr, a->ai_addrlen) == 0 && listen(s, 1) == 0) {
      listener = s;
    } else {
      lastError = errno;
      close(s);
    }
  }
  freeaddrinfo(found);
  if (listener < 0) {
    ReportFailure(com, setting, std::strerror(lastError));
    return false;
  }
  NoticeWrite(ComName(com) + ": waiting for a caller on " + std::string(where) + " ...");
  NoticeShowNow();
  int conn = -1;
  while (conn < 0) {
    struct pollfd p {listener, POLLIN, 0};
    // The one-second limit brings the loop round to the signal check even when nobody calls.
    int ready = poll(&p, 1, 1000);
    ExitCheckSignals();  // the sysop may give up waiting with an interrupt
    if (ready <= 0) continue;
    conn = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    // These errors concern one attempt, such as a caller who left before being accepted, so the
    // wait goes on; other errors end it.
    if (conn < 0 && errno != EINTR && errno != EAGAIN && errno != ECONNABORTED) {
      ReportFailure(com, setting, std::strerror(errno));
      close(listener);
      return false;
    }
  }
  // One endpoint serves one caller. The accepted connection does not depend on the listening
  // socket.
  close(listener);
  line.kind = LineKind::Fd;
  line.inFd = line.outFd = conn;
  line.isSocket = true;
  line.ownsFds = true;
  return true;
}

}  // namespace

// Gives null for a port outside 1 to kLineCount, which callers must check. The entry is static, so
// the pointer stays valid as long as the process runs.
LineEndpoint* LineAt(int com) {
  if (com < 1 || com > kLineCount) return nullptr;
  return &lines[com];
}

bool LineOpen(int com) {
  LineEndpoint* line = LineAt(com);
  if (line == nullptr) return false;
  // A setting changed while the port is open is not looked at until the endpoint has been closed.
  if (line->open) return true;
  std::string setting = EndpointSetting(com);
  const size_t endpointSize = ComSettingEndpoint(setting).size();
  // With "fd:5,utf8" the endpoint part is 4 characters of 9, so the word starts at index 5 and the
  // erase leaves "fd:5".
  line->requestedSet = endpointSize < setting.size();
  if (line->requestedSet) {
    LineCharsetFromWord(std::string_view(setting).substr(endpointSize + 1), line->requested);
    setting.erase(endpointSize);
  }
  // Taken only after the erase, because the view points into setting.
  std::string_view view(setting);
  bool ok;
  bool telnet = false;
  if (view.starts_with("fd:")) {
    ok = OpenInherited(*line, com, setting, view.substr(3));
  } else if (view.starts_with("telnet:")) {
    ok = OpenInherited(*line, com, setting, view.substr(7));
    telnet = true;
  } else if (view == "stdio") {
    ok = OpenStdio(*line);
  } else if (view.starts_with("connect:")) {
    ok = OpenConnector(*line, com, setting, view.substr(8));
  } else if (view.starts_with("listen:")) {
    ok = OpenListener(*line, com, setting, view.substr(7));
    telnet = true;
  } else {
    ok = OpenDevice(*line, com, setting);
  }
  if (!ok) return false;
  ComNoteOpened(line->inFd);
  if (line->outFd != line->inFd) ComNoteOpened(line->outFd);
  line->setting = setting;
  line->gone = false;
  line->telnet = telnet;
  line->telnetState = TelnetState{};
  line->enterState = LineEnterState{};
  line->rxHead = line->rxCount = 0;
  line->tx.clear();
  line->open = true;
  // The offer must follow the clearing of tx, or it would be lost; it then stands ahead of
  // anything the door writes.
  if (telnet) line->tx = TelnetOpen(line->telnetState);
  LineInstallHooks();
  LineStartProfile(com);
  LineUpdateWatch(*line);
  return true;
}

void LineSetSetting(int com, std::string_view setting) {
  if (LineAt(com) != nullptr) givenSettings[com] = std::string(setting);
}

bool LineDescriptorOpen(int fd) { return fd >= 0 && fcntl(fd, F_GETFD) >= 0; }

bool LineIsOpen(int com) {
  LineEndpoint* line = LineAt(com);
  return line != nullptr && line->open;
}

namespace {

speed_t SpeedConstant(uint32_t bps) {
  struct Entry {
    uint32_t bps;
    speed_t code;
  };
  static const Entry kSpeeds[] = {
      {50, B50},       {75, B75},       {110, B110},     {134, B134},     {150, B150},
      {200, B200},     {300, B300},     {600, B600},     {1200, B1200},   {1800, B1800},
      {2400, B2400},   {4800, B4800},   {9600, B9600},   {19200, B19200}, {38400, B38400},
      {57600, B57600}, {115200, B115200}, {230400, B230400}};
  // The nearest standard speed at or below the rate; a divisor like 7 has no exact match.
  speed_t code = B50;
  // The table ascends, so the last match is the highest speed that fits: 115200 / 7 is about 16457
  // and gives B9600. Rates under 50 keep B50, and those above the table get B230400.
  for (const Entry& e : kSpeeds)
    if (e.bps <= bps) code = e.code;
  return code;
}

}  // namespace

void LineSetSpeed(int com, uint32_t bitsPerSecond) {
  LineEndpoint* line = LineAt(com);
  if (line == nullptr) return;
  // Recorded before the checks, so LineSpeed reports the rate even for a socket or a closed port,
  // where no terminal setting changes.
  line->speed = bitsPerSecond;
  if (!line->open || line->kind != LineKind::Device || bitsPerSecond == 0) return;
  struct termios t {};
  if (tcgetattr(line->inFd, &t) != 0) return;
  speed_t code = SpeedConstant(bitsPerSecond);
  cfsetispeed(&t, code);
  cfsetospeed(&t, code);
  // TCSADRAIN lets bytes already written leave at the old speed before the new one applies.
  tcsetattr(line->inFd, TCSADRAIN, &t);
}

uint32_t LineSpeed(int com) {
  LineEndpoint* line = LineAt(com);
  return line == nullptr ? 0 : line->speed;
}

const std::string& LineLastOpenFailure() { return lastOpenFailure; }
