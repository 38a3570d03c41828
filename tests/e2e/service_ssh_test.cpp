// The door as an SSH account's forced command: a real sshd on a loopback port (a throwaway
// host key, user and client key made here), real ssh clients on terminals of their own.
#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include "harness/harness.h"

namespace fs = std::filesystem;

namespace {

const char kSshd[] = "/usr/sbin/sshd";
const char kSsh[] = "/usr/bin/ssh";
const char kMenuPrompt[] = "Press the letter (A, D, C, S, L, or Q) to select the option:";

int Shell(const std::string& command) { return system((command + " >/dev/null 2>&1").c_str()); }

int FreePort() {
  // A port from the ephemeral range that nothing listens on now (the sshd binds it at once).
  return 20000 + static_cast<int>(getpid() % 20000);
}

class ServiceSshE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    if (access(kSshd, X_OK) != 0 || access(kSsh, X_OK) != 0)
      GTEST_SKIP() << "sshd or ssh is missing (Debian's openssh-server, openssh-client)";
    if (geteuid() != 0) GTEST_SKIP() << "making the throwaway user takes root";
    char pattern[] = "/tmp/tabrinel-ssh-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    base = pattern;
    user = "tabssh" + std::to_string(getpid());
    doorDir = base + "/door";
    fs::create_directories(doorDir);
    for (const auto& entry : fs::directory_iterator(fs::path(TABRINEL_SOURCE_DIR) / "demo"))
      if (entry.is_regular_file()) fs::copy_file(entry.path(), doorDir / entry.path().filename());
    std::ofstream(doorDir + "/tabrinel.ctl", std::ios::app) << "NODES 4\r\nLOGFILE door.log\r\n";
    chmod(base.c_str(), 0755);
    // The shared door account: no password (only the key below), the door's directory its own.
    ASSERT_EQ(Shell("useradd --no-create-home --home-dir " + doorDir + " --shell /bin/sh -p '*' " + user), 0);
    madeUser = true;
    ASSERT_EQ(Shell("chown -R " + user + " " + doorDir), 0);
    ASSERT_EQ(Shell("ssh-keygen -q -t ed25519 -N '' -f " + base + "/hostkey"), 0);
    ASSERT_EQ(Shell("ssh-keygen -q -t ed25519 -N '' -f " + base + "/clientkey"), 0);
    fs::create_directories(base + "/keys");
    fs::copy_file(base + "/clientkey.pub", base + "/keys/" + user);
    fs::create_directories("/run/sshd");
    port = FreePort();
    std::ofstream(base + "/sshd_config")
        << "Port " << port << "\nListenAddress 127.0.0.1\nHostKey " << base << "/hostkey\nPidFile " << base
        << "/sshd.pid\nAuthorizedKeysFile " << base << "/keys/%u\nStrictModes no\nUsePAM no\n"
        << "PasswordAuthentication no\nKbdInteractiveAuthentication no\nPermitRootLogin no\nAllowUsers " << user
        << "\n"
        << "Match User " << user << "\n  ForceCommand cd " << doorDir << " && exec " << TABRINEL_BINARY
        << "\n  AllowTcpForwarding no\n  X11Forwarding no\n  AllowAgentForwarding no\n";
    DoorOptions options;
    options.console = DoorOptions::Console::None;
    options.demoFiles = false;
    ASSERT_TRUE(DoorRunStartProgram(sshd, options, {kSshd, "-D", "-e", "-f", base + "/sshd_config"}));
    for (int i = 0; i < 200 && !fs::exists(base + "/sshd.pid"); ++i) usleep(10000);
    ASSERT_TRUE(fs::exists(base + "/sshd.pid")) << DoorRunStderr(sshd);
  }

  void TearDown() override {
    for (DoorRun* client : {&first, &second}) DoorRunStop(*client);
    DoorRunStop(sshd);
    // The sessions' doors see their connections close and end; nothing of the user stays.
    if (madeUser) {
      Shell("pkill -KILL -u " + user);
      Shell("userdel " + user);
    }
    if (!base.empty() && !HasFailure()) fs::remove_all(base);
  }

  void Connect(DoorRun& client) {
    DoorOptions options;
    options.demoFiles = false;
    ASSERT_TRUE(DoorRunStartProgram(
        client, options,
        {kSsh, "-t", "-F", "/dev/null", "-p", std::to_string(port), "-i", base + "/clientkey", "-o",
         "StrictHostKeyChecking=no", "-o", "UserKnownHostsFile=/dev/null", "-o", "BatchMode=yes", "-o",
         "LogLevel=ERROR", user + "@127.0.0.1"}));
  }

  std::string Log() { return DoorRunReadFile(sshd, doorDir + "/door.log"); }

  std::string base, user, doorDir;
  bool madeUser = false;
  int port = 0;
  DoorRun sshd, first, second;
};

TEST_F(ServiceSshE2e, ACallerOnSshGetsTheDoorOnAUtf8TerminalAndNoSysopKey) {
  if (IsSkipped()) return;
  Connect(first);
  ASSERT_TRUE(DoorRunWaitConsole(first, "Please enter your first name:", 10000)) << DoorRunConsoleText(first);
  // What a caller might try for a shell or the sysop's keys: ALT-D as a terminal sends it
  // (ESC d), Ctrl-Z, Ctrl-C. They are typed into the name, as dots, and rubbed out again.
  DoorRunTypeConsole(first, "\x1b" "d\x1a\x03");
  ASSERT_TRUE(DoorRunWaitConsole(first, ">.d..")) << DoorRunConsoleText(first);
  DoorRunTypeConsole(first, "\x7f\x7f\x7f\x7fjoe\r");
  ASSERT_TRUE(DoorRunWaitConsole(first, "Please enter your last name:")) << DoorRunConsoleText(first);
  DoorRunTypeConsole(first, "lee\r");
  ASSERT_TRUE(DoorRunWaitConsoleRow(first, 23, "Press SPACE to access the database.", 10000))
      << DoorRunConsoleText(first);
  std::string banner;
  for (int row = 2; row <= 7; ++row) banner += DoorRunConsoleRow(first, row);
  EXPECT_NE(banner.find("═"), std::string::npos) << DoorRunConsoleText(first);
  EXPECT_NE(banner.find("║"), std::string::npos) << DoorRunConsoleText(first);

  DoorRunTypeConsole(first, " ");
  ASSERT_TRUE(DoorRunWaitConsoleRow(first, 16, kMenuPrompt)) << DoorRunConsoleText(first);
  DoorRunTypeConsole(first, "A");
  ASSERT_TRUE(DoorRunWaitConsoleRow(first, 6, "Enter the record title:")) << DoorRunConsoleText(first);
  DoorRunTypeConsole(first, "Tandem\r");
  ASSERT_TRUE(DoorRunWaitConsoleRow(first, 24, "Ctrl-(A)bort Ctrl-(S)ave")) << DoorRunConsoleText(first);
  DoorRunTypeConsole(first, "Two seats");
  ASSERT_TRUE(DoorRunWaitConsole(first, "Two seats")) << DoorRunConsoleText(first);
  DoorRunTypeConsole(first, "\x13");
  ASSERT_TRUE(DoorRunWaitConsoleRow(first, 16, kMenuPrompt)) << DoorRunConsoleText(first);
  DoorRunTypeConsole(first, "L");
  ASSERT_TRUE(DoorRunWaitConsole(first, "Enter the record number, or press Q")) << DoorRunConsoleText(first);
  DoorRunTypeConsole(first, "0\r");
  ASSERT_TRUE(DoorRunWaitConsole(first, "Two seats")) << DoorRunConsoleText(first);

  // The menu's own keys again, none of them the sysop's.
  for (const char* key : {"\x1b" "d", "\x1a", "\x03"}) DoorRunTypeConsole(first, key);
  EXPECT_TRUE(DoorRunRunning(first));

  // A second session on the same account gets the next node.
  Connect(second);
  ASSERT_TRUE(DoorRunWaitConsole(second, "Please enter your first name:", 10000)) << DoorRunConsoleText(second);
  DoorRunTypeConsole(second, "max\rray\r");
  ASSERT_TRUE(DoorRunWaitConsoleRow(second, 23, "Press SPACE to access the database.", 10000))
      << DoorRunConsoleText(second);

  const std::string log = Log();
  EXPECT_TRUE(std::regex_search(log, std::regex("node 1 JOE LEE: start SSH from 127\\.0\\.0\\.1:[0-9]+, ")))
      << log;
  EXPECT_TRUE(std::regex_search(log, std::regex("node 2 MAX RAY: start SSH from 127\\.0\\.0\\.1:[0-9]+, "))) << log;
  EXPECT_TRUE(std::regex_search(log, std::regex("JOE LEE: add record 0 \"Tandem\""))) << log;
  EXPECT_EQ(log.find("sysop"), std::string::npos) << log;

  // The caller hangs up: his door ends within a second.
  DoorRunStop(first);
  std::string ended;
  for (int i = 0; i < 100 && ended.find("LEE: end: carrier loss") == std::string::npos; ++i) {
    usleep(10000);
    ended = Log();
  }
  EXPECT_NE(ended.find("LEE: end: carrier loss"), std::string::npos) << ended;
}

}  // namespace
