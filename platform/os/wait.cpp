// Every wait of the door sleeps here, in poll(), until there is something to do. What a wait
// serves beyond its own descriptors (the console's terminal, the watch socket) is a source
// registered from above, so the waits know no subsystem but their own.
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "platform/os/os.h"
#include "platform/os/os_internal.h"

namespace {

// Created before main so a signal handler never finds it missing.
int wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);

std::mutex watchedLock;
std::vector<int> watched;
// Sources register from static initialisers above (the console's screen exists from the
// start), so these must exist before any dynamic initialisation runs.
std::vector<WaitFlushHook>& FlushHooks() {
  static std::vector<WaitFlushHook> hooks;
  return hooks;
}
std::vector<WaitSource>& Sources() {
  static std::vector<WaitSource> sources;
  return sources;
}
std::atomic<uint64_t> waitsEnded{0};

constexpr long kMaxStallSeconds = 86400;

void DrainWake() {
  uint64_t count;
  while (read(wakeFd, &count, sizeof count) > 0) {
  }
}

// One wait's poll set: the wake-up, the sources' descriptors, standard input for its hang-up
// (what waits there is not ours to read) and, outside a pause, the watched descriptors.
struct PollSet {
  std::vector<struct pollfd> fds;
  std::vector<size_t> sourceStart;  // where each source's entries begin; they end at the next
  size_t sourcesEnd = 0;
  int hangup = -1;
};

void BuildPollSet(PollSet& set, bool pausing) {
  set.fds.push_back({wakeFd, POLLIN, 0});
  for (const WaitSource& source : Sources()) {
    set.sourceStart.push_back(set.fds.size());
    if (source.add) source.add(set.fds, pausing);
  }
  set.sourcesEnd = set.fds.size();
  int fd = ExitHangupWatchFd();
  if (fd >= 0) {
    set.hangup = static_cast<int>(set.fds.size());
    set.fds.push_back({fd, POLLRDHUP, 0});
  }
  if (!pausing) {
    std::lock_guard<std::mutex> hold(watchedLock);
    for (int w : watched) set.fds.push_back({w, POLLIN, 0});
  }
}

void ServePollSet(const PollSet& set) {
  if (set.fds[0].revents & POLLIN) DrainWake();
  const std::vector<WaitSource>& sources = Sources();
  for (size_t i = 0; i < set.sourceStart.size() && i < sources.size(); ++i) {
    size_t begin = set.sourceStart[i];
    size_t end = i + 1 < set.sourceStart.size() ? set.sourceStart[i + 1] : set.sourcesEnd;
    if (sources[i].serve && end > begin) sources[i].serve(set.fds.data() + begin, end - begin);
  }
  if (set.hangup >= 0 && (set.fds[static_cast<size_t>(set.hangup)].revents & (POLLHUP | POLLRDHUP | POLLERR | POLLNVAL)))
    ExitNoteHangupOn(set.fds[static_cast<size_t>(set.hangup)].fd);
}

}  // namespace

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

void WaitAddFlushHook(WaitFlushHook hook) { FlushHooks().push_back(hook); }

void WaitAddSource(const WaitSource& source) { Sources().push_back(source); }

void WaitPrepare() {
  for (WaitFlushHook hook : FlushHooks()) hook();
  for (const WaitSource& source : Sources())
    if (source.prepare) source.prepare();
}

uint64_t WaitStallBoundMs() {
  static const uint64_t bound = [] {
    long seconds = kWaitDefaultStallSeconds;
    const char* value = std::getenv("TABRINEL_STALL_SECONDS");
    if (value != nullptr && *value != '\0') {
      char* end = nullptr;
      long given = std::strtol(value, &end, 10);
      if (*end == '\0' && given > 0 && given <= kMaxStallSeconds) seconds = given;
    }
    return static_cast<uint64_t>(seconds) * 1000;
  }();
  return bound;
}

void WaitPause(int milliseconds) {
  uint64_t until = ClockMillis() + static_cast<uint64_t>(std::max(milliseconds, 0));
  for (;;) {
    ExitCheckSignals();
    uint64_t now = ClockMillis();
    if (now >= until) return;
    // Sources stay served through the pause (a watcher attaching during a message's display
    // sees the screen at once), but keys stay queued for later.
    PollSet set;
    BuildPollSet(set, true);
    int ready = poll(set.fds.data(), set.fds.size(), static_cast<int>(until - now));
    if (ready <= 0) continue;
    ServePollSet(set);
  }
}

void WaitForEvent(int timeoutMs) {
  WaitPrepare();  // the console's refresh also ends the program when a terminating signal came in
  PollSet set;
  BuildPollSet(set, false);
  // A half-received escape sequence must be settled on time even if no key follows.
  for (const WaitSource& source : Sources()) {
    int settle = source.deadlineMs ? source.deadlineMs() : -1;
    if (settle >= 0 && (timeoutMs < 0 || settle < timeoutMs)) timeoutMs = settle;
  }
  int ready = poll(set.fds.data(), set.fds.size(), timeoutMs);
  if (ready > 0) ServePollSet(set);
  waitsEnded.fetch_add(1, std::memory_order_relaxed);
  for (const WaitSource& source : Sources())
    if (source.settle) source.settle();
  ExitCheckSignals();
}
