// Every wait of the door sleeps here, in poll(), until there is something to do.
#include "platform/wait.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <mutex>
#include <vector>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/exitchain.h"
#include "platform/internal.h"

namespace {

// Created before main so a signal handler never finds it missing.
int wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);

std::mutex watchedLock;
std::vector<int> watched;
std::vector<WaitFlushHook> flushHooks;
std::atomic<uint64_t> waitsEnded{0};

void DrainWake() {
  uint64_t count;
  while (read(wakeFd, &count, sizeof count) > 0) {
  }
}

}  // namespace

int WaitWakeFd() { return wakeFd; }

uint64_t WaitsEnded() { return waitsEnded.load(std::memory_order_relaxed); }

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

namespace {

// Standard input is watched for its hang-up only: what waits there is not ours to read.
void AddHangupWatch(std::vector<struct pollfd>& fds, int& at) {
  int fd = ExitHangupWatchFd();
  at = -1;
  if (fd < 0) return;
  at = static_cast<int>(fds.size());
  fds.push_back({fd, POLLRDHUP, 0});
}

void NoteHangup(const std::vector<struct pollfd>& fds, int at) {
  if (at >= 0 && (fds[static_cast<size_t>(at)].revents & (POLLHUP | POLLRDHUP | POLLERR | POLLNVAL)))
    ExitNoteHangupOn(fds[static_cast<size_t>(at)].fd);
}

}  // namespace

void WaitPause(int milliseconds) {
  uint64_t until = ClockMillis() + static_cast<uint64_t>(std::max(milliseconds, 0));
  for (;;) {
    ExitCheckSignals();
    uint64_t now = ClockMillis();
    if (now >= until) return;
    // The console is asked only whether it hung up; its keys stay queued for later.
    std::vector<struct pollfd> fds;
    fds.push_back({wakeFd, POLLIN, 0});
    int console = TerminalInputFd();
    if (console >= 0) fds.push_back({console, 0, 0});
    int hangup;
    AddHangupWatch(fds, hangup);
    // A published console stays served through the pause, so a watcher attaching during a
    // message's display sees the screen at once.
    size_t published = fds.size();
    PublishAddPollFds(fds);
    int ready = poll(fds.data(), fds.size(), static_cast<int>(until - now));
    if (ready <= 0) continue;
    if (fds[0].revents & POLLIN) DrainWake();
    if (console >= 0 && fds[1].revents) TerminalReadWaiting();
    NoteHangup(fds, hangup);
    PublishServe(fds.data() + published, fds.size() - published);
  }
}

void WaitForEvent(int timeoutMs) {
  WaitRunFlushHooks();
  ConsoleRefresh();  // also ends the program when a terminating signal came in
  std::vector<struct pollfd> fds;
  fds.push_back({wakeFd, POLLIN, 0});
  int console = TerminalInputFd();
  if (console >= 0) fds.push_back({console, POLLIN, 0});
  int hangup;
  AddHangupWatch(fds, hangup);
  {
    std::lock_guard<std::mutex> hold(watchedLock);
    for (int fd : watched) fds.push_back({fd, POLLIN, 0});
  }
  size_t published = fds.size();
  PublishAddPollFds(fds);
  // A half-received escape sequence must be settled on time even if no key follows.
  int settle = KeyboardPendingTimeoutMs();
  if (settle >= 0 && (timeoutMs < 0 || settle < timeoutMs)) timeoutMs = settle;
  int ready = poll(fds.data(), fds.size(), timeoutMs);
  if (ready > 0 && (fds[0].revents & POLLIN)) DrainWake();
  if (ready > 0 && console >= 0 && fds[1].revents) TerminalReadWaiting();
  if (ready > 0) NoteHangup(fds, hangup);
  if (ready > 0) PublishServe(fds.data() + published, fds.size() - published);
  waitsEnded.fetch_add(1, std::memory_order_relaxed);
  KeyboardSettlePending();
  ExitCheckSignals();
}
