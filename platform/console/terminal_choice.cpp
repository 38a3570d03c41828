// Which terminal is the sysop's console. The console is never a terminal a caller is on: its
// keys are the sysop's keys, a shell among them. The terminals themselves are compared, not
// their names, at start and again whenever a line opens.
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

bool AnyLineOnStdio() {
  for (int com = 1; com <= 4; ++com) {
    const std::string value = ComSettingFromEnvironment(com);
    if (ComSettingEndpoint(value) == "stdio") return true;
  }
  return false;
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
    if (TerminalRealDevice(fd, device)) found.devices.push_back(device);
  };
  for (int com = 1; com <= 4; ++com) {
    const std::string value = ComSettingFromEnvironment(com);
    if (value.empty()) continue;
    const std::string_view setting = ComSettingEndpoint(value);
    int fd = -1;
    if (setting == "stdio") {
      found.onStdio = true;
      addFd(STDIN_FILENO);
      addFd(STDOUT_FILENO);
    } else if (setting.starts_with("fd:") || setting.starts_with("telnet:")) {
      if (ComSettingDescriptor(setting.substr(setting.find(':') + 1), fd)) addFd(fd);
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
    if (TerminalRealDevice(fd, device)) stdio.devices.push_back(device);
  }
  return stdio;
}

bool AmongCallerTerminals(const CallerTerminals& callers, int fd) {
  dev_t device;
  if (!TerminalRealDevice(fd, device)) return false;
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
    if (alias || !TerminalRealDevice(fd, device)) return true;
  }
  dev_t device;
  if (!TerminalRealDevice(fd, device)) return !callers.devices.empty();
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
  TerminalWriteAll(STDERR_FILENO, message.data(), message.size());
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

}  // namespace

// /dev/tty and /dev/console are aliases whose own numbers say nothing about the terminal they
// stand for, so the kernel is asked for the real one.
bool TerminalRealDevice(int fd, dev_t& device) {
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

bool ConsoleOpen() {
  if (terminal.opened) return terminal.visible;
  terminal.opened = true;
  terminal.visible = PickTerminal();
  if (!terminal.visible) return false;
  if (tcgetattr(terminal.inFd, &terminal.saved) == 0) terminal.haveSaved = true;
  TerminalOpenFrameDescription();
  TerminalEnterRawMode();
  std::atexit(ConsoleRestoreTerminal);
  TerminalInstallWindowChange();
  RenderRequestFullRedraw();
  return true;
}

void ConsoleAvoidStdio(bool avoid) {
  terminal.avoidStdio = avoid;
  if (!avoid || !terminal.visible || terminal.memory != nullptr) return;
  // Start-up learnt only from the drop file that standard I/O is the caller's line. The console
  // opened there has drawn nothing yet: give the terminal its settings back without a byte.
  if (!terminal.controlling && !ConsoleMeetsCaller(StdioTerminals(), terminal.inFd)) return;
  if (rawActive.exchange(false) && terminal.haveSaved) tcsetattr(terminal.inFd, TCSANOW, &terminal.saved);
  TerminalCloseFrameDescription();
  if (terminal.ownsFd) close(terminal.inFd);
  terminal.ownsFd = false;
  terminal.controlling = false;
  terminal.inFd = terminal.outFd = -1;
  terminal.visible = false;
}

bool ConsoleStdioIsLaunchPty() {
  dev_t in, out;
  if (!isatty(STDIN_FILENO) || !TerminalRealDevice(STDIN_FILENO, in) || !TerminalRealDevice(STDOUT_FILENO, out) || in != out)
    return false;
  const pid_t session = tcgetsid(STDIN_FILENO);  // fails unless it is the controlling terminal
  return session > 0 && session == getpgrp();
}

void TerminalRefuseLine(int fd) {
  if (!terminal.visible || terminal.memory != nullptr || terminal.inFd < 0) return;
  dev_t line, console;
  if (!TerminalRealDevice(fd, line)) return;
  if (TerminalRealDevice(terminal.inFd, console) && console != line) return;
  // The line has just set the terminal's modes for itself: they are not the console's to
  // give back.
  rawActive.store(false);
  TerminalDrop();
  CallerTerminals callers = FindCallerTerminals();
  callers.devices.push_back(line);
  ReportRefusal("the console", callers);
}

bool ConsoleStdinIsTerminal() { return isatty(STDIN_FILENO) == 1; }

bool TerminalAvoidsStdio() { return terminal.avoidStdio || AnyLineOnStdio(); }
