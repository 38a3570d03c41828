// Every wait of the door sleeps here, in poll(), until there is something to do.
#include "platform/wait.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <vector>

#include "platform/console.h"
#include "platform/exitchain.h"
#include "platform/internal.h"

namespace {

// Created before main so a signal handler never finds it missing.
int wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);

std::mutex watchedLock;
std::vector<int> watched;
std::vector<WaitFlushHook> flushHooks;

void DrainWake() {
  uint64_t count;
  while (read(wakeFd, &count, sizeof count) > 0) {
  }
}

}  // namespace

int WaitWakeFd() { return wakeFd; }

void WaitWatchFd(int fd) {
  std::lock_guard<std::mutex> hold(watchedLock);
  if (std::find(watched.begin(), watched.end(), fd) == watched.end()) watched.push_back(fd);
}

void WaitUnwatchFd(int fd) {
  std::lock_guard<std::mutex> hold(watchedLock);
  watched.erase(std::remove(watched.begin(), watched.end(), fd), watched.end());
}

void WaitWake() {
  uint64_t one = 1;
  ssize_t ignored = write(wakeFd, &one, sizeof one);
  (void)ignored;
}

void WaitAddFlushHook(WaitFlushHook hook) { flushHooks.push_back(hook); }

void WaitRunFlushHooks() {
  for (WaitFlushHook hook : flushHooks) hook();
}

void WaitForEvent(int timeoutMs) {
  WaitRunFlushHooks();
  ConsoleRefresh();  // also ends the program when a terminating signal came in
  std::vector<struct pollfd> fds;
  fds.push_back({wakeFd, POLLIN, 0});
  int console = TerminalInputFd();
  if (console >= 0) fds.push_back({console, POLLIN, 0});
  {
    std::lock_guard<std::mutex> hold(watchedLock);
    for (int fd : watched) fds.push_back({fd, POLLIN, 0});
  }
  // A half-received escape sequence must be settled on time even if no key follows.
  int settle = KeyboardPendingTimeoutMs();
  if (settle >= 0 && (timeoutMs < 0 || settle < timeoutMs)) timeoutMs = settle;
  int ready = poll(fds.data(), fds.size(), timeoutMs);
  if (ready > 0 && (fds[0].revents & POLLIN)) DrainWake();
  if (ready > 0 && console >= 0 && fds[1].revents) TerminalReadWaiting();
  KeyboardSettlePending();
  ExitCheckSignals();
}
