// Watching one door: its screen drawn on this terminal by the console's own renderer, and
// this terminal's keys sent as the sysop's keyboard, until the detach key or the door's end.
//
// The door's screen is kept in the session's mirror; before each refresh the mirror is
// copied to this process's text screen and a note for the watcher (how to detach, a refused
// key) is laid over the bottom row for a few seconds, so the note never touches the door.
#include <algorithm>
#include <cstdio>
#include <string>

#include "platform/os/os.h"
#include "platform/console/console.h"
#include "platform/watch/watch.h"
#include "watch/watch.h"

namespace {

constexpr uint64_t kNoteMillis = 4000;
constexpr int kFirstScreenMillis = 1000;
constexpr uint8_t kNoteAttribute = 0x1F;  // white on blue, unlike anything a door draws there

struct AttachState {
  WatchSession session;
  int node = 0;
  std::string note;
  uint64_t noteFrom = 0;  // a note waits for the renderer's own on a small terminal
  uint64_t noteUntil = 0;
  std::string farewell;
};
AttachState attach;

void ShowNote(std::string text) {
  attach.note = std::move(text);
  attach.noteFrom = std::max(ClockMillis(), ConsoleSizeNoteUntil());
  attach.noteUntil = attach.noteFrom + kNoteMillis;
}

void Compose() {
  textScreen = attach.session.mirror;
  if (attach.noteUntil == 0) return;
  const uint64_t now = ClockMillis();
  if (now >= attach.noteUntil) {
    attach.noteUntil = 0;
    return;
  }
  if (now < attach.noteFrom) return;
  ScreenCell* row = textScreen.cells[textScreen.rows - 1];
  std::string text = " " + attach.note;
  for (int column = 0; column < kScreenColumns; ++column) {
    uint8_t ch = column < static_cast<int>(text.size()) ? static_cast<uint8_t>(text[static_cast<size_t>(column)]) : ' ';
    row[column] = {ch, kNoteAttribute};
  }
}

// The last word, on the terminal's own screen once the door's is gone.
void SayFarewell() {
  ConsoleRefresh();
  if (attach.farewell.empty()) attach.farewell = "Watching of node " + std::to_string(attach.node) + " ended.";
  ExitKeepLine(attach.farewell);
  WatchSessionClose(attach.session);
}

[[noreturn]] void End(int code, std::string farewell) {
  attach.farewell = std::move(farewell);
  ProgramExit(code);
}

// Keys typed here, as the door's keyboard codes; true when the detach key was among them.
bool TakeKeys(std::string& codes) {
  while (KeyboardKeyPressed()) {
    uint8_t key = KeyboardReadKey();
    if (key == kWatchDetachKey) return true;
    codes += static_cast<char>(key);
    if (key == 0) codes += static_cast<char>(KeyboardReadKey());
  }
  return false;
}

// A close without the door's word of goodbye: the door dropped this watcher for falling
// behind (it still answers), or it was killed. Neither the pid (a killed door is a zombie
// until reaped) nor one connect (a dying door's listening socket may still take it) can
// tell; an answer to a question can.
std::string WhyItEnded(const WatchSession& session, const WatchTarget& target, const std::string& node) {
  if (session.doorEnded) return "The door on " + node + " has ended.";
  NodeRecord record;
  std::string refusal;
  switch (WatchQueryNode(target, record, refusal, 1000)) {
    case WatchQueryResult::Answered: return "The door on " + node + " let this watcher go: it fell behind.";
    case WatchQueryResult::Gone: return "The door on " + node + " is gone.";
    default: return "The connection to " + node + " was lost.";
  }
}

}  // namespace

void WatchAttach(const WatchTarget& target) {
  attach.node = target.node;
  std::string node = "node " + std::to_string(target.node);
  std::string error;
  if (!WatchSessionOpen(attach.session, target, error)) {
    std::fprintf(stderr, "tabrinel: cannot watch %s: %s\n", node.c_str(), error.c_str());
    ProgramExit(1);
  }
  WatchSessionAwaitScreen(attach.session, kFirstScreenMillis);
  // The renderer fits the door's screen to a smaller terminal itself (status line on its
  // last row) and says once what size the whole screen needs.
  if (!WatchOpenTerminal()) {
    std::fprintf(stderr, "tabrinel: --watch needs a terminal on standard input and output\n");
    ProgramExit(2);
  }
  ExitChainInstall(SayFarewell);
  Compose();
  ConsoleRefresh();  // the first frame takes the terminal's size
  ShowNote("Watching " + node + ": " + kWatchDetachKeyName + " detaches, the door goes on.");
  for (;;) {
    WatchSessionPump(attach.session);
    WatchSession& s = attach.session;
    if (!s.refusal.empty()) End(1, "Refused by the door on " + node + ": " + WatchPrintableName(s.refusal) + ".");
    if (s.ended) End(s.doorEnded ? 0 : 1, WhyItEnded(s, target, node));
    if (WatchTerminalGone()) End(0, "");
    if (!s.messages.empty()) {
      ShowNote(s.messages.back());
      s.messages.clear();
    }
    Compose();
    if (s.bells > 0) {
      WatchTerminalBell(s.bells);
      s.bells = 0;
    }
    std::string codes;
    bool detach = TakeKeys(codes);
    WatchSessionSendKeys(s, codes);
    if (detach) End(0, "Detached from " + node + "; the door goes on.");
    int timeout = -1;
    if (attach.noteUntil != 0) {
      uint64_t now = ClockMillis();
      uint64_t next = now < attach.noteFrom ? attach.noteFrom : attach.noteUntil;
      timeout = next > now ? static_cast<int>(next - now) : 0;
    }
    WaitForEvent(timeout);
  }
}
