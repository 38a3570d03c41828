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
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/console.h"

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
