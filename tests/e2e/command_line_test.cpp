// The command line as a sysop meets it first: the program's own options answer without
// starting a session, a mistyped one is refused before anything is opened, a local session
// with no keyboard is refused, and start-up messages stay off a board's pty.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "harness/harness.h"
#include "local_session.h"

namespace {

struct Ran {
  int status = -1;
  std::string out;
  std::string err;
};

// The door run from a shell without a terminal, in a directory with no door files: an option
// that started a session would end only after the missing configuration's pause. The directory
// is the run's own: ctest runs these tests side by side, and a shared stderr file was emptied
// by one run while another read it.
Ran RunDoor(const std::string& args) {
  std::string dir = testing::TempDir() + "/tabrinel-cmdline-XXXXXX";
  Ran ran;
  if (mkdtemp(dir.data()) == nullptr) return ran;
  const std::string err = dir + "/stderr";
  const std::string command =
      "cd " + dir + " && env -u TABRINEL_CONSOLE " TABRINEL_BINARY " " + args + " </dev/null 2>" + err;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return ran;
  char buffer[4096];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) ran.out.append(buffer, n);
  const int status = pclose(pipe);
  ran.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  if (FILE* in = fopen(err.c_str(), "r")) {
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, in)) > 0;) ran.err.append(buffer, n);
    fclose(in);
  }
  unlink(err.c_str());
  rmdir(dir.c_str());
  return ran;
}

TEST(CommandLineE2e, OwnOptionsAnswerAndUnknownOnesAreRefused) {
  struct Case {
    const char* args;
    int status;
    const char* out;  // on standard output, nullptr for nothing
    const char* err;  // on standard error, nullptr for nothing
  } const cases[] = {
      {"--help", 0, "       tabrinel --check-config", nullptr},
      {"--help", 0, "TABRINEL_COM1..4", nullptr},
      {"-h", 0, "usage: tabrinel", nullptr},
      {"/S --help", 0, "usage: tabrinel", nullptr},
      {"--version", 0, "tabrinel 1.", nullptr},
      {"--conect 2323", 2, nullptr, "tabrinel: unknown option --conect\nusage: tabrinel"},
      {"-x", 2, nullptr, "tabrinel: unknown option -x\n"},
      {"/L -Q", 2, nullptr, "tabrinel: unknown option -Q\n"},
      {"-D", 2, nullptr, "tabrinel: -D needs a value\n"},
      {"--connect", 2, nullptr, "tabrinel: --connect needs a [HOST:]PORT\n"},
      {"--nodes extra", 2, nullptr, "usage: tabrinel --nodes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const Ran ran = RunDoor(c.args);
    EXPECT_EQ(ran.status, c.status);
    if (c.out) {
      EXPECT_NE(ran.out.find(c.out), std::string::npos) << ran.out;
    } else {
      EXPECT_EQ(ran.out, "");
    }
    if (c.err) {
      EXPECT_NE(ran.err.find(c.err), std::string::npos) << ran.err;
    } else {
      EXPECT_EQ(ran.err, "");
    }
  }
}

// -h with a value and a negative number are what they always were: a handle, minutes.
TEST(CommandLineE2e, HandleAndNegativeNumbersAreNoOptions) {
  for (const char* args : {"-h 5 /S", "0 2400 -5"}) {
    SCOPED_TRACE(args);
    const Ran ran = RunDoor(args);
    EXPECT_EQ(ran.err.find("unknown option"), std::string::npos) << ran.err;
    EXPECT_NE(ran.err.find("Configuration file, tabrinel.ctl, is missing!"), std::string::npos) << ran.err;
  }
}

using CommandLineSessionE2e = LocalSessionTest;

TEST_F(CommandLineSessionE2e, ALocalSessionWithoutAKeyboardIsRefused) {
  for (const char* start : {"/S", "/L", "/M"}) {
    SCOPED_TRACE(start);
    DoorOptions options;
    options.console = DoorOptions::Console::ConsolePath;  // standard input is /dev/null
    options.env = {{"TABRINEL_CONSOLE", ""}};
    options.args = {start};
    Start(options);
    EXPECT_EQ(DoorRunWaitExit(run, 3000), 2);
    EXPECT_NE(DoorRunStderr(run).find("A local session needs the sysop's terminal"), std::string::npos)
        << DoorRunStderr(run);
    DoorRunStop(run);
    run = DoorRun{};
  }
}

// A board's forkpty: the pty is the door's controlling terminal, nothing names the sysop's
// terminal, and the drop file that would name the caller's line is missing. Its message
// reaches the log, never that pty; a configuration warning likewise.
TEST_F(CommandLineSessionE2e, StartUpMessagesStayOffABoardsPty) {
  DoorOptions options;
  options.files = {{"tabrinel.ctl", "BBSTYPE DOOR32\r\nMAXTIME sixty\r\nLOGFILE door.log\r\n"}};
  Start(options);
  EXPECT_EQ(DoorRunWaitExit(run), 0);
  EXPECT_EQ(DoorRunConsoleBytes(run), "");
  const std::string log = DoorRunReadFile(run, "door.log");
  EXPECT_NE(log.find("start-up: tabrinel.ctl line 2: MAXTIME sixty is not a number; 0 minutes"), std::string::npos)
      << log;
  EXPECT_NE(log.find("start-up: Error in opening \"DOOR32.SYS\""), std::string::npos) << log;
}

}  // namespace
