// Which terminal is the sysop's console, its raw mode, and giving it back.
//
// The terminal is restored on every way out: the exit chain, the signal handlers and, as a
// last resort, atexit. The restore is idempotent and uses only async-signal-safe calls.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/console.h"
#include "platform/internal.h"

namespace {

struct TerminalState {
  bool opened = false;
  bool visible = false;
  bool avoidStdio = false;
  bool ownsFd = false;       // opened from a path, closed at the end
  bool controlling = false;  // standard input and output themselves
  bool suspended = false;
  bool inputDead = false;    // the terminal hung up; polling it would spin
  int inFd = -1, outFd = -1;
  bool haveSaved = false;
  struct termios saved;
  std::string* memory = nullptr;  // tests
  int memoryWrites = 0;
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
    if (value && std::strcmp(value, "stdio") == 0) return true;
  }
  return false;
}

bool SameTerminal(int a, int b) {
  struct stat sa, sb;
  return fstat(a, &sa) == 0 && fstat(b, &sb) == 0 && S_ISCHR(sa.st_mode) && S_ISCHR(sb.st_mode) &&
         sa.st_rdev == sb.st_rdev;
}

// Chooses the console's descriptors; false for no visible console.
bool PickTerminal() {
  const char* setting = std::getenv("TABRINEL_CONSOLE");
  bool avoidStdio = terminal.avoidStdio || AnyLineOnStdio();
  std::string path;
  if (setting && *setting) {
    if (std::strcmp(setting, "none") == 0) return false;
    path = setting;
  } else if (avoidStdio) {
    path = "/dev/tty";
  } else {
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) return false;
    terminal.inFd = STDIN_FILENO;
    terminal.outFd = STDOUT_FILENO;
    terminal.controlling = true;
    return true;
  }
  int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  // The caller's line on standard input must never double as the sysop's console.
  if (avoidStdio && (SameTerminal(fd, STDIN_FILENO) || SameTerminal(fd, STDOUT_FILENO))) {
    close(fd);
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

}  // namespace

bool ConsoleOpen() {
  if (terminal.opened) return terminal.visible;
  terminal.opened = true;
  terminal.visible = PickTerminal();
  if (!terminal.visible) return false;
  if (tcgetattr(terminal.inFd, &terminal.saved) == 0) terminal.haveSaved = true;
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
  WriteAll(terminal.outFd, kGiveBack, sizeof kGiveBack - 1);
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
  if (!terminal.controlling && !SameTerminal(terminal.inFd, STDIN_FILENO) &&
      !SameTerminal(terminal.outFd, STDOUT_FILENO))
    return;
  if (rawActive.exchange(false) && terminal.haveSaved) tcsetattr(terminal.inFd, TCSANOW, &terminal.saved);
  if (terminal.ownsFd) close(terminal.inFd);
  terminal.ownsFd = false;
  terminal.controlling = false;
  terminal.inFd = terminal.outFd = -1;
  terminal.visible = false;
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
  if (!terminal.visible || terminal.suspended || terminal.inputDead) return -1;
  return terminal.inFd;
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
      return false;
    }
    data += n;
    length -= static_cast<size_t>(n);
  }
  return true;
}

void TerminalReadWaiting() {
  int fd = TerminalInputFd();
  if (fd < 0) return;
  char buffer[512];
  for (int rounds = 0; rounds < 64; ++rounds) {
    struct pollfd p = {fd, POLLIN, 0};
    if (poll(&p, 1, 0) <= 0) return;
    if (!(p.revents & POLLIN)) {
      if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) terminal.inputDead = true;
      return;
    }
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) {
      KeyboardFeedTerminalBytes(std::string_view(buffer, static_cast<size_t>(n)));
    } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
      terminal.inputDead = true;
      return;
    }
  }
}
