// The door as a service of its own, with no BBS in front of it: one process per caller,
// started by a systemd socket with Accept=yes (the connection on descriptor 3), by inetd
// (the connection on standard input and output) or as an SSH account's forced command (the
// caller on standard I/O). The caller gets a free node (the lowest of 1..NODES whose lock
// the door takes in the run directory), telnet on a socket, no console, the time MAXTIME
// allows and the level SERVICELEVEL gives, and types a name unless something names him.
#pragma once

#include <cstdint>
#include <string>

enum class ServiceKind : uint8_t { None, SocketActivation, Inetd, Ssh };

struct DoorService {
  ServiceKind kind = ServiceKind::None;
  std::string peer;      // where the caller calls from ("host:port"), "" when unknown
  bool askName = false;  // nothing named the caller: he is asked
};
extern DoorService doorService;

// Before a remote start's reader: tells a service start apart, refuses an activation that
// cannot be served (a message on standard error, exit code 1), and takes the node: a caller
// beyond the last node is told all nodes are busy and the door ends (exit code 0).
void DoorServiceDetect();
// After the reader (which runs only for -D): the caller's facts and line of a service start.
void DoorServiceTakeCallerFacts();
// Once the line is open: the name prompts, to the caller, when nothing named him.
void DoorServiceAskName();
// How the door was started, for the session log ("socket activation from 10.0.0.5:4711");
// "" when it is no service start.
std::string DoorServiceDescription();
