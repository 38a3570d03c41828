// The door as a service of its own: started by a socket activation (Accept=yes, the
// connection on descriptor 3), by inetd (the connection on standard input and output), with a
// free node taken by a lock, and refusing the activations it cannot serve.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "harness/harness.h"

namespace {

const char kTitlePrompt[] = "Press SPACE to access the database.";
const char kFirstName[] = "Please enter your first name:";
const char kBusy[] = "All nodes are busy; please call again later.";
const char kActivator[] = "/usr/bin/systemd-socket-activate";

// The door as a socket activation starts it: LISTEN_PID is its own pid (the shell execs it).
std::vector<std::string> Activated(const std::string& fds = "1") {
  return {"/bin/sh", "-c", "LISTEN_PID=$$ LISTEN_FDS=" + fds + " exec \"$0\"", TABRINEL_BINARY};
}

// A start with nothing of a board around it: no TABRINEL_COM1, no SSH session.
DoorOptions ServiceOptions(DoorOptions::Caller caller) {
  DoorOptions options;
  options.caller = caller;
  options.callerSetting = false;
  options.console = DoorOptions::Console::None;
  options.env = {{"SSH_CONNECTION", ""}};
  return options;
}

int FreePort() {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
  getsockname(s, reinterpret_cast<sockaddr*>(&address), &size);
  close(s);
  return ntohs(address.sin_port);
}

// A telnet caller on the loopback port, as a client that answers no negotiation: the door
// finds it a code page 437 terminal after its second of asking.
struct TcpCaller {
  int fd = -1;
  std::string bytes;
  bool ended = false;

  bool Connect(int port) {
    for (int attempt = 0; attempt < 100; ++attempt) {
      fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_port = htons(static_cast<uint16_t>(port));
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return true;
      close(fd);
      fd = -1;
      usleep(20000);  // the activator is still binding
    }
    return false;
  }
  // Until the bytes hold `text` (or the door closed the connection).
  bool WaitFor(const std::string& text, int timeoutMs = 8000) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (bytes.find(text) == std::string::npos && !ended) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char buffer[4096];
      const ssize_t n = read(fd, buffer, sizeof buffer);
      if (n <= 0) ended = true;
      if (n > 0) bytes.append(buffer, static_cast<size_t>(n));
    }
    return bytes.find(text) != std::string::npos;
  }
  bool WaitEnd(int timeoutMs = 5000) {
    WaitFor(std::string("\x01\x02never", 7), timeoutMs);
    return ended;
  }
  void Send(const std::string& keys) { ASSERT_EQ(write(fd, keys.data(), keys.size()), ssize_t(keys.size())); }
  // Types a name at the prompts and waits for the title screen.
  void LogOn(const std::string& first, const std::string& last) {
    ASSERT_TRUE(WaitFor(kFirstName)) << bytes;
    Send(first + "\r");
    ASSERT_TRUE(WaitFor("Please enter your last name:")) << bytes;
    Send(last + "\r");
    ASSERT_TRUE(WaitFor(kTitlePrompt)) << bytes;
  }
  void HangUp() {
    if (fd >= 0) close(fd);
    fd = -1;
  }
  ~TcpCaller() { HangUp(); }
};

// The node --nodes shows for a caller, 0 when he is not listed.
int NodeOf(const std::string& nodes, const std::string& caller) {
  std::smatch found;
  if (!std::regex_search(nodes, found, std::regex("\\n? *([0-9]+) +[0-9]+ +" + caller + " "))) return 0;
  return std::stoi(found[1]);
}

class ServiceE2e : public ::testing::Test {
 protected:
  void StartActivator(const std::string& config) {
    if (access(kActivator, X_OK) != 0) GTEST_SKIP() << kActivator << " is missing (Debian's systemd package)";
    port = FreePort();
    DoorOptions options = ServiceOptions(DoorOptions::Caller::None);
    options.files = {{"tabrinel.ctl", config}};
    ASSERT_TRUE(DoorRunStartProgram(
        activator, options, {kActivator, "-l", "127.0.0.1:" + std::to_string(port), "--accept", TABRINEL_BINARY}));
  }
  void TearDown() override {
    // The doors are the activator's children, in its process group: stopping it ends them.
    DoorRunStop(activator);
  }

  DoorRun activator;
  int port = 0;
};

const char kServiceConfig[] =
    "BBSNAME Test\r\nSTATUS ON\r\nMAXTIME 45\r\nNODES 3\r\nSERVICELEVEL 20\r\nLOGFILE door.log\r\n";

TEST_F(ServiceE2e, ActivatedCallersTakeFreeNodesAndOneBeyondTheLastIsToldAllAreBusy) {
  StartActivator(kServiceConfig);
  if (IsSkipped()) return;
  TcpCaller callers[3];
  const char* names[] = {"ANN", "BOB", "CID"};
  for (TcpCaller& caller : callers) ASSERT_TRUE(caller.Connect(port));
  for (int i = 0; i < 3; ++i) callers[i].LogOn(names[i], "LEE");

  std::string nodes = DoorRunNodes(activator);
  std::vector<int> taken;
  for (const char* name : names) taken.push_back(NodeOf(nodes, std::string(name) + " LEE"));
  std::sort(taken.begin(), taken.end());
  EXPECT_EQ(taken, (std::vector<int>{1, 2, 3})) << nodes;

  TcpCaller fourth;
  ASSERT_TRUE(fourth.Connect(port));
  EXPECT_TRUE(fourth.WaitFor(std::string(kBusy) + "\r\n")) << fourth.bytes;
  EXPECT_TRUE(fourth.WaitEnd());
  EXPECT_EQ(fourth.bytes, std::string(kBusy) + "\r\n");  // no negotiation, nothing else

  // A caller hanging up ends his door within a second and frees his node for the next call.
  const int bobsNode = NodeOf(nodes, "BOB LEE");
  const auto hungUp = std::chrono::steady_clock::now();
  callers[1].HangUp();
  std::string log;
  while (log.find("BOB LEE: end: carrier loss") == std::string::npos &&
         std::chrono::steady_clock::now() - hungUp < std::chrono::seconds(3)) {
    usleep(10000);
    log = DoorRunReadFile(activator, "door.log");
  }
  EXPECT_LT(std::chrono::steady_clock::now() - hungUp, std::chrono::milliseconds(1000)) << log;
  usleep(100000);  // the lock goes with the process, a moment after its last line
  TcpCaller next;
  ASSERT_TRUE(next.Connect(port));
  next.LogOn("DOT", "RAY");
  EXPECT_EQ(NodeOf(DoorRunNodes(activator), "DOT RAY"), bobsNode);

  log = DoorRunReadFile(activator, "door.log");
  EXPECT_TRUE(std::regex_search(log, std::regex("node [123] ANN LEE: start socket activation from 127\\.0\\.0\\.1:[0-9]+, "
                                                "45 minutes\n")))
      << log;
}

TEST_F(ServiceE2e, AListeningSocketIsRefused) {
  if (access(kActivator, X_OK) != 0) GTEST_SKIP() << kActivator << " is missing (Debian's systemd package)";
  port = FreePort();
  DoorOptions options = ServiceOptions(DoorOptions::Caller::None);
  // Without --accept the activator passes its listening socket, as Accept=no does.
  ASSERT_TRUE(DoorRunStartProgram(activator, options, {kActivator, "-l", "127.0.0.1:" + std::to_string(port), TABRINEL_BINARY}));
  TcpCaller caller;
  ASSERT_TRUE(caller.Connect(port));
  EXPECT_EQ(DoorRunWaitExit(activator), 1);
  EXPECT_NE(DoorRunStderr(activator).find("tabrinel: socket activation passed a listening socket (Accept=no)"),
            std::string::npos)
      << DoorRunStderr(activator);
  EXPECT_TRUE(caller.WaitEnd());
  EXPECT_EQ(caller.bytes, "");
}

// Each environment the door cannot serve is one line on standard error; the caller's socket
// never carries a session.
TEST(ServiceBadEnvironment, EachIsAMessageOnStandardErrorAndNoSessionOnTheSocket) {
  struct Case {
    const char* what;
    std::vector<std::string> argv;
    DoorOptions::Caller caller;
    bool runDirectoryBlocked;
    int exitCode;  // -1: the door goes on without the activation (and is stopped here)
    const char* message;
  } cases[] = {
      {"two descriptors", Activated("2"), DoorOptions::Caller::Fd, false, 1,
       "tabrinel: socket activation passed 2 descriptors (LISTEN_FDS); the door serves exactly one connection"},
      {"descriptor 3 closed", Activated(), DoorOptions::Caller::None, false, 1,
       "tabrinel: socket activation: descriptor 3 is not open\n"},
      {"another process's pid", {"/usr/bin/env", "LISTEN_PID=1", "LISTEN_FDS=1", TABRINEL_BINARY},
       DoorOptions::Caller::Fd, false, -1, "tabrinel: LISTEN_PID 1 is another process"},
      {"run directory unusable", Activated(), DoorOptions::Caller::Fd, true, 1,
       "tabrinel: no run directory for the node locks: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DoorOptions options = ServiceOptions(c.caller);
    if (c.runDirectoryBlocked) options.files.emplace_back("tabrinel-run", "a file where the directory would be");
    DoorRun run;
    ASSERT_TRUE(DoorRunStartProgram(run, options, c.argv));
    if (c.exitCode >= 0) {
      EXPECT_EQ(DoorRunWaitExit(run), c.exitCode);
    } else {
      usleep(1500000);
    }
    EXPECT_NE(DoorRunStderr(run).find(c.message), std::string::npos) << DoorRunStderr(run);
    if (c.caller != DoorOptions::Caller::None) {
      EXPECT_EQ(DoorRunCallerBytes(run), "");
    }
    DoorRunStop(run);
  }
}

// A connection on descriptor 3 (here one end of a socket pair) is the caller, on telnet:
// he names himself, gets the title and the menu, and his time and level are the service's.
TEST(ServiceActivation, TheConnectionIsATelnetCallerWhoNamesHimself) {
  DoorOptions options = ServiceOptions(DoorOptions::Caller::Telnet);
  options.callerTerminal = DoorOptions::CallerTerminal::Utf8;
  options.files = {{"tabrinel.ctl", kServiceConfig}};
  DoorRun run;
  ASSERT_TRUE(DoorRunStartProgram(run, options, Activated()));
  ASSERT_TRUE(DoorRunWaitCaller(run, kFirstName)) << DoorRunCallerText(run);
  DoorRunTypeCaller(run, "eve\r");
  ASSERT_TRUE(DoorRunWaitCaller(run, "Please enter your last name:")) << DoorRunCallerText(run);
  DoorRunTypeCaller(run, "\r");  // an empty last name is taken, as at a local logon
  ASSERT_TRUE(DoorRunWaitCallerRow(run, 23, kTitlePrompt, 10000)) << DoorRunCallerText(run);
  DoorRunTypeCaller(run, " ");
  ASSERT_TRUE(DoorRunWaitCaller(run, "Press the letter")) << DoorRunCallerText(run);
  const std::string log = DoorRunReadFile(run, "door.log");
  EXPECT_NE(log.find("node 1 EVE : start socket activation, 45 minutes\n"), std::string::npos) << log;
  EXPECT_TRUE(DoorRunFileExists(run, "tabrinel-run/node1.lock"));
  DoorRunHangUpCaller(run);
  EXPECT_EQ(DoorRunWaitExit(run, 3000), 0);
}

TEST(ServiceActivation, AnEmptyFirstNameIsAskedAgain) {
  DoorOptions options = ServiceOptions(DoorOptions::Caller::Telnet);
  options.files = {{"tabrinel.ctl", kServiceConfig}};
  DoorRun run;
  ASSERT_TRUE(DoorRunStartProgram(run, options, Activated()));
  ASSERT_TRUE(DoorRunWaitCaller(run, kFirstName)) << DoorRunCallerText(run);
  DoorRunTypeCaller(run, "  \r");
  auto askedTwice = [](const std::string& bytes) {
    const size_t once = bytes.find(kFirstName);
    return once != std::string::npos && bytes.find(kFirstName, once + 1) != std::string::npos;
  };
  std::string sent;
  for (int i = 0; i < 250 && !askedTwice(sent); ++i) {
    usleep(20000);
    sent = DoorRunCallerBytes(run);
  }
  EXPECT_TRUE(askedTwice(sent)) << sent;
  EXPECT_EQ(sent.find("Please enter your last name:"), std::string::npos);
}

// inetd's shape: the connection is standard input and output, a socket, with no setting for
// COM1: the door speaks telnet on it and asks the caller's name.
TEST(ServiceInetd, ASocketOnStandardInputIsATelnetCaller) {
  DoorOptions options = ServiceOptions(DoorOptions::Caller::Stdio);
  options.files = {{"tabrinel.ctl", kServiceConfig}};
  DoorRun run;
  ASSERT_TRUE(DoorRunStart(run, options));
  // IAC WILL ECHO, IAC WILL SUPPRESS-GO-AHEAD: the door's telnet opening.
  EXPECT_TRUE(DoorRunWaitCallerBytes(run, "\xff\xfb\x01\xff\xfb\x03")) << DoorRunCallerBytes(run);
  ASSERT_TRUE(DoorRunWaitCaller(run, kFirstName)) << DoorRunCallerText(run);
  DoorRunTypeCaller(run, "ian\rlee\r");
  ASSERT_TRUE(DoorRunWaitCallerRow(run, 23, kTitlePrompt, 10000)) << DoorRunCallerText(run);
  EXPECT_NE(DoorRunReadFile(run, "door.log").find("node 1 IAN LEE: start inetd, 45 minutes\n"), std::string::npos)
      << DoorRunReadFile(run, "door.log");
  DoorRunHangUpCaller(run);
  EXPECT_EQ(DoorRunWaitExit(run, 3000), 0);
}

}  // namespace
