// Publishing the sysop's console: every running door offers its emulated screen and its
// local keyboard on a Unix-domain socket of its own, so a sysop on any terminal of the same
// machine can watch a headless node and type as at its local console (`tabrinel --watch`).
//
// The socket lives in the run directory ($XDG_RUNTIME_DIR/tabrinel, else tabrinel-run beside
// the data files; mode 0700), is called node<N>.<pid>.sock (mode 0600) and is served from
// the door's own waits. Only a client of the door's user id, or root, is served. A watcher
// that cannot keep up is dropped; the caller never waits for one.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/watch_format.h"

// Starts publishing for the node (idempotent; does nothing when no run directory can be
// made) and installs the socket's removal on the exit chain.
void ConsolePublishStart(int nodeNumber);
bool ConsolePublishActive();
// The socket's path, for the curious and the tests ("" when not publishing).
std::string ConsolePublishPath();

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
std::vector<std::string> PublishRunDirectories();
