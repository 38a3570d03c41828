// The sysop's terminal in raw mode for the session, handed to another program and back, and
// given back on every way out: the exit chain, the signal handlers and, as a last resort,
// atexit. The restore is idempotent and uses only async-signal-safe calls.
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

TerminalState terminal;
std::atomic<bool> rawActive{false};
std::atomic<bool> terminalTakenOver{false};

namespace {

void OnWindowChange(int) {
  RenderNoteResize();
  WaitWake();
}

}  // namespace

void TerminalInstallWindowChange() {
  struct sigaction action {};
  action.sa_handler = OnWindowChange;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  sigaction(SIGWINCH, &action, nullptr);
}

void TerminalEnterRawMode() {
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

void TerminalDrop() {
  TerminalCloseFrameDescription();
  terminal.visible = false;
  if (terminal.ownsFd && terminal.inFd >= 0) close(terminal.inFd);
  terminal.inFd = terminal.outFd = -1;
  terminal.ownsFd = false;
}

void TerminalLose() {
  if (terminal.lost) return;
  terminal.lost = true;
  rawActive.store(false);
  TerminalDrop();
}

void ConsoleRestoreTerminal() {
  if (!rawActive.exchange(false)) return;
  // A terminal the door never drew on gets no byte: it may be a caller's.
  if (!terminalTakenOver.exchange(false)) {
  } else if (terminal.frameFd >= 0) {
    // Once, without waiting: a terminal that takes nothing must not hold the door's end.
    ssize_t ignored = write(terminal.frameFd, kTerminalGiveBack, sizeof kTerminalGiveBack - 1);
    (void)ignored;
  } else {
    TerminalWriteAll(terminal.outFd, kTerminalGiveBack, sizeof kTerminalGiveBack - 1);
  }
  tcsetattr(terminal.inFd, TCSANOW, &terminal.saved);
}

void ConsoleHoldFrames(bool hold) {
  if (terminal.held == hold) return;
  terminal.held = hold;
  if (!hold) RenderRequestFullRedraw();
}

void ConsoleSuspend() {
  if (!terminal.visible || terminal.suspended) return;
  RenderDraw();
  if (terminal.outFd >= 0) {
    if (rawActive.load()) {
      ConsoleRestoreTerminal();
    } else if (terminalTakenOver.exchange(false)) {
      TerminalWriteAll(terminal.outFd, kTerminalGiveBack, sizeof kTerminalGiveBack - 1);
    }
  }
  terminal.suspended = true;
}

void ConsoleResume() {
  if (!terminal.visible || !terminal.suspended) return;
  terminal.suspended = false;
  TerminalEnterRawMode();
  RenderRequestFullRedraw();
}

bool ConsoleVisible() { return terminal.visible; }

void ConsoleAttachMemoryTerminalForTesting(std::string* sink) {
  terminal.memory = sink;
  terminal.memoryWrites = 0;
  terminal.visible = sink != nullptr;
  terminal.opened = sink != nullptr;  // detached, a later ConsoleOpen looks for a terminal again
  RenderRequestFullRedraw();
}

int ConsoleTerminalWritesForTesting() { return terminal.memoryWrites; }

int TerminalInputFd() {
  // A held terminal's keys stay in the kernel: if it is the caller's, they are the caller's.
  if (!terminal.visible || terminal.suspended || terminal.held) return -1;
  return terminal.inFd;
}

bool TerminalLost() { return terminal.lost; }

int TerminalOutputFd() { return terminal.visible && !terminal.suspended && !terminal.held ? terminal.outFd : -1; }

bool TerminalIsMemory() { return terminal.memory != nullptr; }


bool ConsoleRunProgram(const std::string& path) {
  if (!ConsoleVisible() || path.empty()) return false;
  int inFd = TerminalInputFd();
  int outFd = TerminalOutputFd();
  if (inFd < 0 || outFd < 0) return false;
  ConsoleSuspend();
  bool started = ProcessRun(path, inFd, outFd, terminal.controlling);
  ConsoleResume();
  return started;
}

namespace {

void AddTerminalFd(std::vector<struct pollfd>& fds, bool pausing) {
  int fd = TerminalInputFd();
  // A pause asks the terminal only whether it hung up; its keys stay queued for later.
  if (fd >= 0) fds.push_back({fd, static_cast<short>(pausing ? 0 : POLLIN), 0});
}

void ServeTerminalFd(const struct pollfd* fds, size_t count) {
  if (count > 0 && fds[0].revents) TerminalReadWaiting();
}

bool WriteNotice(std::string_view line) {
  ConsoleWriteLn(line);
  return ConsoleVisible() || TerminalAvoidsStdio();
}

bool ReadsStdin() { return TerminalInputFd() == STDIN_FILENO; }

bool SameFile(int a, int b) {
  struct stat sa {}, sb {};
  if (fstat(a, &sa) != 0 || fstat(b, &sb) != 0) return false;
  if (sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino) return true;
  dev_t da, db;
  return TerminalRealDevice(a, da) && TerminalRealDevice(b, db) && da == db;
}

// Why the door ended, on the terminal it was given back to; kept off standard error when that
// is where the caller may be.
bool WriteKeptLine(std::string_view line) {
  if (terminal.visible && !terminal.held && !terminal.lost && terminal.outFd >= 0 && terminal.memory == nullptr) {
    std::string out(line);
    out += "\r\n";
    if (terminal.frameFd >= 0) {
      ssize_t ignored = write(terminal.frameFd, out.data(), out.size());
      (void)ignored;
    } else {
      TerminalWriteAll(terminal.outFd, out.data(), out.size());
    }
    return true;
  }
  if (terminal.held || TerminalAvoidsStdio())
    return SameFile(STDERR_FILENO, STDIN_FILENO) || SameFile(STDERR_FILENO, STDOUT_FILENO);
  return false;
}

}  // namespace

void TerminalRegisterWithOs() {
  WaitAddSource({ConsoleRefresh, AddTerminalFd, ServeTerminalFd, KeyboardPendingTimeoutMs, KeyboardSettlePending});
  ExitAddFinalHook(RenderDraw);
  ExitAddRestorer(ConsoleRestoreTerminal);
  ExitSetConsoleQueries(TerminalLost, ReadsStdin);
  NoticeSetSink(WriteNotice, ConsoleRefresh);
  ExitSetKeptLineWriter(WriteKeptLine);
  ComSetOpenedHook(TerminalRefuseLine);
}
