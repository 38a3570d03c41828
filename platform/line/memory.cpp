// The in-memory line endpoint that tests put in place of a real one.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "platform/line/line.h"
#include "platform/line/endpoint.h"
#include "platform/os/os.h"

// Backs a COM port with a pipe: the read end becomes the line's inFd, and the write end stays in
// memoryFeedFd, where a test writes as the caller. Feeding and hanging up do nothing while
// memoryFeedFd is negative. Closing the feed end is the hang-up, since the reader meets end of
// file once the pipe is drained. The reset clears the port's entry so that LineOpen can open it
// afresh.
void LineCloseForTesting(int com) {
  LineSetSetting(com, "");
  LineEndpoint* line = LineAt(com);
  if (line == nullptr || !line->open) return;
  // The watch goes before the descriptor is closed, because a later open can reuse the number.
  if (line->watched) WaitUnwatchFd(line->inFd);
  line->watched = false;
  if (line->ownsFds) {
    close(line->inFd);
    if (line->outFd >= 0 && line->outFd != line->inFd) close(line->outFd);
  }
  if (line->writeFd >= 0) close(line->writeFd);
  line->writeFd = -1;
  line->writeFdTried = false;
  if (line->memoryFeedFd >= 0) close(line->memoryFeedFd);
  line->memoryFeedFd = -1;
  line->inFd = line->outFd = -1;
  line->open = false;
  line->gone = false;
  line->threadReads = false;
  line->isSocket = line->ownsFds = line->hasModemLines = line->telnet = false;
  line->rxHead = line->rxCount = 0;
  line->charset = LineCharset::Cp437;
  line->requestedSet = line->detecting = false;
  line->detectHeld.clear();
  line->probe = LineProbeReader{};
  line->utf8 = LineUtf8Decoder{};
  line->tx.clear();
  line->memorySent.clear();
  line->speed = 0;
}

void LineUseMemoryForTesting(int com) {
  LineEndpoint* line = LineAt(com);
  if (line == nullptr) return;
  LineCloseForTesting(com);
  int fds[2];
  // Non-blocking at both ends: an empty pipe cannot hold up the reader, and a full one gives the
  // writer EAGAIN.
  if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return;
  line->kind = LineKind::Memory;
  line->setting = "memory";
  line->inFd = fds[0];
  line->memoryFeedFd = fds[1];
  line->ownsFds = true;
  line->telnetState = TelnetState{};
  line->open = true;
  LineInstallHooks();
  LineUpdateWatch(*line);
}

void LineMemoryCallerSends(int com, std::string_view bytes) {
  LineEndpoint* line = LineAt(com);
  if (line == nullptr || line->memoryFeedFd < 0) return;
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(line->memoryFeedFd, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n < 0 && errno == EAGAIN) {
      // The pipe is full: wait up to a second for room, then try again. More bytes than fit need
      // something draining the pipe meanwhile.
      struct pollfd p {line->memoryFeedFd, POLLOUT, 0};
      poll(&p, 1, 1000);
    } else if (n < 0 && errno != EINTR) {
      return;
    }
  }
}

std::string LineMemoryTakeSent(int com) {
  LineEndpoint* line = LineAt(com);
  if (line == nullptr) return {};
  LineFlush(com);
  std::lock_guard<std::recursive_mutex> lock(line->txLock);
  std::string sent;
  sent.swap(line->memorySent);
  return sent;
}

void LineMemoryHangUp(int com) {
  LineEndpoint* line = LineAt(com);
  if (line == nullptr || line->memoryFeedFd < 0) return;
  close(line->memoryFeedFd);
  line->memoryFeedFd = -1;
}
