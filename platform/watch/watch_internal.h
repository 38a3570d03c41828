// What the watch socket's files share among themselves; nothing outside watch/ includes it.
#pragma once

#include <string>
#include <vector>

struct sockaddr_un;

// rundir.cpp: the run directory that holds each node's socket.
struct WatchRunDirSocket {
  std::string name;  // node<N>.<pid>.sock
  int node = 0;
  int pid = 0;
};
std::string WatchRunDirSocketName(int node, int pid);
// A door binds its socket under this prefix and renames it once it listens.
constexpr char kWatchRunDirPendingPrefix[] = "bind.";
bool WatchRunDirParseSocketName(const std::string& name, int& node, int& pid);
bool WatchRunDirSocketAddress(int dirFd, const std::string& directory, const std::string& name,
                              struct sockaddr_un& address);
// A connected descriptor, or -errno.
int WatchRunDirConnect(int dirFd, const std::string& directory, const std::string& name);
// The sockets of live doors in the directory; stale ones are removed on the way.
std::vector<WatchRunDirSocket> WatchRunDirListSockets(int dirFd, const std::string& directory);
