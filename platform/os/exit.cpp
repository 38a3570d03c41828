// The exit-procedure chain, the I/O-error exit and the signals that end the program.
//
// SIGINT and SIGTERM only set a flag and wake the wait: the program ends from the main
// line, at the next wait or refresh, through ProgramExit with exit code 1, so the exit
// procedures never run inside a signal handler. A second such signal means the first was
// not heeded: the terminal is restored and the process ends at once.
#include "platform/os/os.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/os/os_internal.h"

namespace {

constexpr int kSignalExitCode = 1;

std::vector<ExitProc> chain;
bool exiting = false;
ExitCause exitCause = ExitCause::Ordinary;
int exitCode = 0;
std::string ioErrorFile;
std::string ioErrorDetail;
volatile sig_atomic_t terminateRequested = 0;
volatile sig_atomic_t hangupSeen = 0;
bool hangupEnds = true;
bool stdinGone = false;

// Filled from static initialisers above (the console's), so plain arrays that need no
// construction: a signal handler may walk them at any time.
constexpr int kMaxHooks = 8;
ExitRestorer restorers[kMaxHooks];
std::atomic<int> restorerCount{0};
ExitProc finalHooks[kMaxHooks];
int finalHookCount = 0;
ExitQuery consoleLost = nullptr;
ExitQuery consoleReadsStdin = nullptr;
// The causes of an end, shown once the door's screen is gone (the console's alternate screen
// takes its last frame with it).
std::vector<std::string> keptLines;
ExitLineWriter keptLineWriter = nullptr;

void RunRestorers() {
  int count = restorerCount.load();
  for (int i = count - 1; i >= 0; --i) restorers[i]();
}

void OnTerminate(int) {
  if (terminateRequested) {
    RunRestorers();
    _exit(kSignalExitCode);
  }
  terminateRequested = 1;
  WaitWake();
}

void OnHangup(int) {
  hangupSeen = 1;
  WaitWake();
}

// Each procedure leaves the chain before it runs, so one that ends the program itself
// (a nested ProgramExit) carries on with the rest instead of starting over.
void RunChain() {
  exiting = true;
  while (!chain.empty()) {
    ExitProc proc = chain.back();
    chain.pop_back();
    proc();
  }
}

[[noreturn]] void EndProcess(int code) {
  for (int i = 0; i < finalHookCount; ++i) finalHooks[i]();
  RunRestorers();
  for (const std::string& line : keptLines)
    if (keptLineWriter == nullptr || !keptLineWriter(line)) std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(nullptr);
  // _exit: threads of the emulated devices may still run; static destructors must not.
  _exit(code);
}

const char* RuntimeErrorReason(int errorNumber) {
  switch (errorNumber) {
    case kErrorFileNotFound: return "File not found";
    case kErrorAccessDenied: return "File access denied";
    case kErrorRead: return "Disk read error";
    case kErrorWrite: return "Disk write error";
    case kErrorNumberFormat: return "Invalid numeric format";
    default: return "Input/output error";
  }
}

}  // namespace

bool ExitInProgress() { return exiting; }

void ExitChainInstall(ExitProc proc) { chain.push_back(proc); }

void ExitAddRestorer(ExitRestorer restorer) {
  int at = restorerCount.load();
  if (at >= kMaxHooks) return;
  restorers[at] = restorer;
  restorerCount.store(at + 1);
}

void ExitAddFinalHook(ExitProc hook) {
  if (finalHookCount < kMaxHooks) finalHooks[finalHookCount++] = hook;
}

void ExitSetConsoleQueries(ExitQuery terminalLost, ExitQuery readsStdin) {
  consoleLost = terminalLost;
  consoleReadsStdin = readsStdin;
}

void ProgramExit(int code) {
  if (!exiting) exitCode = code;
  RunChain();
  EndProcess(code);
}

void IoErrorExit(int errorNumber, std::string_view file, std::string_view detail) {
  if (!exiting) {
    exitCode = errorNumber;
    exitCause = ExitCause::IoError;
    ioErrorFile = std::string(file);
    ioErrorDetail = std::string(detail);
  }
  RunChain();
  const std::string report =
      "Runtime error " + std::to_string(errorNumber) + ": " + RuntimeErrorReason(errorNumber) + ".";
  std::string where(file);
  if (!detail.empty()) where += (where.empty() ? "" : ": ") + std::string(detail);
  NoticeWrite("");
  NoticeWrite(report);
  if (!where.empty()) NoticeWrite(where);
  ExitKeepLine(report);
  if (!where.empty()) ExitKeepLine(where);
  EndProcess(errorNumber);
}


void ExitKeepLine(std::string_view line) { keptLines.emplace_back(line); }

void ExitSetKeptLineWriter(ExitLineWriter writer) { keptLineWriter = writer; }

const std::string& ExitIoErrorFile() { return ioErrorFile; }
const std::string& ExitIoErrorDetail() { return ioErrorDetail; }

void ExitChainInstallSignalHandlers() {
  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  action.sa_handler = OnTerminate;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  action.sa_handler = OnHangup;
  sigaction(SIGHUP, &action, nullptr);
  action.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &action, nullptr);
}

bool ExitHangupSeen() { return hangupSeen != 0; }

void ExitSetHangupEnds(bool ends) { hangupEnds = ends; }

int ExitHangupWatchFd() {
  if (!hangupEnds || stdinGone) return -1;
  // Whatever the console reads is watched by its own reader.
  if (consoleReadsStdin && consoleReadsStdin()) return -1;
  struct stat st {};
  if (fstat(STDIN_FILENO, &st) != 0) return -1;
  // /dev/null or a file is no one's terminal: it never hangs up.
  if (!isatty(STDIN_FILENO) && !S_ISFIFO(st.st_mode) && !S_ISSOCK(st.st_mode)) return -1;
  return STDIN_FILENO;
}

void ExitNoteHangupOn(int fd) {
  if (fd == STDIN_FILENO) stdinGone = true;
}

void ExitCheckSignals() {
  if (exiting) return;
  if (terminateRequested) {
    exitCause = ExitCause::Signal;
    ProgramExit(kSignalExitCode);
  }
  if (hangupEnds && (hangupSeen || stdinGone || (consoleLost && consoleLost()))) {
    exitCause = ExitCause::Hangup;
    ProgramExit(0);
  }
}

ExitCause ExitCauseInProgress() { return exitCause; }
int ExitCodeInProgress() { return exitCode; }

void ExitChainResetForTesting() {
  keptLines.clear();
  exiting = false;
  exitCause = ExitCause::Ordinary;
  exitCode = 0;
}
