// Moving bytes over the line endpoints: receive buffer, transmit buffer, carrier, hooks.
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/os/os.h"
#include "platform/line/line.h"
#include "platform/line/endpoint.h"

namespace {

constexpr int kWriteWaitMs = 1000;
// While the program ends, a caller who stopped reading may hold it up only this long: the
// line must go back to the BBS.
constexpr uint64_t kExitStallMs = 5000;

LineStallHook stallHook = nullptr;
std::thread::id stallHookThread;

// The hook is the door's: it may write to the line (landing in the buffer being flushed) or
// end the program, so it runs only on the door's own thread, never on a receiver's.
void RunStallHook() {
  if (stallHook != nullptr && std::this_thread::get_id() == stallHookThread) stallHook();
}

// A descriptor that never blocks for the write path. Sockets have MSG_DONTWAIT and our own
// descriptors are non-blocking already; an inherited pipe or terminal is opened afresh
// through /proc, which gives a file of its own whose flags the BBS does not share.
int NonBlockingOutFd(LineEndpoint& line) {
  if (line.isSocket || line.ownsFds) return line.outFd;
  if (!line.writeFdTried) {
    line.writeFdTried = true;
    std::string path = "/proc/self/fd/" + std::to_string(line.outFd);
    line.writeFd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  }
  return line.writeFd;
}

bool HungUpSignal(const LineEndpoint& line) {
  return line.kind == LineKind::Stdio && ExitHangupSeen();
}

// Bytes the kernel still holds for us.
int PendingBytes(int fd) {
  int pending = 0;
  if (ioctl(fd, FIONREAD, &pending) != 0) return 0;
  return pending;
}

// A socket's peer that closed or a terminal that hung up has gone, whatever it sent before:
// working through a paste still queued would keep the node busy for minutes. A pipe's writer
// that closed has only reached the end of what it wrote, which is read to its end first.
bool HungUpWithKeysQueued(int fd) {
  struct stat st {};
  return fstat(fd, &st) != 0 || !S_ISFIFO(st.st_mode) || PendingBytes(fd) == 0;
}

void PushReceived(LineEndpoint& line, const uint8_t* data, size_t count) {
  for (size_t i = 0; i < count && line.rxCount < kLineReceiveCapacity; ++i) {
    line.rx[(line.rxHead + line.rxCount) % kLineReceiveCapacity] = data[i];
    ++line.rxCount;
  }
}

// One non-blocking read; -1 would block, 0 end of file, else the count.
ssize_t ReadSome(LineEndpoint& line, uint8_t* buffer, size_t count) {
  if (line.isSocket) return recv(line.inFd, buffer, count, MSG_DONTWAIT);
  if (!line.ownsFds) {
    // Inherited descriptors stay blocking (their flags are shared with the BBS), so read
    // only what poll promises.
    struct pollfd p {line.inFd, POLLIN, 0};
    if (poll(&p, 1, 0) <= 0) {
      errno = EAGAIN;
      return -1;
    }
  }
  return read(line.inFd, buffer, count);
}

void WriteReplies(int com, const std::string& replies) {
  LineEndpoint& line = *LineAt(com);
  std::lock_guard<std::recursive_mutex> lock(line.txLock);
  if (line.gone) return;
  line.tx += replies;  // already in telnet form: not escaped again
}

void BeforeWait() {
  for (int com = 1; com <= kLineCount; ++com) {
    LineEndpoint& line = *LineAt(com);
    if (!line.open) continue;
    LineFlush(com);
    if (!line.threadReads) {
      // Bytes taken in here no longer make the descriptor readable: the wait about to begin
      // must not sleep past them (whoever asked for input a moment ago did not see them yet).
      size_t before = LineInputQueued(com);
      LinePullInput(com);
      if (LineInputQueued(com) > before) WaitWake();
    }
    LineUpdateWatch(line);
  }
}

// After detection has given up, an answer to the probe that arrives late in one piece is
// still taken out; a piece of one is not held back from the caller's keys any more.
void LineSettleLateAnswer(LineEndpoint& line) {
  if (line.detecting || !line.probe.armed) return;
  std::string released;
  LineProbeReaderRelease(line.probe, released);
  if (ClockMillis() >= line.lateAnswerUntil) line.probe.armed = false;
  LineReceiveDecoded(line, reinterpret_cast<const uint8_t*>(released.data()), released.size());
}

}  // namespace

void LineReceiveDecoded(LineEndpoint& line, const uint8_t* data, size_t count) {
  if (count == 0) return;
  if (line.charset != LineCharset::Utf8) {
    PushReceived(line, data, count);
    return;
  }
  std::string typed;
  LineUtf8DecodeToCp437(line.utf8, data, count, typed);
  PushReceived(line, reinterpret_cast<const uint8_t*>(typed.data()), typed.size());
}

void LineReceiveData(LineEndpoint& line, const uint8_t* data, size_t count) {
  std::string passed;
  const uint8_t* bytes = data;
  if (line.probe.armed) {
    if (LineProbeReaderFeed(line.probe, data, count, passed)) WaitWake();
    bytes = reinterpret_cast<const uint8_t*>(passed.data());
    count = passed.size();
  }
  if (line.detecting) {
    // Decoded once the verdict is in. No more is held than the receive buffer takes: a caller
    // who floods the line loses the rest there all the same.
    size_t room = kLineReceiveCapacity - std::min(kLineReceiveCapacity, line.detectHeld.size());
    line.detectHeld.append(reinterpret_cast<const char*>(bytes), std::min(count, room));
    return;
  }
  LineReceiveDecoded(line, bytes, count);
}

void LineMarkGone(LineEndpoint& line) {
  if (line.gone.exchange(true)) return;
  {
    std::lock_guard<std::recursive_mutex> lock(line.txLock);
    line.tx.clear();
  }
  WaitWake();
}

void LineUpdateWatch(LineEndpoint& line) {
  bool wanted = line.open && !line.gone && !line.threadReads && line.inFd >= 0 &&
                line.rxCount < kLineReceiveCapacity;
  if (wanted == line.watched) return;
  if (wanted)
    WaitWatchFd(line.inFd);
  else
    WaitUnwatchFd(line.inFd);
  line.watched = wanted;
}

void LineInstallHooks() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  WaitAddFlushHook(BeforeWait);
  ExitChainInstall(LineFlushAll);
}

void LineSetThreadReader(int com, bool threadReads) {
  LineEndpoint* line = LineAt(com);
  if (line == nullptr) return;
  line->threadReads = threadReads;
  LineUpdateWatch(*line);
}

bool LineCarrier(int com) {
  LineEndpoint* line = LineAt(com);
  if (line == nullptr || !line->open || line->gone) return false;
  if (HungUpSignal(*line)) {
    LineMarkGone(*line);
    return false;
  }
  if (line->hasModemLines) {
    int bits = 0;
    if (ioctl(line->inFd, TIOCMGET, &bits) == 0) return (bits & TIOCM_CAR) != 0;
  }
  struct pollfd p[2] = {{line->inFd, POLLIN | POLLRDHUP, 0}, {line->outFd, 0, 0}};
  int count = (line->outFd >= 0 && line->outFd != line->inFd) ? 2 : 1;
  if (poll(p, count, 0) > 0) {
    bool broken = ((p[0].revents | (count == 2 ? p[1].revents : 0)) & (POLLERR | POLLNVAL)) != 0 ||
                  (count == 2 && (p[1].revents & POLLHUP));
    bool closed = (p[0].revents & (POLLHUP | POLLRDHUP)) != 0 && HungUpWithKeysQueued(line->inFd);
    if (broken || closed) {
      LineMarkGone(*line);
      return false;
    }
  }
  return true;
}

bool LineKnownGone(int com) {
  LineEndpoint* line = LineAt(com);
  return line == nullptr || !line->open || line->gone;
}

bool LineWaitInput(int com, int timeoutMs, int cancelFd) {
  LineEndpoint* line = LineAt(com);
  struct pollfd p[2];
  int count = 0;
  bool watching = line != nullptr && line->open && !line->gone && line->inFd >= 0;
  if (watching) p[count++] = {line->inFd, POLLIN | POLLRDHUP, 0};
  if (cancelFd >= 0) p[count++] = {cancelFd, POLLIN, 0};
  if (poll(p, count, timeoutMs) <= 0) return false;
  return watching && p[0].revents != 0;
}

void LinePullInput(int com) {
  LineEndpoint* line = LineAt(com);
  if (line == nullptr || !line->open || line->gone) return;
  std::string replies;
  {
    std::lock_guard<std::mutex> lock(line->rxLock);
    uint8_t buffer[kLineReceiveCapacity];
    while (line->rxCount < kLineReceiveCapacity) {
      size_t room = kLineReceiveCapacity - line->rxCount;
      ssize_t n = ReadSome(*line, buffer, room);
      if (n > 0) {
        if (line->telnet) {
          std::string data;
          TelnetDecode(line->telnetState, buffer, static_cast<size_t>(n), data, replies);
          LineReceiveData(*line, reinterpret_cast<const uint8_t*>(data.data()), data.size());
        } else if (line->kind != LineKind::Memory) {
          size_t kept = LineFoldEnter(line->enterState, buffer, static_cast<size_t>(n), ClockMillis());
          LineReceiveData(*line, buffer, kept);
        } else {
          LineReceiveData(*line, buffer, static_cast<size_t>(n));  // tests put in exactly what they mean
        }
        // Detection fills no receive buffer that would end this loop: one read at a time lets
        // it look at its clock, however fast the caller sends.
        if (line->detecting) break;
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
      // End of file, EIO from a pseudo-terminal whose other side closed, a reset connection.
      LineMarkGone(*line);
      break;
    }
    LineSettleLateAnswer(*line);
  }
  if (!replies.empty()) {
    WriteReplies(com, replies);
    LineFlush(com);  // negotiation answers should not wait for the door's next output
  }
}

size_t LineInputQueued(int com) {
  LineEndpoint* line = LineAt(com);
  if (line == nullptr) return 0;
  std::lock_guard<std::mutex> lock(line->rxLock);
  return line->rxCount;
}

bool LineTakeByte(int com, uint8_t& byte) {
  LineEndpoint* line = LineAt(com);
  if (line == nullptr) return false;
  std::lock_guard<std::mutex> lock(line->rxLock);
  if (line->rxCount == 0) return false;
  byte = line->rx[line->rxHead];
  line->rxHead = (line->rxHead + 1) % kLineReceiveCapacity;
  --line->rxCount;
  return true;
}

void LineWrite(int com, const void* data, size_t count) {
  LineEndpoint* line = LineAt(com);
  if (line == nullptr || !line->open || count == 0) return;
  std::lock_guard<std::recursive_mutex> lock(line->txLock);
  if (line->gone) return;  // no carrier: the modem would send it nowhere either
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  if (line->charset == LineCharset::Utf8)
    LineProfileEncode(LineCharset::Utf8, bytes, count, line->tx);  // UTF-8 never holds a 255
  else if (line->telnet)
    TelnetEncode(bytes, count, line->tx);
  else
    line->tx.append(reinterpret_cast<const char*>(bytes), count);
  if (line->tx.size() >= kLineFlushThreshold) LineFlush(com);
}

void LineWriteByte(int com, uint8_t byte) { LineWrite(com, &byte, 1); }

void LineSetStallHook(LineStallHook hook) {
  stallHook = hook;
  stallHookThread = std::this_thread::get_id();
}

void LineFlush(int com) {
  LineEndpoint* line = LineAt(com);
  if (line == nullptr || !line->open) return;
  std::lock_guard<std::recursive_mutex> lock(line->txLock);
  if (line->flushing) return;  // an exit procedure reached us while a write waited
  line->flushing = true;
  size_t done = 0;
  uint64_t lastProgress = ClockMillis();
  uint64_t lastHook = lastProgress;
  while (done < line->tx.size() && !line->gone) {
    if (line->kind == LineKind::Memory) {
      line->memorySent.append(line->tx, done);
      done = line->tx.size();
      break;
    }
    uint64_t now = ClockMillis();
    uint64_t bound = WaitStallBoundMs();
    if (ExitInProgress()) bound = std::min(bound, kExitStallMs);
    // Not one byte taken for the whole bound: the caller is as good as gone.
    if (now - lastProgress >= bound) {
      LineMarkGone(*line);
      break;
    }
    if (now - lastHook >= static_cast<uint64_t>(kWriteWaitMs)) {
      lastHook = now;
      RunStallHook();
      if (line->gone) break;
    }
    int waitMs = static_cast<int>(std::min<uint64_t>(kWriteWaitMs, bound - (now - lastProgress)));
    const char* p = line->tx.data() + done;
    size_t chunk = line->tx.size() - done;
    int fd = NonBlockingOutFd(*line);
    ssize_t n;
    if (line->isSocket) {
      n = send(line->outFd, p, chunk, MSG_DONTWAIT | MSG_NOSIGNAL);
    } else if (fd >= 0) {
      n = write(fd, p, chunk);
    } else {
      // No descriptor of our own: a blocking pipe or terminal takes a pipe buffer's worth
      // once it polls writable (a terminal may still hold the write up for a while).
      chunk = std::min(chunk, kLineFlushThreshold);
      struct pollfd w {line->outFd, POLLOUT, 0};
      if (poll(&w, 1, waitMs) <= 0) {
        if (HungUpSignal(*line)) LineMarkGone(*line);
        continue;
      }
      n = write(line->outFd, p, chunk);
    }
    if (n > 0) {
      done += static_cast<size_t>(n);
      lastProgress = ClockMillis();
      continue;
    }
    if (n < 0 && errno == EINTR) {
      if (HungUpSignal(*line)) LineMarkGone(*line);
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      struct pollfd w {line->isSocket ? line->outFd : fd, POLLOUT, 0};
      int ready = poll(&w, 1, waitMs);
      if ((ready > 0 && (w.revents & (POLLERR | POLLHUP | POLLNVAL))) || HungUpSignal(*line))
        LineMarkGone(*line);
      continue;
    }
    // EPIPE, ECONNRESET, EIO: the caller has gone.
    LineMarkGone(*line);
  }
  if (line->gone)
    line->tx.clear();
  else
    line->tx.erase(0, done);
  line->flushing = false;
}

void LineFlushAll() {
  for (int com = 1; com <= kLineCount; ++com) LineFlush(com);
}

void LinePurgeOutput(int com) {
  LineEndpoint* line = LineAt(com);
  if (line == nullptr) return;
  std::lock_guard<std::recursive_mutex> lock(line->txLock);
  line->tx.clear();
}

size_t LineOutputQueued(int com) {
  LineEndpoint* line = LineAt(com);
  if (line == nullptr) return 0;
  std::lock_guard<std::recursive_mutex> lock(line->txLock);
  return line->tx.size();
}
