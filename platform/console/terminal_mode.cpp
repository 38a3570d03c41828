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
  if (terminal.frameFd >= 0) {
    // Once, without waiting: a terminal that takes nothing must not hold the door's end.
    ssize_t ignored = write(terminal.frameFd, kTerminalGiveBack, sizeof kTerminalGiveBack - 1);
    (void)ignored;
  } else {
    TerminalWriteAll(terminal.outFd, kTerminalGiveBack, sizeof kTerminalGiveBack - 1);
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
  if (!terminal.visible || terminal.suspended) return -1;
  return terminal.inFd;
}

bool TerminalLost() { return terminal.lost; }

int TerminalOutputFd() { return terminal.visible && !terminal.suspended ? terminal.outFd : -1; }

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

}  // namespace

void TerminalRegisterWithOs() {
  WaitAddSource({ConsoleRefresh, AddTerminalFd, ServeTerminalFd, KeyboardPendingTimeoutMs, KeyboardSettlePending});
  ExitAddFinalHook(RenderDraw);
  ExitAddRestorer(ConsoleRestoreTerminal);
  ExitSetConsoleQueries(TerminalLost, ReadsStdin);
  NoticeSetSink(WriteNotice, ConsoleRefresh);
  ComSetOpenedHook(TerminalRefuseLine);
}
