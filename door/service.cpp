// DoorServiceDetect, DoorServiceTakeCallerFacts, DoorServiceAskName, DoorServiceDescription:
// starting as a service of its own (socket activation, inetd, SSH).
#include "door/service.h"

#include <cstring>

#include "door/input.h"
#include "door/launch.h"
#include "door/output.h"
#include "door/session.h"
#include "platform/console/console.h"
#include "platform/os/os.h"
#include "platform/watch/watch.h"
#include "util/text.h"

DoorService doorService;

namespace {

constexpr const char kAllBusy[] = "All nodes are busy; please call again later.";
constexpr uint32_t kServiceBaud = 38400;  // what boards report for a caller on telnet

int serviceFd = -1;  // the caller's connection, or 1 (standard output) over SSH

[[noreturn]] void Refuse(const std::string& why) {
  ServiceStartError(why);
  ProgramExit(1);
}

// Nothing on the command line, in the configuration or in the environment names a caller or
// a line: only then is a socket on standard input, or an SSH session, the door's caller.
bool BareStart() {
  const DoorSession& s = doorSession;
  return ParamCount() == 0 && doorLaunch.dropPath.empty() && !doorLaunch.handleGiven && doorLaunch.connectTo.empty() &&
         s.bbsType == kBbsNone && ComSettingFromEnvironment(s.comPort == 0 ? 1 : s.comPort).empty();
}

// SSH_CONNECTION is "client-address client-port server-address server-port".
std::string SshPeer() {
  const std::string connection = EnvGet("SSH_CONNECTION");
  const size_t blank = connection.find(' ');
  if (blank == std::string::npos) return "";
  const size_t next = connection.find(' ', blank + 1);
  const std::string host = connection.substr(0, blank);
  const std::string port = connection.substr(blank + 1, next == std::string::npos ? std::string::npos : next - blank - 1);
  return (host.find(':') != std::string::npos ? "[" + host + "]" : host) + ":" + port;
}

void TakeActivation() {
  const ServiceActivation a = ServiceStartReadActivation();
  switch (a.state) {
    case ServiceActivationState::None: return;
    case ServiceActivationState::Malformed:
      ServiceStartError("LISTEN_PID or LISTEN_FDS is not a number; not started by socket activation");
      return;
    case ServiceActivationState::NotOurs:
      ServiceStartError("LISTEN_PID " + IntToText(a.pid) +
                        " is another process (a wrapper that did not exec the door?); socket activation ignored");
      return;
    case ServiceActivationState::WrongCount:
      Refuse("socket activation passed " + IntToText(a.count) +
             " descriptors (LISTEN_FDS); the door serves exactly one connection (Accept=yes)");
    case ServiceActivationState::Closed:
      Refuse("socket activation: descriptor " + IntToText(a.fd) + " is not open");
    case ServiceActivationState::NotSocket:
      Refuse("socket activation: descriptor " + IntToText(a.fd) + " is not a socket");
    case ServiceActivationState::Listener:
      Refuse("socket activation passed a listening socket (Accept=no); the door serves one caller per process: "
             "set Accept=yes in the socket unit");
    case ServiceActivationState::Connection:
      doorService.kind = ServiceKind::SocketActivation;
      serviceFd = a.fd;
      doorService.peer = ServiceStartPeer(a.fd);
      return;
  }
}

// The node: -N when given (its lock taken when free, so no free-node search picks it too),
// else the lowest free one of 1..NODES.
void TakeNode() {
  std::string directory;
  DosFile dir{WatchRunDirOpen(directory)};
  if (dir.fd < 0) {
    std::string tried;
    for (const std::string& candidate : WatchRunDirectories()) tried += (tried.empty() ? "" : " or ") + candidate;
    Refuse("no run directory for the node locks: " + tried + " cannot be made (or is not the door user's own)");
  }
  const int32_t given = NumberOrZero(doorLaunch.nodeText);
  int node;
  if (!doorLaunch.nodeText.empty() && static_cast<uint8_t>(given) > 0) {
    node = static_cast<uint8_t>(given);
    if (NodeLockTake(dir.fd, node) == 0) ServiceStartError("node " + IntToText(node) + " is in use; -N takes it all the same");
  } else {
    node = NodeLockTakeFree(dir.fd, 1, doorSession.serviceNodes);
  }
  DosClose(dir);
  if (node < 0) Refuse("cannot take a node's lock in " + directory + ": " + std::strerror(-node));
  if (node == 0) {
    ServiceStartTellCaller(serviceFd, kAllBusy);
    ProgramExit(0);
  }
  doorSession.nodeNumber = static_cast<uint8_t>(node);
}

std::string PromptName(const char* question) {
  std::string answer;
  DoorWriteLn(question);
  DoorWrite(">");
  DoorReadLine(answer, kNameCapacity, false);
  DoorWriteLn("");
  return UpperText(CutToLength(answer, kNameCapacity));
}

}  // namespace

void DoorServiceDetect() {
  TakeActivation();
  if (doorService.kind == ServiceKind::None && BareStart()) {
    if (ServiceStartStdinIsSocket()) {
      doorService.kind = ServiceKind::Inetd;
      serviceFd = 0;
      doorService.peer = ServiceStartPeer(0);
    } else if (!EnvGet("SSH_CONNECTION").empty()) {
      doorService.kind = ServiceKind::Ssh;
      serviceFd = 1;
      doorService.peer = SshPeer();
    }
  }
  if (doorService.kind != ServiceKind::None) TakeNode();
}

void DoorServiceTakeCallerFacts() {
  if (doorService.kind == ServiceKind::None) return;
  DoorSession& s = doorSession;
  const uint8_t node = s.nodeNumber;
  s.localMode = false;
  if (s.comPort == 0) s.comPort = 1;
  if (doorLaunch.dropPath.empty()) {
    s.baudRate = kServiceBaud;
    s.graphicsMode = 3;
    s.timeLeft = static_cast<int16_t>(s.maxTime > 32767 ? 32767 : s.maxTime);
    s.securityLevel = s.serviceLevel;
    s.userFirstName.clear();
    s.userLastName.clear();
    // An SSH account of the caller's own names him; the door's own account, the one that
    // owns its directory and that every caller shares, names nobody.
    const std::string user = EnvGet("USER");
    if (doorService.kind == ServiceKind::Ssh && !user.empty() && !ServiceStartOwnsDirectory("."))
      s.userFirstName = UpperText(CutToLength(user, kNameCapacity));
    doorService.askName = s.userFirstName.empty();
  }
  s.nodeNumber = node;  // the drop file's node is some other board's
  doorLaunch.lineSetting = doorService.kind == ServiceKind::Ssh ? std::string("stdio") : "telnet:" + IntToText(serviceFd);
  doorLaunch.lineHandle = serviceFd;
  doorLaunch.lineSource = DoorServiceDescription();
  // Whatever terminal the door inherited (systemd-socket-activate run from a shell) is no
  // sysop's: a service door is watched with --watch.
  ConsoleAvoidStdio(true);
}

void DoorServiceAskName() {
  if (!doorService.askName) return;
  DoorSession& s = doorSession;
  while (s.userFirstName.find_first_not_of(' ') == std::string::npos)
    s.userFirstName = PromptName("Please enter your first name:");
  s.userLastName = PromptName("Please enter your last name:");
}

std::string DoorServiceDescription() {
  std::string how;
  switch (doorService.kind) {
    case ServiceKind::None: return "";
    case ServiceKind::SocketActivation: how = "socket activation"; break;
    case ServiceKind::Inetd: how = "inetd"; break;
    case ServiceKind::Ssh: how = "SSH"; break;
  }
  return doorService.peer.empty() ? how : how + " from " + doorService.peer;
}
