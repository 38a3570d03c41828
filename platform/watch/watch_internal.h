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
// The sockets of live doors in the directory; stale ones are removed on the way. A socket of
// another user (its file's owner, or the peer that answers on it, neither this user nor
// root) is left out, with a line saying so in `distrusted` when given.
std::vector<WatchRunDirSocket> WatchRunDirListSockets(int dirFd, const std::string& directory,
                                                     std::vector<std::string>* distrusted = nullptr);
// A client's run directory, opened only when it is a real directory (no symbolic link) of
// this user or root with mode 0700; -1 otherwise, with the line to show in `problem`
// (empty when the directory does not exist).
int WatchRunDirOpenTrusted(const std::string& path, std::string& problem);
// Empty when the peer of a connected socket is this user or root, else the line to show.
std::string WatchRunDirPeerProblem(int fd, const std::string& path);
// "uid 65534 (nobody)".
std::string WatchOwnerName(unsigned uid);
