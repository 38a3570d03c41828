// Which terminal is the sysop's console, its raw mode, and giving it back.
//
// The terminal is restored on every way out: the exit chain, the signal handlers and, as a
// last resort, atexit. The restore is idempotent and uses only async-signal-safe calls.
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

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/internal.h"
#include "platform/line.h"

namespace {

struct TerminalState {
  bool opened = false;
  bool visible = false;
  bool avoidStdio = false;
  bool ownsFd = false;       // opened from a path, closed at the end
  bool controlling = false;  // standard input and output themselves
  bool suspended = false;
  bool lost = false;         // the terminal went away (hang-up, end of input, EIO)
  int inFd = -1, outFd = -1;
  bool haveSaved = false;
  struct termios saved;
  std::string* memory = nullptr;  // tests
  int memoryWrites = 0;
  // The door's frames go out on a description of the terminal of the door's own, without
  // blocking, so a terminal nobody reads never holds the caller (-1: none could be opened).
  int frameFd = -1;
  std::string pendingFrame;   // what of the last frame the terminal has not taken yet
  uint64_t stalledSince = 0;  // ms since the terminal last took a byte; 0 while it takes them
};
TerminalState terminal;
std::atomic<bool> rawActive{false};

constexpr char kGiveBack[] = "\x1b[0m\x1b[?25h";

void WriteAll(int fd, const char* data, size_t length) {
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

void EnterRawMode() {
  if (!terminal.haveSaved) return;
  struct termios raw = terminal.saved;
  // Ctrl-C, Ctrl-S, Ctrl-Q and Ctrl-Z are the door's keys, not the line discipline's.
  raw.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF);
  raw.c_oflag &= ~OPOST;
  raw.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cflag &= ~(CSIZE | PARENB);
  raw.c_cflag |= CS8;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (tcsetattr(terminal.inFd, TCSANOW, &raw) == 0) rawActive.store(true);
}

bool AnyLineOnStdio() {
  for (const char* name : {"TABRINEL_COM1", "TABRINEL_COM2", "TABRINEL_COM3", "TABRINEL_COM4"}) {
    const char* value = std::getenv(name);
    if (value && LineSettingEndpoint(value) == "stdio") return true;
  }
  return false;
}

// The device number of the terminal itself. /dev/tty and /dev/console are aliases whose own
// numbers say nothing about the terminal they stand for, so the kernel is asked for the real
// one; false when it cannot be told.
bool RealTerminal(int fd, dev_t& device) {
  struct stat st {};
  if (fd < 0 || fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) return false;
  unsigned int real = 0;
  if (ioctl(fd, TIOCGDEV, &real) == 0) {
    device = makedev((real >> 8) & 0xfff, (real & 0xff) | ((real >> 12) & 0xfff00));
    return true;
  }
  if (st.st_rdev == makedev(5, 0) || st.st_rdev == makedev(5, 1)) return false;
  device = st.st_rdev;
  return true;
}

// The terminals the caller's lines are on, as far as the TABRINEL_COMn settings name them
// (a socket or a listener is no terminal). A device path is only looked at, not opened:
// opening a serial port has effects of its own; the line checks it again once it is open.
struct CallerTerminals {
  std::vector<dev_t> devices;
  bool onStdio = false;
};

CallerTerminals FindCallerTerminals() {
  CallerTerminals found;
  auto addFd = [&](int fd) {
    dev_t device;
    if (RealTerminal(fd, device)) found.devices.push_back(device);
  };
  for (const char* name : {"TABRINEL_COM1", "TABRINEL_COM2", "TABRINEL_COM3", "TABRINEL_COM4"}) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') continue;
    const std::string_view setting = LineSettingEndpoint(value);
    int fd = -1;
    if (setting == "stdio") {
      found.onStdio = true;
      addFd(STDIN_FILENO);
      addFd(STDOUT_FILENO);
    } else if (setting.starts_with("fd:") || setting.starts_with("telnet:")) {
      if (LineParseDescriptor(setting.substr(setting.find(':') + 1), fd)) addFd(fd);
    } else if (setting.find(':') == std::string_view::npos || setting.front() == '/') {
      struct stat st {};
      if (stat(std::string(setting).c_str(), &st) == 0 && S_ISCHR(st.st_mode)) found.devices.push_back(st.st_rdev);
    }
  }
  return found;
}

CallerTerminals StdioTerminals() {
  CallerTerminals stdio;
  stdio.onStdio = true;
  for (int fd : {STDIN_FILENO, STDOUT_FILENO}) {
    dev_t device;
    if (RealTerminal(fd, device)) stdio.devices.push_back(device);
  }
  return stdio;
}

bool AmongCallerTerminals(const CallerTerminals& callers, int fd) {
  dev_t device;
  if (!RealTerminal(fd, device)) return false;
  for (dev_t d : callers.devices)
    if (d == device) return true;
  return false;
}

// Whether a console on `fd` could be a caller's terminal. A console whose terminal cannot be
// told counts as one as soon as any caller is on a terminal.
bool ConsoleMeetsCaller(const CallerTerminals& callers, int fd) {
  // Standard input that is our controlling terminal is /dev/tty, whatever numbers say.
  if (callers.onStdio && (tcgetsid(STDIN_FILENO) >= 0 || tcgetsid(STDOUT_FILENO) >= 0)) {
    dev_t device;
    struct stat st {};
    bool alias = fstat(fd, &st) == 0 && S_ISCHR(st.st_mode) && st.st_rdev == makedev(5, 0);
    if (alias || !RealTerminal(fd, device)) return true;
  }
  dev_t device;
  if (!RealTerminal(fd, device)) return !callers.devices.empty();
  for (dev_t d : callers.devices)
    if (d == device) return true;
  return false;
}

// The refusal goes to standard error, unless that too is the caller's line.
void ReportRefusal(const std::string& what, const CallerTerminals& callers) {
  struct stat err {};
  if (fstat(STDERR_FILENO, &err) != 0) return;
  if (AmongCallerTerminals(callers, STDERR_FILENO)) return;
  if (callers.onStdio) {
    for (int fd : {STDIN_FILENO, STDOUT_FILENO}) {
      struct stat st {};
      if (fstat(fd, &st) == 0 && st.st_dev == err.st_dev && st.st_ino == err.st_ino) return;
    }
  }
  std::string message = "tabrinel: " + what + " is the caller's line; running without a console\n";
  WriteAll(STDERR_FILENO, message.data(), message.size());
}

// Chooses the console's descriptors; false for no visible console. The console is never a
// terminal a caller is on: its keys would be the sysop's keys (a shell among them).
bool PickTerminal() {
  const char* setting = std::getenv("TABRINEL_CONSOLE");
  bool avoidStdio = terminal.avoidStdio || AnyLineOnStdio();
  CallerTerminals callers = FindCallerTerminals();
  std::string path;
  if (setting && *setting) {
    if (std::strcmp(setting, "none") == 0) return false;
    path = setting;
  } else if (avoidStdio) {
    path = "/dev/tty";
  } else {
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) return false;
    if (ConsoleMeetsCaller(callers, STDIN_FILENO) || ConsoleMeetsCaller(callers, STDOUT_FILENO)) {
      ReportRefusal("the terminal on standard input", callers);
      return false;
    }
    terminal.inFd = STDIN_FILENO;
    terminal.outFd = STDOUT_FILENO;
    terminal.controlling = true;
    return true;
  }
  int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  if (ConsoleMeetsCaller(callers, fd)) {
    close(fd);
    ReportRefusal(setting && *setting ? "TABRINEL_CONSOLE=" + path : "the controlling terminal", callers);
    return false;
  }
  terminal.inFd = terminal.outFd = fd;
  terminal.ownsFd = true;
  return true;
}

void OnWindowChange(int) {
  RenderNoteResize();
  int fd = WaitWakeFd();
  if (fd >= 0) {
    uint64_t one = 1;
    ssize_t ignored = write(fd, &one, sizeof one);
    (void)ignored;
  }
}

// A description of the terminal of its own, non-blocking, for the door's frames; the one the
// door was given is shared with the shell that started it, whose flags must stay as they are.
void OpenFrameDescription() {
  char path[32];
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", terminal.outFd);
  terminal.frameFd = open(path, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  terminal.pendingFrame.clear();
  terminal.stalledSince = 0;
}

void CloseFrameDescription() {
  if (terminal.frameFd >= 0) close(terminal.frameFd);
  terminal.frameFd = -1;
  terminal.pendingFrame.clear();
  terminal.stalledSince = 0;
}

// From here on there is no visible console: the emulated screen goes on in memory.
void DropTerminal() {
  CloseFrameDescription();
  terminal.visible = false;
  if (terminal.ownsFd && terminal.inFd >= 0) close(terminal.inFd);
  terminal.inFd = terminal.outFd = -1;
  terminal.ownsFd = false;
}

// The terminal hung up or failed: its modes cannot be given back any more, and a session
// that has no other terminal ends (see ExitCheckSignals).
void LoseTerminal() {
  if (terminal.lost) return;
  terminal.lost = true;
  rawActive.store(false);
  DropTerminal();
}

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
    LoseTerminal();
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
  if (terminal.stalledSince == 0 || ClockMillis() - terminal.stalledSince < LineStallBoundMs()) return;
  if (rawActive.exchange(false) && terminal.haveSaved) tcsetattr(terminal.inFd, TCSANOW, &terminal.saved);
  LoseTerminal();
}

}  // namespace

bool ConsoleOpen() {
  if (terminal.opened) return terminal.visible;
  terminal.opened = true;
  terminal.visible = PickTerminal();
  if (!terminal.visible) return false;
  if (tcgetattr(terminal.inFd, &terminal.saved) == 0) terminal.haveSaved = true;
  OpenFrameDescription();
  EnterRawMode();
  std::atexit(ConsoleRestoreTerminal);
  struct sigaction action {};
  action.sa_handler = OnWindowChange;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  sigaction(SIGWINCH, &action, nullptr);
  RenderRequestFullRedraw();
  return true;
}

void ConsoleRestoreTerminal() {
  if (!rawActive.exchange(false)) return;
  if (terminal.frameFd >= 0) {
    // Once, without waiting: a terminal that takes nothing must not hold the door's end.
    ssize_t ignored = write(terminal.frameFd, kGiveBack, sizeof kGiveBack - 1);
    (void)ignored;
  } else {
    WriteAll(terminal.outFd, kGiveBack, sizeof kGiveBack - 1);
  }
  tcsetattr(terminal.inFd, TCSANOW, &terminal.saved);
}

void ConsoleSuspend() {
  if (!terminal.visible || terminal.suspended) return;
  RenderDraw();
  if (terminal.outFd >= 0) {
    if (rawActive.load()) {
      ConsoleRestoreTerminal();
    } else {
      WriteAll(terminal.outFd, kGiveBack, sizeof kGiveBack - 1);
    }
  }
  terminal.suspended = true;
}

void ConsoleResume() {
  if (!terminal.visible || !terminal.suspended) return;
  terminal.suspended = false;
  EnterRawMode();
  RenderRequestFullRedraw();
}

bool ConsoleVisible() { return terminal.visible; }

void ConsoleAvoidStdio(bool avoid) {
  terminal.avoidStdio = avoid;
  if (!avoid || !terminal.visible || terminal.memory != nullptr) return;
  // Start-up learnt only from the drop file that standard I/O is the caller's line. The console
  // opened there has drawn nothing yet: give the terminal its settings back without a byte.
  if (!terminal.controlling && !ConsoleMeetsCaller(StdioTerminals(), terminal.inFd)) return;
  if (rawActive.exchange(false) && terminal.haveSaved) tcsetattr(terminal.inFd, TCSANOW, &terminal.saved);
  CloseFrameDescription();
  if (terminal.ownsFd) close(terminal.inFd);
  terminal.ownsFd = false;
  terminal.controlling = false;
  terminal.inFd = terminal.outFd = -1;
  terminal.visible = false;
}

bool ConsoleStdioIsLaunchPty() {
  dev_t in, out;
  if (!isatty(STDIN_FILENO) || !RealTerminal(STDIN_FILENO, in) || !RealTerminal(STDOUT_FILENO, out) || in != out)
    return false;
  const pid_t session = tcgetsid(STDIN_FILENO);  // fails unless it is the controlling terminal
  return session > 0 && session == getpgrp();
}

void ConsoleAttachMemoryTerminalForTesting(std::string* sink) {
  terminal.memory = sink;
  terminal.memoryWrites = 0;
  terminal.visible = sink != nullptr;
  terminal.opened = sink != nullptr;  // detached, a later ConsoleOpen looks for a terminal again
  RenderRequestFullRedraw();
}

int ConsoleTerminalWritesForTesting() { return terminal.memoryWrites; }

int TerminalInputFd() {
  if (!terminal.visible || terminal.suspended) return -1;
  return terminal.inFd;
}

bool TerminalLost() { return terminal.lost; }

void TerminalRefuseLine(int fd) {
  if (!terminal.visible || terminal.memory != nullptr || terminal.inFd < 0) return;
  dev_t line, console;
  if (!RealTerminal(fd, line)) return;
  if (RealTerminal(terminal.inFd, console) && console != line) return;
  // The line has just set the terminal's modes for itself: they are not the console's to
  // give back.
  rawActive.store(false);
  DropTerminal();
  CallerTerminals callers = FindCallerTerminals();
  callers.devices.push_back(line);
  ReportRefusal("the console", callers);
}

int TerminalOutputFd() { return terminal.visible && !terminal.suspended ? terminal.outFd : -1; }

bool TerminalIsMemory() { return terminal.memory != nullptr; }

bool TerminalIsControlling() { return terminal.controlling; }

bool TerminalAvoidsStdio() { return terminal.avoidStdio || AnyLineOnStdio(); }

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
      if (errno == EIO || errno == ENXIO || errno == EPIPE) LoseTerminal();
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
      if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) LoseTerminal();
      return;
    }
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) {
      KeyboardFeedTerminalBytes(std::string_view(buffer, static_cast<size_t>(n)));
    } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
      LoseTerminal();
      return;
    }
  }
}
