// What the harness files share: the per-run state behind DoorRun::state.
#pragma once

#include <termios.h>
#include <vterm.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "harness/harness.h"

// One rendered side (the sysop's pty or the caller's socket).
struct HarnessSide {
  VTerm* vt = nullptr;
  VTermScreen* screen = nullptr;
  int rows = 25, cols = 80;
  std::string bytes;       // every raw byte received (the caller's may be cleared by a test)
  size_t received = 0;     // bytes received in all, never cleared
  // Every distinct screen shown between two reads, so a screen that stood for a moment
  // (a pause, then a clear) can still be asked about afterwards.
  std::vector<std::string> history;
  std::string snapshot;    // what DoorRunCallerBytes hands out
  std::string replies;     // the terminal's answers (cursor reports), sent back by the pump
  bool cursorVisible = true;
  int bells = 0;
  bool eof = false;
  // The caller's stream is translated before libvterm sees it (see HarnessFeedCaller).
  bool translateCp437 = false;
  bool telnet = false;
  int telnetState = 0;  // position inside an IAC sequence
  int telnetVerb = 0;
  std::string telnetSub;
  bool answers = true;        // the terminal's own answers go back to the door
  std::string terminalType;   // the telnet client's answers (see DoorOptions)
  std::string charset;
};

struct DoorRunState {
  std::mutex lock;
  std::condition_variable changed;  // new bytes, an exit, or an end of stream
  HarnessSide console;
  HarnessSide caller;
  std::string stderrBytes;          // the door's standard error when it is not the pty
  int stderrFd = -1;
  int pidFd = -1;
  int wakeFd = -1;                  // eventfd: tells the pump to stop or to close a side
  std::thread pump;
  bool stopping = false;
  // A hang-up asked for: the pump closes the descriptor itself, because a close from another
  // thread while poll() holds the file would not hang the terminal up.
  bool closeCaller = false;
  bool closeConsole = false;
  bool callerPaused = false;   // the pump no longer reads the caller's side
  bool consolePaused = false;  // nor the sysop terminal's
  bool exited = false;
  int exitCode = -1;
  double cpuAtExit = 0;
  pid_t pid = -1;
  int ptyMaster = -1;
  int ptySlave = -1;
  int callerFd = -1;
  bool callerIsPty = false;         // Caller::Pty: callerFd is the door's pty master
  bool haveStartTermios = false;
  termios startTermios{};          // the pty as the door found it
  std::string dir;
  bool removeDir = false;
  ~DoorRunState();
};

bool HarnessSideInit(HarnessSide& side, int rows, int cols);
void HarnessSideFree(HarnessSide& side);
// Feed received bytes into the side's terminal; the caller's get the CP437, form-feed and
// telnet handling first. Called with the run's lock held.
void HarnessFeed(HarnessSide& side, const char* data, size_t length);

// Screen text of one side (lock held): a full-width row, or every row trimmed and joined.
std::string HarnessRowText(HarnessSide& side, int row);
std::string HarnessScreenText(HarnessSide& side);
void HarnessRemember(HarnessSide& side);  // adds the current screen to the history if it changed

// Writes everything to a non-blocking descriptor, waiting in poll when it is full.
void HarnessWriteAll(int fd, std::string_view bytes);

void HarnessPumpStart(DoorRunState& state);
void HarnessPumpStop(DoorRunState& state);
void HarnessPumpWake(DoorRunState& state);  // after setting closeCaller or closeConsole
double HarnessReadCpuSeconds(pid_t pid);
