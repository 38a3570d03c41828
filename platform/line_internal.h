// The line endpoints' shared state; platform only.
#pragma once

#include <termios.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "platform/line_enter.h"
#include "platform/telnet.h"

enum class LineKind { Device, Fd, Stdio, Memory };

struct LineEndpoint {
  bool open = false;
  LineKind kind = LineKind::Device;
  std::string setting;  // what TABRINEL_COMn said (or the default device)
  int inFd = -1;
  int outFd = -1;
  bool isSocket = false;   // send() with MSG_DONTWAIT is safe on it
  bool ownsFds = false;    // opened by us, so non-blocking and closable
  bool hasModemLines = false;  // TIOCMGET answers: a real serial port
  bool telnet = false;
  uint32_t speed = 0;
  std::atomic<bool> gone{false};  // the caller has hung up
  std::atomic<bool> threadReads{false};
  bool watched = false;

  // Receive side: one reader at a time (the receiver thread or the main line).
  std::mutex rxLock;
  TelnetState telnetState;
  LineEnterState enterState;  // lines without telnet: CR LF and CR NUL as one Enter
  uint8_t rx[4096];
  size_t rxHead = 0, rxCount = 0;

  // Transmit side: written from the main line and from interrupt handlers on either thread.
  std::recursive_mutex txLock;
  std::string tx;
  bool flushing = false;
  // A non-blocking descriptor of our own for writing to an inherited pipe or terminal (whose
  // flags are the BBS's too); -1 when none could be had.
  int writeFd = -1;
  bool writeFdTried = false;

  // Terminal settings to put back at exit (stdio on a terminal).
  bool restoreTermios = false;
  struct termios savedTermios {};

  // In-memory endpoint.
  int memoryFeedFd = -1;
  std::string memorySent;
};

LineEndpoint* LineAt(int com);  // nullptr outside 1-4

// line_io.cpp
void LineMarkGone(LineEndpoint& line);
void LineUpdateWatch(LineEndpoint& line);
void LineInstallHooks();
