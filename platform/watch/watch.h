// The watch socket: its protocol, the door's server that publishes the console, the run
// directory, the client of --nodes and --watch, and the node record.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console/console.h"
#include "platform/watch/watch.h"

// The watch socket's messages: what a running door and a watching terminal say to each other
// over the node's Unix-domain socket (docs/watch.md has the prose version).
//
// Every message is framed the same way, both directions:
//
//   offset 0  type      1 byte, an ASCII letter (k constants below)
//   offset 1  length    2 bytes, little-endian: the payload's size
//   offset 3  payload   `length` bytes
//
// Client to door:
//   'W' watch    payload: version (1 byte, kWatchProtocolVersion)
//   'Q' query    payload: version; the door answers one 'N' and closes
//   'K' keys     payload: PC key codes as the local keyboard gives them (an extended key is
//                0 and then its scan code; the pair may be split across two messages)
// Door to client:
//   'N' node     the node record (layout at kNode* below); first answer to 'W' and 'Q'
//   'S' screen   a refresh of the sysop's screen (layout at kScreen* below)
//   'M' message  a line of text for the watcher's own eyes (a refused key)
//   'R' refused  why the door will not serve this client; the door closes after it
//   'E' end      the door is ending (empty payload); a close without it means the watcher
//                was dropped for falling behind, or the door was killed
//
// Screen payload:
//   0 flags (bit 0: full, every row follows)   1 rows (25 or 50)
//   2 cursor column   3 cursor row (1-based)    4 cursor start   5 cursor end (scan lines)
//   6 bells rung since the last refresh
//   7 runs until the end: row (1-based), column (1-based), count, then count cell pairs
//     (code page 437 character, attribute)
//
// Node payload:
//   0 node (2 bytes)   2 pid (4 bytes)   6 minutes left (2 bytes, signed)
//   8 since (8 bytes, signed: seconds since 1970 when the activity began)
//   16 caller name (1 length byte, then code page 437 bytes)
//   then activity (1 length byte, then ASCII)

constexpr uint8_t kWatchProtocolVersion = 1;

constexpr char kWatchTypeWatch = 'W';
constexpr char kWatchTypeQuery = 'Q';
constexpr char kWatchTypeKeys = 'K';
constexpr char kWatchTypeNode = 'N';
constexpr char kWatchTypeScreen = 'S';
constexpr char kWatchTypeMessage = 'M';
constexpr char kWatchTypeRefused = 'R';
constexpr char kWatchTypeEnd = 'E';

constexpr size_t kWatchHeaderSize = 3;
constexpr size_t kWatchMaxPayload = 0xFFFF;

constexpr size_t kScreenFlags = 0;
constexpr size_t kScreenRows = 1;
constexpr size_t kScreenCursorColumn = 2;
constexpr size_t kScreenCursorRow = 3;
constexpr size_t kScreenCursorStart = 4;
constexpr size_t kScreenCursorEnd = 5;
constexpr size_t kScreenBells = 6;
constexpr size_t kScreenRuns = 7;
constexpr uint8_t kScreenFlagFull = 0x01;

constexpr size_t kNodeNumber = 0;
constexpr size_t kNodePid = 2;
constexpr size_t kNodeMinutesLeft = 6;
constexpr size_t kNodeSince = 8;
constexpr size_t kNodeCaller = 16;

struct WatchMessage {
  char type = 0;
  std::string payload;
};

// What --nodes shows for one door.
struct NodeRecord {
  int node = 0;
  int pid = 0;
  int minutesLeft = 0;
  int64_t since = 0;
  std::string caller;    // code page 437, as the door has it
  std::string activity;  // "menu", "adding", ...
};

// Appends one framed message; a payload longer than kWatchMaxPayload is cut.
void WatchAppendMessage(std::string& out, char type, std::string_view payload);
// Takes the first whole message off the front of `buffer`; false while it is incomplete.
bool WatchTakeMessage(std::string& buffer, WatchMessage& message);

// The refresh that takes `before` to `now`: only the cells that differ, or every row when
// `before` is null. Empty when nothing at all changed (no cell, no cursor, no bell).
std::string WatchEncodeScreen(const TextScreen& now, const TextScreen* before, int bells);
// Applies a screen payload to `screen`; false (and `screen` possibly half-changed) when the
// payload is malformed: a short header, a row count other than 25 or 50, a run outside it.
bool WatchApplyScreen(std::string_view payload, TextScreen& screen, int& bells);

std::string WatchEncodeNode(const NodeRecord& record);
bool WatchDecodeNode(std::string_view payload, NodeRecord& record);

// Publishing the sysop's console: every running door offers its emulated screen and its
// local keyboard on a Unix-domain socket of its own, so a sysop on any terminal of the same
// machine can watch a headless node and type as at its local console (`tabrinel --watch`).
//
// The socket lives in the run directory ($XDG_RUNTIME_DIR/tabrinel, else tabrinel-run beside
// the data files; mode 0700), is called node<N>.<pid>.sock (mode 0600) and is served from
// the door's own waits. Only a client of the door's user id, or root, is served. A watcher
// that cannot keep up is dropped; the caller never waits for one.

// Starts publishing for the node (idempotent; does nothing when no run directory can be
// made) and installs the socket's removal on the exit chain.
void WatchServerStart(int nodeNumber);
bool WatchServerActive();
// The socket's path, for the curious and the tests ("" when not publishing).
std::string WatchServerPath();

// What the node is doing, as `tabrinel --nodes` shows it (node_activity.cpp).
void NodeActivitySetCaller(std::string_view name);
// Minutes left are asked for when a client wants them, so they are never stale.
using NodeMinutesSource = int (*)();
void NodeActivitySetMinutesSource(NodeMinutesSource source);
// Replaces the current activity ("menu", "adding", ...) and notes the time it began.
void NodeActivitySet(std::string_view activity);
// An activity that interrupts another (chat) and gives it back, with its old start time.
void NodeActivityPush(std::string_view activity);
void NodeActivityPop();
NodeRecord NodeActivityCurrent();  // node and pid left 0

// The run directories a client looks in, the first being where a door would publish.
std::vector<std::string> WatchRunDirectories();
// Opens (making it when missing) the first usable run directory, where a door publishes and
// takes its node's lock; -1 when there is none.
int WatchRunDirOpen(std::string& path);

// The watching side of a published console: finding the running doors, asking one what it
// is doing, and a watching session whose screen mirror the ordinary renderer draws.

struct WatchTarget {
  std::string directory;  // the run directory
  std::string name;       // node<N>.<pid>.sock
  int node = 0;
  int pid = 0;
};

// Every live door in the run directories, by node and then pid; the sockets of dead doors
// are removed on the way. Only doors of this user or root are taken: a run directory that
// is not a real directory of theirs with mode 0700, and a socket owned or served by anyone
// else, are skipped without a byte sent, each with a line in `problems` naming it and its
// owner; so is a run directory that exists but cannot be read.
std::vector<WatchTarget> WatchFindDoors(std::vector<std::string>& problems);

enum class WatchQueryResult { Answered, Busy, Refused, Gone, Distrusted };
// Asks one door for its node record, waiting at most timeoutMs for the answer. A door whose
// directory or listening process is not this user's or root's is Distrusted (nothing is
// sent to it) with the line saying so in `refusal`.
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
// Writes straight to the watcher's terminal (the last line before the program ends).
void WatchTerminalWrite(std::string_view bytes);
// Rings the terminal's bell with the next refresh.
void WatchTerminalBell(int count);
// The watcher's terminal hung up or its input ended: nobody is left to watch.
bool WatchTerminalGone();
