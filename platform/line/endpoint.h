// The line endpoints' shared state; platform only.
#pragma once

#include <termios.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "platform/line/line.h"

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

  // The caller's terminal profile (line_detect.cpp); `charset` is never Auto once open.
  LineCharset requested = LineCharset::Auto;  // the endpoint's own suffix, Auto without one
  bool requestedSet = false;
  LineCharset charset = LineCharset::Cp437;
  bool detecting = false;     // the probe is out: input waits in detectHeld for the verdict
  std::string detectHeld;
  uint64_t lateAnswerUntil = 0;  // a slow answer to the probe is still taken out until then

  // Receive side: one reader at a time (the receiver thread or the main line).
  std::mutex rxLock;
  TelnetState telnetState;
  LineEnterState enterState;  // lines without telnet: CR LF and CR NUL as one Enter
  LineProbeReader probe;
  LineUtf8Decoder utf8;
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
// Bytes the caller sent (telnet already removed) on their way into the receive buffer.
void LineReceiveData(LineEndpoint& line, const uint8_t* data, size_t count);
// The same after the probe's answer is out: decoded for the charset in force and buffered.
void LineReceiveDecoded(LineEndpoint& line, const uint8_t* data, size_t count);
void LineUpdateWatch(LineEndpoint& line);
void LineInstallHooks();

// line_detect.cpp
// Settles the open endpoint's charset: the one asked for, or what detection finds.
void LineStartProfile(int com);
