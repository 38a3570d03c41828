// The watching side of a published console: finding the running doors, asking one what it
// is doing, and a watching session whose screen mirror the ordinary renderer draws.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/console.h"
#include "platform/watch_format.h"

struct WatchTarget {
  std::string directory;  // the run directory
  std::string name;       // node<N>.<pid>.sock
  int node = 0;
  int pid = 0;
};

// Every live door in the run directories, by node and then pid; the sockets of dead doors
// are removed on the way. A run directory that exists but cannot be read is named in
// `problems` with the reason.
std::vector<WatchTarget> WatchFindDoors(std::vector<std::string>& problems);

enum class WatchQueryResult { Answered, Busy, Refused, Gone };
// Asks one door for its node record, waiting at most timeoutMs for the answer.
WatchQueryResult WatchQueryNode(const WatchTarget& target, NodeRecord& record, std::string& refusal, int timeoutMs);

struct WatchSession {
  int fd = -1;
  std::string in;
  TextScreen mirror{};   // the door's screen as the last refresh left it
  bool haveScreen = false;
  int bells = 0;         // rung since the caller last took them
  NodeRecord node;
  std::vector<std::string> messages;  // the door's notes for the watcher, oldest first
  std::string refusal;   // set when the door refused this client
  bool ended = false;    // the door closed the socket
  bool doorEnded = false;  // ... and said it was ending
};

// Connects and asks to watch; false with the reason in `error`. The session's socket is
// watched by WaitForEvent from then on; a door that refused at once leaves no socket, only
// the session's refusal.
bool WatchSessionOpen(WatchSession& session, const WatchTarget& target, std::string& error);
// Takes in whatever the door has sent, without blocking.
void WatchSessionPump(WatchSession& session);
// Waits up to timeoutMs for the door's first screen (or its refusal, or its end), so that
// the terminal's first picture is the door's and not a blank one.
void WatchSessionAwaitScreen(WatchSession& session, int timeoutMs);
// Sends PC key codes (extended keys as 0 and the scan code) to the door.
void WatchSessionSendKeys(WatchSession& session, std::string_view codes);
void WatchSessionClose(WatchSession& session);

// Makes the terminal this process runs on the console (raw mode, restored on every way out),
// whatever TABRINEL_CONSOLE says: the watcher's own terminal is the one to draw on. False
// when standard input and output are not a terminal.
bool WatchOpenTerminal();
// The size of the terminal on standard output; false when it cannot be told (0 x 0).
bool WatchTerminalSize(int& columns, int& rows);
// Writes straight to the watcher's terminal (the last line before the program ends).
void WatchTerminalWrite(std::string_view bytes);
// Rings the terminal's bell with the next refresh.
void WatchTerminalBell(int count);
// The watcher's terminal hung up or its input ended: nobody is left to watch.
bool WatchTerminalGone();
