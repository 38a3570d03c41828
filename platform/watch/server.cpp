// The door's side of the watch socket: accepting watchers, checking who they are, sending
// each refresh of the emulated screen, and taking their keys as the local keyboard's.
//
// Everything here runs from the door's own waits (poll) and never blocks: every descriptor
// is non-blocking, and a watcher whose unsent output passes kWatcherOutputLimit is dropped,
// so a stalled or stopped watcher costs the caller nothing.
#include "platform/watch/watch.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>

#include "platform/os/os.h"
#include "platform/watch/watch_internal.h"
#include "platform/console/console.h"

namespace {

constexpr size_t kWatcherOutputLimit = 256 * 1024;  // about thirty full screens
constexpr size_t kClientInputLimit = kWatchHeaderSize + kWatchMaxPayload;
constexpr size_t kMaxClients = 16;
constexpr int kListenBacklog = 8;
constexpr int kReadRounds = 16;

constexpr char kShellRefused[] = "ALT-D (shell) is not available to a watcher: use a terminal of your own.";

enum class ClientMode { Hello, Watching, Closing };

struct Client {
  int fd = -1;
  ClientMode mode = ClientMode::Hello;
  std::string in, out;
  bool needsFull = false;
  bool zeroPending = false;  // the last key code was 0: its scan code comes next
};

struct Publisher {
  bool active = false;
  pid_t owner = 0;
  int node = 0;
  int dirFd = -1;
  int listenFd = -1;
  std::string directory, name;
  std::vector<Client> clients;
  TextScreen published{};
  bool havePublished = false;
  int bells = 0;
  uint64_t acceptPausedUntil = 0;  // ClockMillis
};
Publisher publisher;

constexpr uint64_t kAcceptPauseMillis = 1000;

void CloseClient(Client& client) {
  if (client.fd >= 0) close(client.fd);
  client.fd = -1;
}

void Flush(Client& client) {
  while (client.fd >= 0 && !client.out.empty()) {
    ssize_t n = send(client.fd, client.out.data(), client.out.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n > 0) {
      client.out.erase(0, static_cast<size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      return;
    } else {
      CloseClient(client);
    }
  }
  if (client.fd >= 0 && client.mode == ClientMode::Closing && client.out.empty()) CloseClient(client);
}

// Queues one message and tries to send it at once: one write per refresh when the watcher
// keeps up, and the watcher dropped when it does not.
void Send(Client& client, char type, std::string_view payload) {
  if (client.fd < 0) return;
  if (client.out.size() + kWatchHeaderSize + payload.size() > kWatcherOutputLimit) {
    CloseClient(client);
    return;
  }
  WatchAppendMessage(client.out, type, payload);
  Flush(client);
}

std::string NodePayload() {
  NodeRecord record = NodeActivityCurrent();
  record.node = publisher.node;
  record.pid = static_cast<int>(getpid());
  return WatchEncodeNode(record);
}

// The watcher's keys are the local keyboard's, with one exception: ALT-D would start the
// shell on the door's own console or on none, never on the watcher's terminal, while the
// caller is told the sysop has left for it.
void TakeKeys(Client& client, std::string_view codes) {
  std::string accepted;
  for (char c : codes) {
    uint8_t code = static_cast<uint8_t>(c);
    if (client.zeroPending) {
      client.zeroPending = false;
      if (code == kScanAltD) {
        Send(client, kWatchTypeMessage, kShellRefused);
        continue;
      }
      accepted += '\0';
      accepted += static_cast<char>(code);
    } else if (code == 0) {
      client.zeroPending = true;
    } else {
      accepted += static_cast<char>(code);
    }
  }
  if (!accepted.empty()) KeyboardQueueCodes(accepted);
}

void TakeMessage(Client& client, const WatchMessage& message) {
  bool hello = message.type == kWatchTypeWatch || message.type == kWatchTypeQuery;
  if (client.mode == ClientMode::Hello) {
    if (!hello || message.payload.empty() || static_cast<uint8_t>(message.payload[0]) != kWatchProtocolVersion) {
      client.mode = ClientMode::Closing;
      Send(client, kWatchTypeRefused, "this door speaks watch protocol 1 only");
      return;
    }
    client.mode = message.type == kWatchTypeWatch ? ClientMode::Watching : ClientMode::Closing;
    client.needsFull = client.mode == ClientMode::Watching;
    Send(client, kWatchTypeNode, NodePayload());
    return;
  }
  if (client.mode == ClientMode::Watching && message.type == kWatchTypeKeys) TakeKeys(client, message.payload);
}

void ReadClient(Client& client) {
  char buffer[4096];
  for (int round = 0; round < kReadRounds && client.fd >= 0; ++round) {
    ssize_t n = recv(client.fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n > 0) {
      client.in.append(buffer, static_cast<size_t>(n));
      WatchMessage message;
      while (client.fd >= 0 && WatchTakeMessage(client.in, message)) TakeMessage(client, message);
      if (client.in.size() > kClientInputLimit) CloseClient(client);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    CloseClient(client);  // the watcher left (detach, end, SIGKILL) or its socket failed
  }
}

bool PeerAllowed(int fd) {
  struct ucred peer {};
  socklen_t length = sizeof peer;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0) return false;
  return peer.uid == geteuid() || peer.uid == 0;
}

void Refuse(int fd, std::string_view reason) {
  std::string out;
  WatchAppendMessage(out, kWatchTypeRefused, reason);
  ssize_t ignored = send(fd, out.data(), out.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
  (void)ignored;
  close(fd);
}

void AcceptClients() {
  for (;;) {
    int fd = accept4(publisher.listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      // Out of descriptors: the pending connection stays, and so would poll's news of it;
      // the socket is left out of the waits for a while instead of waking them at once.
      if (errno != EAGAIN && errno != EWOULDBLOCK) publisher.acceptPausedUntil = ClockMillis() + kAcceptPauseMillis;
      return;
    }
    if (!PeerAllowed(fd)) {
      Refuse(fd, "this node belongs to another user");
    } else if (publisher.clients.size() >= kMaxClients) {
      Refuse(fd, "too many watchers on this node");
    } else {
      Client client;
      client.fd = fd;
      publisher.clients.push_back(std::move(client));
    }
  }
}

void ForgetClosedClients() {
  std::vector<Client>& clients = publisher.clients;
  for (size_t i = 0; i < clients.size();) {
    if (clients[i].fd < 0) {
      clients.erase(clients.begin() + static_cast<long>(i));
    } else {
      ++i;
    }
  }
}

void Draw() {
  bool anyFull = false, anyDiff = false;
  for (const Client& client : publisher.clients) {
    if (client.mode != ClientMode::Watching || client.fd < 0) continue;
    (client.needsFull ? anyFull : anyDiff) = true;
  }
  if (!anyFull && !anyDiff) {
    publisher.bells = 0;
    publisher.havePublished = false;
    return;
  }
  std::string diff = anyDiff && publisher.havePublished
                         ? WatchEncodeScreen(textScreen, &publisher.published, publisher.bells)
                         : std::string();
  std::string full = anyFull ? WatchEncodeScreen(textScreen, nullptr, publisher.bells) : std::string();
  for (Client& client : publisher.clients) {
    if (client.mode != ClientMode::Watching) continue;
    const std::string& payload = client.needsFull ? full : diff;
    client.needsFull = false;
    if (!payload.empty()) Send(client, kWatchTypeScreen, payload);
  }
  publisher.published = textScreen;
  publisher.havePublished = true;
  publisher.bells = 0;
}


void AddPollFds(std::vector<struct pollfd>& fds, bool) {
  if (!publisher.active) return;
  if (ClockMillis() >= publisher.acceptPausedUntil) fds.push_back({publisher.listenFd, POLLIN, 0});
  for (const Client& client : publisher.clients) {
    short events = POLLIN;
    if (!client.out.empty()) events |= POLLOUT;
    fds.push_back({client.fd, events, 0});
  }
}

void Serve(const struct pollfd* fds, size_t count) {
  if (!publisher.active) return;
  for (size_t i = 0; i < count; ++i) {
    if (fds[i].revents == 0) continue;
    if (fds[i].fd == publisher.listenFd) {
      AcceptClients();
      continue;
    }
    for (Client& client : publisher.clients) {
      if (client.fd != fds[i].fd) continue;
      if (fds[i].revents & POLLOUT) Flush(client);
      if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) ReadClient(client);
      break;
    }
  }
  ForgetClosedClients();
  // A new watcher sees the screen now, not at the door's next refresh.
  for (const Client& client : publisher.clients) {
    if (client.needsFull) {
      Draw();
      break;
    }
  }
}

void NoteBell() { ++publisher.bells; }

bool Watched() {
  for (const Client& client : publisher.clients)
    if (client.fd >= 0 && client.mode == ClientMode::Watching) return true;
  return false;
}

void StopPublishing() {
  if (!publisher.active || publisher.owner != getpid()) return;
  Draw();  // the watchers see the session's last words
  for (Client& client : publisher.clients) {
    if (client.mode == ClientMode::Watching) Send(client, kWatchTypeEnd, "");
    CloseClient(client);
  }
  publisher.clients.clear();
  unlinkat(publisher.dirFd, publisher.name.c_str(), 0);
  close(publisher.listenFd);
  close(publisher.dirFd);
  publisher.listenFd = publisher.dirFd = -1;
  publisher.active = false;
}

}  // namespace

void WatchServerStart(int nodeNumber) {
  if (publisher.active) return;
  std::string directory;
  int dirFd = WatchRunDirOpen(directory);
  if (dirFd < 0) return;
  WatchRunDirListSockets(dirFd, directory);  // clears away what dead doors left
  std::string name = WatchRunDirSocketName(nodeNumber, static_cast<int>(getpid()));
  // Bound under a name no client looks for and renamed once it listens, so a socket with a
  // node's name always answers and one that refuses is known to be stale.
  std::string pending = kWatchRunDirPendingPrefix + name;
  unlinkat(dirFd, pending.c_str(), 0);
  unlinkat(dirFd, name.c_str(), 0);  // our own pid's: a dead door's, the pid reused
  sockaddr_un address;
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  bool ok = fd >= 0 && WatchRunDirSocketAddress(dirFd, directory, pending, address);
  ok = ok && bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ok = ok && fchmodat(dirFd, pending.c_str(), 0600, 0) == 0;
  ok = ok && listen(fd, kListenBacklog) == 0;
  ok = ok && renameat(dirFd, pending.c_str(), dirFd, name.c_str()) == 0;
  if (!ok) {
    if (fd >= 0) close(fd);
    unlinkat(dirFd, pending.c_str(), 0);
    close(dirFd);
    return;
  }
  publisher.active = true;
  publisher.owner = getpid();
  publisher.node = nodeNumber;
  publisher.dirFd = dirFd;
  publisher.listenFd = fd;
  publisher.directory = directory;
  publisher.name = name;
  ExitChainInstall(StopPublishing);
  // Registered once: a door publishes its console once, for the whole session.
  static bool registered = false;
  if (!registered) {
    registered = true;
    ConsoleSetMirror({Draw, NoteBell, Watched});
    WaitAddSource({nullptr, AddPollFds, Serve, nullptr, nullptr});
  }
}

bool WatchServerActive() { return publisher.active; }

std::string WatchServerPath() { return publisher.active ? publisher.directory + "/" + publisher.name : ""; }
