// Starting the door the way today's Linux BBSes do, and what their drop files may carry.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "harness/harness.h"

namespace {

namespace fs = std::filesystem;

const char kTitlePrompt[] = "Press SPACE to access the database.";
const char kMenuPrompt[] = "Press the letter (A, D, C, S, L, or Q) to select the option:";
const char kFooter[] = "Ctrl-(A)bort Ctrl-(S)ave Ctrl-(R)edraw Tab-Next Field Shift Tab-Previous";

std::string DemoFile(const std::string& name) {
  std::ifstream in(fs::path(TABRINEL_SOURCE_DIR) / "demo" / name, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string Crlf(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

std::string Dorinfo(const std::string& first, const std::string& last, const std::string& speed = "2400 BAUD,N,8,1") {
  return Crlf({"BOARD", "SYS", "OP", "COM1", speed, "0", first, last, "CITY", "2", "100", "45"});
}

class LaunchTest : public testing::Test {
 protected:
  void TearDown() override {
    if (HasFailure()) run.keepDir = true;
    DoorRunStop(run);
  }

  std::string Caller() { return DoorRunCallerText(run); }

  // From the title screen to the main menu, as the caller.
  void CallerToMenu() {
    ASSERT_TRUE(DoorRunWaitCallerRow(run, 23, kTitlePrompt, 10000)) << Caller();
    DoorRunTypeCaller(run, " ");
    ASSERT_TRUE(DoorRunWaitCallerRow(run, 16, kMenuPrompt)) << Caller();
  }

  // A QuickBBS caller with this DORINFO1.DEF who adds a record titled Mine.
  void QuickCallerAddsMine(const std::string& dorinfo) {
    DoorOptions options;
    options.args = {"1"};
    options.caller = DoorOptions::Caller::Fd;
    options.files = {{"tabrinel.ctl", DemoFile("tabrinel.ctl") + "BBSTYPE QUICK\r\n"}, {"DORINFO1.DEF", dorinfo}};
    ASSERT_TRUE(DoorRunStart(run, options));
    CallerToMenu();
    CallerAdds("Mine");
  }

  void CallerAdds(const std::string& title) {
    DoorRunTypeCaller(run, "A");
    ASSERT_TRUE(DoorRunWaitCallerRow(run, 6, "Enter the record title:")) << Caller();
    DoorRunTypeCaller(run, title + "\r");
    ASSERT_TRUE(DoorRunWaitCallerRow(run, 24, kFooter)) << Caller();
    DoorRunTypeCaller(run, "\x13");
    ASSERT_TRUE(DoorRunWaitCallerRow(run, 16, kMenuPrompt)) << Caller();
  }

  DoorRun run;
};

// A first name of EVIL, ESC ]0;PWN, BEL in DORINFO1.DEF: stored with dots, and the caller who
// lists the record later receives no terminal sequence from it.
TEST_F(LaunchTest, ControlBytesOfADropFileNameNeverReachTheFilesOrAnotherCaller) {
  ASSERT_NO_FATAL_FAILURE(QuickCallerAddsMine(Dorinfo("EVIL\x1b]0;PWN\x07", "smith")));
  const std::string dta = DoorRunReadFile(run, "DATABASE.DTA");
  const std::string idx = DoorRunReadFile(run, "DATABASE.IDX");
  for (const std::string* file : {&dta, &idx}) {
    EXPECT_EQ(file->find('\x1b'), std::string::npos);
    EXPECT_EQ(file->find('\x07'), std::string::npos);
    EXPECT_NE(file->find("EVIL.]0;PWN. SMITH"), std::string::npos);
  }
  const std::string dir = run.dir;
  run.keepDir = true;
  DoorRunStop(run);

  DoorOptions second;
  second.args = {"1"};
  second.caller = DoorOptions::Caller::Fd;
  second.dir = dir;
  second.files = {{"DORINFO1.DEF", Dorinfo("ann", "lee")}};
  run = DoorRun{};
  ASSERT_TRUE(DoorRunStart(run, second));
  run.keepDir = false;
  CallerToMenu();
  DoorRunClearCallerBytes(run);
  DoorRunTypeCaller(run, "L");
  ASSERT_TRUE(DoorRunWaitCallerRow(run, 1, "R#     Title")) << Caller();
  ASSERT_TRUE(DoorRunWaitCaller(run, "EVIL.]0;PWN. SMITH")) << Caller();
  const std::string bytes = DoorRunCallerBytes(run);
  EXPECT_EQ(bytes.find("\x1b]"), std::string::npos);
  EXPECT_EQ(bytes.find('\x07'), std::string::npos);
  fs::remove_all(dir);
}

// A drop file's name with a comma in it: the index line keeps it as it is, and the list
// still shows the whole name and the date.
TEST_F(LaunchTest, ANameWithACommaIsListedWhole) {
  ASSERT_NO_FATAL_FAILURE(QuickCallerAddsMine(Dorinfo("smith,", "john")));
  const std::string idx = DoorRunReadFile(run, "DATABASE.IDX");
  ASSERT_EQ(idx.substr(0, 55), std::string("Mine") + std::string(36, ' ') + ",0,SMITH, JOHN,") << idx;
  const std::string date = idx.substr(55, 10);
  DoorRunTypeCaller(run, "L");
  ASSERT_TRUE(DoorRunWaitCallerRow(run, 3, "0      Mine")) << Caller();
  const std::string row = DoorRunCallerRow(run, 3);
  EXPECT_EQ(row.substr(41, 20), "SMITH, JOHN         ") << row;
  EXPECT_EQ(row.substr(65, 10), date) << row;
}

std::string Door32(const std::string& comm, const std::string& handle, const std::string& speed = "38400") {
  return std::string(comm + "\n" + handle + "\n" + speed +
                     "\nSynchronet BBS for Linux Version 3.19b\n7\nJohn Smith\nJohnny\n50\n60\n1\n2\n");
}

// The door on one pseudo-terminal that is its standard input, output and error and its
// controlling terminal, as forkpty() leaves it, with no TABRINEL_COM1 and no TABRINEL_CONSOLE:
// the drop file alone says standard I/O carries the caller. The pty is the caller's screen and
// keyboard, and never receives the sysop's console.
TEST_F(LaunchTest, AForkptyLaunchWithDoor32TalksToTheCallerOnStandardIo) {
  struct Case {
    const char* label;
    std::string door32;
    const char* driver;
  } const cases[] = {
      {"comm type 0, handle -1 (a board's standard I/O mode)", Door32("0", "-1"), ""},
      {"comm type 2, the handle of standard input", Door32("2", "0"), ""},
      {"the same under the door's own UART driver", Door32("2", "0"), "INTERNAL\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    DoorOptions options;
    options.files = {{"tabrinel.ctl", DemoFile("tabrinel.ctl") + "BBSTYPE DOOR32\r\n" + c.driver},
                     {"door32.sys", c.door32}};
    ASSERT_TRUE(DoorRunStart(run, options));
    ASSERT_TRUE(DoorRunWaitConsoleRow(run, 23, kTitlePrompt, 10000)) << DoorRunConsoleText(run);
    DoorRunTypeConsole(run, " ");
    ASSERT_TRUE(DoorRunWaitConsoleRow(run, 16, kMenuPrompt)) << DoorRunConsoleText(run);
    for (const std::string& screen : DoorRunConsoleHistory(run))
      EXPECT_EQ(screen.find("Com port information"), std::string::npos) << screen;
    EXPECT_EQ(DoorRunConsoleBytes(run).find("Baud rate"), std::string::npos);
    DoorRunTypeConsole(run, "Q");
    EXPECT_EQ(DoorRunWaitExit(run, 10000), 0);
    DoorRunStop(run);
    run = DoorRun{};
  }
}

// A socket named by DOOR32.SYS (comm type 2, handle 3) with no TABRINEL_COM1: the caller speaks
// telnet on it, the sysop's console stays on the terminal and shows the caller's facts. Under
// the FOSSIL-style service and under the door's own UART driver alike.
TEST_F(LaunchTest, AnInheritedSocketNamedByDoor32IsTheCallersLine) {
  for (const char* driver : {"", "INTERNAL\r\n"}) {
    SCOPED_TRACE(*driver ? "INTERNAL" : "FOSSIL");
    DoorOptions options;
    options.caller = DoorOptions::Caller::Telnet;
    options.callerSetting = false;
    options.files = {{"tabrinel.ctl", DemoFile("tabrinel.ctl") + "BBSTYPE DOOR32\r\n" + driver},
                     {"DOOR32.SYS", Door32("2", "3")}};
    ASSERT_TRUE(DoorRunStart(run, options));
    ASSERT_TRUE(DoorRunWaitConsoleSeen(run, "         User: John Smith")) << DoorRunConsoleText(run);
    ASSERT_TRUE(DoorRunWaitConsoleSeen(run, "    Baud rate: 38400")) << DoorRunConsoleText(run);
    CallerToMenu();
    EXPECT_TRUE(DoorRunWaitConsoleRow(run, 16, kMenuPrompt)) << DoorRunConsoleText(run);
    DoorRunStop(run);
    run = DoorRun{};
  }
}

// A board that passes only the socket (Magicka, Talisman): -H names it, with telnet, whatever
// the drop file says about the line (here a DOOR.SYS of a local session, COM0:).
TEST_F(LaunchTest, DashHNamesTheCallersSocket) {
  DoorOptions options;
  options.caller = DoorOptions::Caller::Telnet;
  options.callerSetting = false;
  options.args = {"-N", "4", "-D", "node4/door.sys", "-H", "3"};
  options.files = {{"node4/door.sys", "COM0:\r\n19200\r\n8\r\n4\r\n19200\r\nY\r\nY\r\nY\r\nY\r\nAnn Lee\r\n"
                                      "Town\r\n\r\n\r\nHUSH\r\n30\r\n5\r\n12/22/26\r\n1800\r\n30\r\nGR\r\n"}};
  ASSERT_TRUE(DoorRunStart(run, options));
  ASSERT_TRUE(DoorRunWaitConsoleSeen(run, "        Local: FALSE")) << DoorRunConsoleText(run);
  CallerToMenu();
  EXPECT_TRUE(DoorRunWaitConsole(run, "Node 4")) << DoorRunConsoleText(run);
}

TEST_F(LaunchTest, AHandleThatIsNotOpenIsAStartUpErrorWithCodeZero) {
  DoorOptions options;
  options.console = DoorOptions::Console::ConsolePath;
  options.files = {{"tabrinel.ctl", DemoFile("tabrinel.ctl") + "BBSTYPE DOOR32\r\n"}, {"door32.sys", Door32("2", "42")}};
  ASSERT_TRUE(DoorRunStart(run, options));
  EXPECT_TRUE(DoorRunWaitConsoleSeen(run, "DOOR32.SYS: the caller's handle 42 is not an open descriptor"))
      << DoorRunConsoleText(run);
  EXPECT_EQ(DoorRunWaitExit(run, 10000), 0);
}

// DOOR.SYS from a node directory given with -D, without BBSTYPE: the format comes from the
// file's name, the caller is remote at 38400 (shown unsigned), and the record lands in the
// door's own directory.
TEST_F(LaunchTest, DoorSysFromANodeDirectoryGivenWithDashD) {
  std::string doorSys = "COM1:\r\n38400\r\n8\r\n2\r\n38400\r\nY\r\nY\r\nY\r\nY\r\nAnn Lee\r\nTown\r\n\r\n\r\n"
                        "HUSH\r\n30\r\n5\r\n12/22/26\r\n3600\r\n60\r\nGR\r\n";
  DoorOptions options;
  options.caller = DoorOptions::Caller::Fd;
  options.args = {"-D", "nodes/node2", "-N", "2"};
  options.files = {{"nodes/node2/door.sys", doorSys}};
  ASSERT_TRUE(DoorRunStart(run, options));
  ASSERT_TRUE(DoorRunWaitConsoleSeen(run, "    Baud rate: 38400")) << DoorRunConsoleText(run);
  ASSERT_TRUE(DoorRunWaitConsoleSeen(run, "        Local: FALSE")) << DoorRunConsoleText(run);
  CallerToMenu();
  CallerAdds("From node two");
  EXPECT_NE(DoorRunReadFile(run, "DATABASE.DTA").find("ANN LEE"), std::string::npos);
  EXPECT_FALSE(DoorRunFileExists(run, "nodes/node2/DATABASE.DTA"));
  EXPECT_EQ(DoorRunConsoleBytes(run).find("HUSH"), std::string::npos);
  EXPECT_EQ(DoorRunCallerBytes(run).find("HUSH"), std::string::npos);
}

// ENiGMA writes DORINFO line 5 as the bare speed: the caller is remote, not a local session.
TEST_F(LaunchTest, AnEnigmaDorinfoWithABareSpeedIsARemoteSession) {
  DoorOptions options;
  options.caller = DoorOptions::Caller::Fd;
  options.args = {"-D", "drop/node1/DORINFO1.DEF"};
  options.files = {{"drop/node1/DORINFO1.DEF", Dorinfo("john", "smith", "57600")}};
  ASSERT_TRUE(DoorRunStart(run, options));
  ASSERT_TRUE(DoorRunWaitConsoleSeen(run, "    Baud rate: 57600")) << DoorRunConsoleText(run);
  ASSERT_TRUE(DoorRunWaitConsoleSeen(run, "        Local: FALSE")) << DoorRunConsoleText(run);
  CallerToMenu();
}

// A board that serves its caller on a local port (ENiGMA's io: socket): the door connects to
// it with --connect and the caller's bytes flow there, without telnet.
TEST_F(LaunchTest, ConnectToTheBoardsLocalPort) {
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(listener, 1), 0);
  socklen_t length = sizeof address;
  ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
  const std::string port = std::to_string(ntohs(address.sin_port));

  DoorOptions options;
  options.args = {"-D", "drop/node1/door32.sys", "--connect", port};
  options.files = {{"drop/node1/door32.sys", Door32("2", "-1", "57600")}};  // as ENiGMA writes it
  ASSERT_TRUE(DoorRunStart(run, options));
  pollfd wait{listener, POLLIN, 0};
  ASSERT_EQ(poll(&wait, 1, 10000), 1) << DoorRunConsoleText(run);
  const int caller = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  close(listener);
  ASSERT_GE(caller, 0);
  auto receiveUntil = [&](const std::string& text) {
    std::string bytes;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (bytes.find(text) == std::string::npos && std::chrono::steady_clock::now() < until) {
      pollfd ready{caller, POLLIN, 0};
      if (poll(&ready, 1, 200) != 1) continue;
      char chunk[4096];
      const ssize_t got = read(caller, chunk, sizeof chunk);
      if (got <= 0) break;
      bytes.append(chunk, static_cast<size_t>(got));
    }
    return bytes;
  };
  const std::string title = receiveUntil(kTitlePrompt);
  EXPECT_NE(title.find(kTitlePrompt), std::string::npos);
  EXPECT_EQ(title.find('\xff'), std::string::npos) << "no telnet negotiation on this line";
  ASSERT_EQ(write(caller, " ", 1), 1);
  EXPECT_NE(receiveUntil(kMenuPrompt).find(kMenuPrompt), std::string::npos);
  EXPECT_TRUE(DoorRunWaitConsoleRow(run, 16, kMenuPrompt)) << DoorRunConsoleText(run);
  close(caller);
  EXPECT_EQ(DoorRunWaitExit(run, 10000), 0);
}

}  // namespace
