// The watching modes' command line: --nodes, and --watch with an optional node (NODE, or
// NODE.PID when two doors share a node number).
#include <cstdio>
#include <string>
#include <vector>

#include "platform/watch/watch.h"
#include "platform/os/os.h"
#include "watch/watch.h"

namespace {

// Sorts out the watching command line, then either lists the doors or attaches to one. Both modes
// start from the same discovery; the list queries every door found, while watching filters them by
// node and pid and goes on only with exactly one match. Every path through the entry point ends
// the program.
constexpr int kQueryTimeoutMs = 1000;

std::vector<WatchTarget> FindDoors() {
  std::vector<std::string> problems;
  std::vector<WatchTarget> doors = WatchFindDoors(problems);
  for (const std::string& problem : problems) std::fprintf(stderr, "tabrinel: %s\n", problem.c_str());
  return doors;
}

void PrintNodes(const std::vector<WatchTarget>& doors) {
  std::vector<WatchNodeRow> rows;
  for (const WatchTarget& door : doors) {
    WatchNodeRow row;
    std::string refusal;
    // Busy and refusing doors keep a row with `state` set; `continue` acts on the loop over doors,
    // so a gone or distrusted one gets no row.
    switch (WatchQueryNode(door, row.record, refusal, kQueryTimeoutMs)) {
      case WatchQueryResult::Answered: break;
      case WatchQueryResult::Busy: row.state = "(busy)"; break;
      case WatchQueryResult::Refused: row.state = "(refused)"; break;
      case WatchQueryResult::Gone: continue;  // ended while we asked
      case WatchQueryResult::Distrusted:
        std::fprintf(stderr, "tabrinel: %s\n", refusal.c_str());
        continue;
    }
    // Filled from discovery after the query, so a door that gave no record still shows its
    // identity.
    row.record.node = door.node;
    row.record.pid = door.pid;
    rows.push_back(row);
  }
  if (rows.empty()) {
    std::printf("No door is running.\n");
    return;
  }
  std::fputs(WatchNodesTable(rows).c_str(), stdout);
}

// Takes digits only, so input can never produce the -1 that Watch uses for "not given". The
// nine-digit limit keeps the sum within a 32-bit int. A failure may leave a partial number: "12x"
// leaves 12.
bool ParseWhole(const std::string& text, int& value) {
  if (text.empty() || text.size() > 9) return false;
  value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return true;
}

[[noreturn]] void Usage() {
  std::fprintf(stderr, "usage: tabrinel --nodes\n       tabrinel --watch [NODE[.PID]]\n");
  ProgramExit(2);
}

[[noreturn]] void Watch(const std::string& wanted) {
  int node = -1, pid = -1;
  if (!wanted.empty()) {
    size_t dot = wanted.find('.');
    // Without a dot the whole text is the node. "3.1204" gives node 3, pid 1204; "3." fails on its
    // empty pid.
    if (!ParseWhole(wanted.substr(0, dot), node)) Usage();
    if (dot != std::string::npos && !ParseWhole(wanted.substr(dot + 1), pid)) Usage();
  }
  std::vector<WatchTarget> doors = FindDoors();
  std::vector<WatchTarget> matching;
  for (const WatchTarget& door : doors)
    if ((node < 0 || door.node == node) && (pid < 0 || door.pid == pid)) matching.push_back(door);
  if (matching.empty()) {
    if (wanted.empty()) {
      std::fprintf(stderr, "tabrinel: no door is running\n");
    } else {
      std::fprintf(stderr, "tabrinel: no door is running on node %s\n", wanted.c_str());
    }
    ProgramExit(1);
  }
  if (matching.size() > 1) {
    PrintNodes(matching);
    std::fprintf(stderr, "tabrinel: %s; name one: tabrinel --watch NODE.PID\n",
                 wanted.empty() ? "several doors are running" : "several doors share that node");
    ProgramExit(2);
  }
  WatchAttach(matching.front());
}

}  // namespace

bool WatchRequested() { return ParamStr(1) == "--nodes" || ParamStr(1) == "--watch"; }

// Anything but --nodes is taken as --watch, so call this only after WatchRequested returned true.
void WatchRun() {
  if (ParamStr(1) == "--nodes") {
    if (ParamCount() != 1) Usage();
    PrintNodes(FindDoors());
    ProgramExit(0);
  }
  if (ParamCount() > 2) Usage();
  Watch(ParamStr(2));
}
