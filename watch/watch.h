// The watching side of the program: `tabrinel --nodes` lists the running doors and
// `tabrinel --watch [NODE]` attaches this terminal to one door's console.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/watch/watch.h"

// Ctrl-]: the key telnet users know for "get me out of here"; no door screen uses it.
constexpr uint8_t kWatchDetachKey = 0x1D;
constexpr const char* kWatchDetachKeyName = "Ctrl-]";

// command.cpp: whether the command line asks for a watching mode rather than a door.
bool WatchRequested();
// Runs it and ends the program (exit code 0 done, 1 nothing to watch or refused, 2 usage).
[[noreturn]] void WatchRun();

// nodes.cpp. One line of the node list; `state` stands in for the activity of a door that
// did not answer ("(busy)", "(refused)").
struct WatchNodeRow {
  NodeRecord record;
  std::string state;
};
// The table --nodes prints, a heading and one line per node, each ending in a line feed.
std::string WatchNodesTable(const std::vector<WatchNodeRow>& rows);
// The caller's name as it may be printed on a terminal: UTF-8, control characters as dots.
std::string WatchPrintableName(const std::string& cp437);

// attach.cpp
struct WatchTarget;
[[noreturn]] void WatchAttach(const WatchTarget& target);
