// LOGFILE: the session log's lines for a scripted remote session, a log that cannot be
// opened, and eight nodes appending to one log at once.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>
#include <time.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "harness/harness.h"

namespace {

const char kMenuPrompt[] = "Press the letter (A, D, C, S, L, or Q) to select the option:";
const char kFooter[] = "Ctrl-(A)bort Ctrl-(S)ave Ctrl-(R)edraw Tab-Next Field Shift Tab-Previous";
// Date, time, node, caller, event.
const std::regex kLine(R"(^(\d{4}-\d{2}-\d{2}) \d{2}:\d{2}:\d{2} node (\d+) (.*?): (.*)$)");

// A file that cannot be opened gives an empty string here, so a test would then run on nothing but
// the settings it appends. Binary mode keeps the line ends as they are stored.
std::string DemoCtl() {
  std::ifstream in(std::string(TABRINEL_SOURCE_DIR) + "/demo/tabrinel.ctl", std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Local time, as the date is compared with the one the door writes in its log. The text takes ten
// characters and a terminator, which fits the buffer.
std::string Today() {
  const time_t now = time(nullptr);
  tm local{};
  localtime_r(&now, &local);
  char text[16];
  std::strftime(text, sizeof text, "%Y-%m-%d", &local);
  return text;
}

// One record of DATABASE.DTA with the given title and an empty grid.
std::string RecordBytes(const std::string& title, int32_t number) {
  // A slot is 256 bytes: the length in the first, the text after it, zeros to the end. "X" becomes
  // the byte 1, the letter and 254 zeros. Replacing as many characters as are put in keeps the
  // size, so a text may have 255 characters at most.
  auto slot = [](const std::string& text) {
    std::string s(256, '\0');
    s[0] = static_cast<char>(text.size());
    s.replace(1, text.size(), text);
    return s;
  };
  // Three slots, the blank grid and the four-byte number make 3 * 256 + 1520 + 4 = 2292 bytes.
  std::string bytes = slot(title) + slot("X") + slot("01/01/1994") + std::string(1520, ' ');
  // The number goes lowest byte first: 258 is stored as 2, 1, 0, 0. The unsigned cast keeps the
  // sign out of the shift.
  for (int i = 0; i < 4; ++i) bytes += static_cast<char>(static_cast<uint32_t>(number) >> (8 * i));
  return bytes;
}

// The line feed is dropped and a final one adds no empty line, so the number of lines equals the
// number of log entries. A carriage return would stay in the line.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class SessionLogTest : public testing::Test {
 protected:
  void TearDown() override {
    // Set before the stop, so that DoorRunStop already sees the flag when it deals with the run's
    // directory.
    if (HasFailure()) run.keepDir = true;
    DoorRunStop(run);
  }
  std::string Caller() { return DoorRunCallerText(run); }
  bool CallerRow(int row, const std::string& text) { return DoorRunWaitCallerRow(run, row, text); }
  // A failed assertion leaves only this helper: the failure is recorded, and the test that called
  // it goes on with its next step.
  void Menu() { ASSERT_TRUE(CallerRow(16, kMenuPrompt)) << Caller(); }
  // A command asked on top of the menu is over when its prompt is gone again.
  void PromptGone(int row, const std::string& text) {
    // The menu stays on row 16 while a command asks below it, so Menu() alone would succeed at
    // once, before the command is done. The wait for the prompt to vanish has to come first.
    ASSERT_TRUE(DoorRunWaitCallerRowWithout(run, row, text)) << Caller();
    Menu();
  }
  DoorRun run;
};

TEST_F(SessionLogTest, AScriptedSessionLogsEachEventAndItsEnd) {
  DoorOptions options;
  options.caller = DoorOptions::Caller::Fd;
  options.args = {"1", "2400", "30"};
  // The shell that ALT-D starts is a program that ends at once, so the door returns to the session
  // with no key pressed.
  options.env = {{"COMSPEC", "/bin/true"}};
  // Record 0 exists beforehand, so the two added below become 1 and 2. Its title holds an escape
  // character, which the log must show as a dot: "Evil.[2J".
  options.files = {{"tabrinel.ctl", DemoCtl() + "BBSTYPE EDIT\r\nLOGFILE Session.Log\r\n"},
                   {"DATABASE.LAY", "Name:\r\n"},
                   {"DATABASE.DTA", RecordBytes("Evil\x1b[2J", 0)},
                   {"DATABASE.IDX", ""}};
  ASSERT_TRUE(DoorRunStart(run, options));
  ASSERT_TRUE(DoorRunWaitCallerRow(run, 23, "Press SPACE to access the database.", 10000)) << Caller();
  DoorRunTypeCaller(run, " ");
  Menu();

  for (const char* title : {"First", "Second"}) {
    DoorRunTypeCaller(run, "A");
    ASSERT_TRUE(CallerRow(6, "Enter the record title:")) << Caller();
    // The sysop acts while the first title is still being asked for, so his three events must
    // stand in the log before "add record 1", which comes only with the save.
    if (std::string(title) == "First") {
      DoorRunTypeConsole(run, "\x1b[A");  // the sysop gives two more minutes
      // Two minutes on top of 30 make 32, and as some seconds have already passed, the clock shows
      // 31 minutes and a remainder.
      ASSERT_TRUE(DoorRunWaitConsoleRow(run, 25, " 31:")) << DoorRunConsoleText(run);
      // The literal is split because a hexadecimal escape takes in every hex digit after it:
      // unsplit, the c would become part of the number. The same holds for the d below.
      DoorRunTypeConsole(run, "\x1b" "c");  // ALT-C: a chat, ended with ESC
      ASSERT_TRUE(DoorRunWaitCaller(run, "Chat mode enabled. ESC exits.")) << Caller();
      DoorRunTypeConsole(run, "\x1b");
      DoorRunTypeConsole(run, "\x1b" "d");  // ALT-D: the shell
      ASSERT_TRUE(DoorRunWaitCaller(run, "Sysop dropping to Dos, please stand-by....")) << Caller();
      ASSERT_TRUE(DoorRunWaitConsole(run, "Sysop dropping to Dos, please stand-by....")) << DoorRunConsoleText(run);
    }
    DoorRunTypeCaller(run, std::string(title) + "\r");
    ASSERT_TRUE(CallerRow(24, kFooter)) << Caller();
    // One character in the first field, then Ctrl-S, which the footer names as the key that saves.
    DoorRunTypeCaller(run, "x\x13");
    Menu();
  }
  DoorRunTypeCaller(run, "C");
  ASSERT_TRUE(CallerRow(18, "Enter the record number:")) << Caller();
  DoorRunTypeCaller(run, "2\r");
  // The old title proves that number 2 reached the second record before anything is changed.
  ASSERT_TRUE(CallerRow(2, "Old Title:Second")) << Caller();
  DoorRunTypeCaller(run, "Renamed\r");
  ASSERT_TRUE(CallerRow(24, kFooter)) << Caller();
  // Saved without touching a field: the new title alone must be logged as a change.
  DoorRunTypeCaller(run, "\x13");
  Menu();
  DoorRunTypeCaller(run, "D");
  ASSERT_TRUE(CallerRow(18, "Enter the record number or Q to Quit:")) << Caller();
  DoorRunTypeCaller(run, "0\r");
  PromptGone(18, "Enter the record number or Q to Quit:");
  DoorRunTypeCaller(run, "S");
  ASSERT_TRUE(CallerRow(1, "Enter text string to search for:")) << Caller();
  DoorRunTypeCaller(run, "needle\r");
  Menu();
  DoorRunTypeCaller(run, "C");
  ASSERT_TRUE(CallerRow(18, "Enter the record number:")) << Caller();
  // Not a number, so the door answers with error 402 and must log the refusal as well as show it.
  DoorRunTypeCaller(run, "x\r");
  ASSERT_TRUE(CallerRow(20, "Error 402:  Invalid record number.")) << Caller();
  PromptGone(18, "Enter the record number:");
  DoorRunHangUpCaller(run);
  // The log is read only after the door has exited, so that its end line is already written.
  EXPECT_EQ(DoorRunWaitExit(run), 0);

  ASSERT_TRUE(DoorRunFileExists(run, "Session.Log")) << "the name keeps its letter case";
  const std::vector<std::string> lines = Lines(DoorRunReadFile(run, "Session.Log"));
  const std::vector<std::string> expected = {
      "start command line, COM1 at 2400 bps, 30 minutes",
      "sysop time +2 minutes, credit 2",
      "sysop chat",
      "sysop shell",
      "add record 1 \"First\"",
      "add record 2 \"Second\"",
      "change record 2 \"Renamed\"",
      "delete record 0 \"Evil.[2J\"",
      "search \"needle\"",
      "refused: Error 402:  Invalid record number.",
      "end: carrier loss",
  };
  // Fatal on purpose: the loop below uses the index of a line for the expected events too.
  ASSERT_EQ(lines.size(), expected.size()) << DoorRunReadFile(run, "Session.Log");
  for (size_t i = 0; i < lines.size(); ++i) {
    std::smatch m;
    // The caller's part of the pattern is the shortest that fits, so it stops at the first colon
    // and space. In "refused: Error 402:  Invalid record number." the later colons therefore stay
    // in the event.
    ASSERT_TRUE(std::regex_match(lines[i], m, kLine)) << lines[i];
    EXPECT_EQ(m[1].str(), Today());
    EXPECT_EQ(m[2].str(), "1");
    // The name is logged as first name, space, last name; with both empty only the space is left.
    EXPECT_EQ(m[3].str(), " ") << "the command line gives no name";
    EXPECT_EQ(m[4].str(), expected[i]);
  }
}

TEST_F(SessionLogTest, ALogThatCannotBeOpenedIsAWarningAndTheSessionGoesOn) {
  DoorOptions options;
  options.args = {"/S"};
  // The directories in the path do not exist, so the log cannot be created there.
  options.files = {{"tabrinel.ctl", DemoCtl() + "LOGFILE no/such/dir/door.log\r\n"}};
  ASSERT_TRUE(DoorRunStart(run, options));
  EXPECT_TRUE(DoorRunWaitConsoleSeen(run, "Log file, no/such/dir/door.log, cannot be opened")) << DoorRunConsoleText(run);
  ASSERT_TRUE(DoorRunWaitConsoleRow(run, 23, "Press SPACE to access the database.")) << DoorRunConsoleText(run);
  DoorRunTypeConsole(run, " ");
  ASSERT_TRUE(DoorRunWaitConsoleRow(run, 16, kMenuPrompt)) << DoorRunConsoleText(run);
  DoorRunTypeConsole(run, "Q");
  EXPECT_EQ(DoorRunWaitExit(run), 0);
}

// A FIFO as the log, with nobody reading it or with a reader that lets it fill up, once held
// the door in its open or its first write, deaf to the caller and to SIGTERM. It is refused
// with a warning; the session runs, and ends as the sysop ends it.
TEST_F(SessionLogTest, AFifoForALogIsRefusedAndTheSessionEndsAsUsual) {
  char pattern[] = "/tmp/fifoXXXXXX";  // short: the warning must fit on one row
  // mkdtemp writes the name it chose into the array itself, which is why the pattern is a writable
  // array and serves as the path from here on.
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string fifo = std::string(pattern) + "/door.log";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // The case without a reader must run first, as the descriptor opened for the full FIFO counts as
  // a reader.
  for (bool full : {false, true}) {
    int reader = -1;
    if (full) {
      // Opened for both directions, the FIFO has a reader and a writer in this one descriptor, so
      // on Linux neither the open nor the writes need another process. Non-blocking mode makes the
      // write fail once the FIFO is full, and that ends the filling loop.
      reader = open(fifo.c_str(), O_RDWR | O_NONBLOCK);  // a reader that never reads
      ASSERT_GE(reader, 0);
      const std::string block(4096, 'x');
      while (write(reader, block.data(), block.size()) > 0) {
      }
    }
    for (bool sigterm : {false, true}) {
      const std::string label = std::string(full ? "a full FIFO" : "a FIFO without a reader") +
                                (sigterm ? ", SIGTERM" : ", quit");
      DoorOptions options;
      options.args = {"/S"};
      options.files = {{"tabrinel.ctl", DemoCtl() + "LOGFILE " + fifo + "\r\n"}};
      ASSERT_TRUE(DoorRunStart(run, options)) << label;
      EXPECT_TRUE(DoorRunWaitConsoleSeen(run, "Log file, " + fifo + ", cannot be opened (not a regular file)"))
          << label << "\n" << DoorRunConsoleText(run);
      ASSERT_TRUE(DoorRunWaitConsoleRow(run, 23, "Press SPACE to access the database.")) << label;
      DoorRunTypeConsole(run, " ");
      ASSERT_TRUE(DoorRunWaitConsoleRow(run, 16, kMenuPrompt)) << label << "\n" << DoorRunConsoleText(run);
      if (sigterm) {
        ASSERT_EQ(kill(run.pid, SIGTERM), 0);
        // The three-second limit is part of the check: a door held up by the FIFO would not exit
        // in time. SIGTERM gives code 1, the sysop's quit code 0.
        EXPECT_EQ(DoorRunWaitExit(run, 3000), 1) << label;
      } else {
        DoorRunTypeConsole(run, "Q");
        EXPECT_EQ(DoorRunWaitExit(run, 3000), 0) << label;
      }
      DoorRunStop(run);
      // A fresh run for the next round; TearDown then stops only the last one.
      run = DoorRun{};
    }
    // Kept open over both full rounds, because a FIFO loses its contents when its last descriptor
    // is closed.
    if (reader >= 0) close(reader);
  }
  std::filesystem::remove_all(pattern);
}

// The start line names how the session began and from which drop file; the end line names
// an end the door did not choose, with its error number.
TEST_F(SessionLogTest, StartAndEndLinesNameTheDropFileAndAnIoErrorsNumber) {
  struct Case {
    const char* label;
    std::vector<std::string> args;
    std::vector<std::pair<std::string, std::string>> files;
    std::vector<std::string> events;
  } const cases[] = {
      {"DORINFO, hang-up at the title screen",
       {"1"},
       {{"tabrinel.ctl", "BBSTYPE QUICK\r\nLOGFILE door.log\r\n"},
        {"DORINFO1.DEF", "BOARD\r\nSYS\r\nOP\r\nCOM1\r\n2400 BAUD,N,8,1\r\n0\r\njohn\r\nsmith\r\nCITY\r\n2\r\n100\r\n45\r\n"}},
       {"start remote, drop file DORINFO1.DEF, 45 minutes", "end: carrier loss"}},
      {"a malformed number in TABRINEL.CFG",
       {"/S"},
       {{"tabrinel.ctl", "LOGFILE door.log\r\n"}, {"TABRINEL.CFG", "1\r\nx\r\nmany\r\n"}},
       {"start local, sysop fast logon, 120 minutes", "end: I/O error 106, TABRINEL.CFG line 3: \"many\" is not a number"}},
  };
  // The 45 minutes of the first case are the last line of its DORINFO1.DEF. In the second, "many"
  // is the third line of TABRINEL.CFG, the line number the end event must name.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    DoorOptions options;
    options.caller = DoorOptions::Caller::Fd;
    options.args = c.args;
    options.files = c.files;
    ASSERT_TRUE(DoorRunStart(run, options));
    // The last expected event also decides how the session is ended: for a carrier loss the test
    // hangs up, otherwise the door must stop by itself with the I/O error's number, 106, as its
    // exit code.
    if (c.events.back() == "end: carrier loss") {
      ASSERT_TRUE(DoorRunWaitCallerRow(run, 23, "Press SPACE to access the database.", 10000)) << Caller();
      DoorRunHangUpCaller(run);
      EXPECT_EQ(DoorRunWaitExit(run), 0);
    } else {
      EXPECT_EQ(DoorRunWaitExit(run), 106);
    }
    const std::vector<std::string> lines = Lines(DoorRunReadFile(run, "door.log"));
    ASSERT_EQ(lines.size(), c.events.size()) << DoorRunReadFile(run, "door.log");
    for (size_t i = 0; i < lines.size(); ++i) {
      std::smatch m;
      ASSERT_TRUE(std::regex_match(lines[i], m, kLine)) << lines[i];
      EXPECT_EQ(m[4].str(), c.events[i]);
    }
    DoorRunStop(run);
    run = DoorRun{};
  }
}

// A log outside the door's directory, named by its absolute path; the sysop takes the last
// two minutes and the time limit ends the session.
TEST_F(SessionLogTest, AnAbsolutePathAndTheTimeLimitsEnd) {
  char pattern[] = "/tmp/tabrinel-log-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string logDir = pattern;
  DoorOptions options;
  options.caller = DoorOptions::Caller::Fd;
  options.args = {"1", "2400", "2"};
  options.files = {{"tabrinel.ctl", DemoCtl() + "BBSTYPE EDIT\r\nLOGFILE " + logDir + "/Board.Log\r\n"}};
  ASSERT_TRUE(DoorRunStart(run, options));
  ASSERT_TRUE(DoorRunWaitCallerRow(run, 23, "Press SPACE to access the database.", 10000)) << Caller();
  DoorRunTypeCaller(run, " ");
  Menu();
  DoorRunTypeCaller(run, "S");
  ASSERT_TRUE(CallerRow(1, "Enter text string to search for:")) << Caller();
  // The down arrow takes two minutes from a session that began with two, so the limit is reached
  // while the search prompt still waits. The search is never entered, and so no search line is
  // expected.
  DoorRunTypeConsole(run, "\x1b[B");
  EXPECT_EQ(DoorRunWaitExit(run), 0);
  // The door has exited, so no more waiting is needed for the text.
  EXPECT_TRUE(DoorRunWaitCaller(run, "(*** Time limit exceeded ***)", 0)) << Caller();

  std::ifstream in(logDir + "/Board.Log", std::ios::binary);
  const std::vector<std::string> lines = Lines(std::string(std::istreambuf_iterator<char>(in), {}));
  const std::vector<std::string> expected = {
      "start command line, COM1 at 2400 bps, 2 minutes",
      "sysop time -2 minutes, credit -2",
      "end: time limit",
  };
  ASSERT_EQ(lines.size(), expected.size());
  for (size_t i = 0; i < lines.size(); ++i) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(lines[i], m, kLine)) << lines[i];
    EXPECT_EQ(m[4].str(), expected[i]);
  }
  // After a failure the directory stays, so that the log can be looked at.
  if (!HasFailure()) std::filesystem::remove_all(logDir);
}

// Eight local sessions in one directory, each searching twenty times as fast as its keys
// come: every line arrives whole, none split or mixed with another node's.
TEST(SessionLogNodesTest, EightNodesAppendToOneLogWithoutABrokenLine) {
  char pattern[] = "/tmp/tabrinel-log-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string dir = pattern;
  {
    // Each stream is a temporary that closes at the end of its statement, so the settings are on
    // disk and the two empty database files exist before a door starts.
    std::ofstream(dir + "/tabrinel.ctl") << DemoCtl() << "LOGFILE shared.log\r\n";
    std::ofstream(dir + "/DATABASE.DTA");
    std::ofstream(dir + "/DATABASE.IDX");
  }
  constexpr int kNodes = 8, kSearches = 20;
  std::vector<DoorRun> runs(kNodes);
  // All eight doors are started before the first one is logged on, so they run side by side in one
  // directory.
  for (int n = 0; n < kNodes; ++n) {
    DoorOptions options;
    options.dir = dir;
    options.args = {std::to_string(n + 1), "/L"};
    ASSERT_TRUE(DoorRunStart(runs[n], options));
  }
  for (int n = 0; n < kNodes; ++n) {
    ASSERT_TRUE(DoorRunWaitConsole(runs[n], "Please enter your first name:")) << DoorRunConsoleText(runs[n]);
    DoorRunTypeConsole(runs[n], "Caller\r");
    ASSERT_TRUE(DoorRunWaitConsole(runs[n], "Please enter your last name:")) << DoorRunConsoleText(runs[n]);
    DoorRunTypeConsole(runs[n], "Number" + std::to_string(n + 1) + "\r");
    ASSERT_TRUE(DoorRunWaitConsoleRow(runs[n], 23, "Press SPACE to access the database.", 10000));
    DoorRunTypeConsole(runs[n], " ");  // the title screen drops what is typed after it
    ASSERT_TRUE(DoorRunWaitConsoleRow(runs[n], 16, kMenuPrompt)) << DoorRunConsoleText(runs[n]);
  }
  // The keys are sent only when every node has reached its menu, so that the searches of the eight
  // overlap.
  for (int n = 0; n < kNodes; ++n) {
    std::string burst;
    // The S picks the search command and is not part of the text, which therefore is logged as "a
    // text from node 3, one of many" for node 3.
    for (int i = 0; i < kSearches; ++i) burst += "Sa text from node " + std::to_string(n + 1) + ", one of many\r";
    DoorRunTypeConsole(runs[n], burst + "Q");
  }
  for (int n = 0; n < kNodes; ++n) ASSERT_EQ(DoorRunWaitExit(runs[n], 30000), 0) << "node " << n + 1;

  std::ifstream in(dir + "/shared.log", std::ios::binary);
  const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::map<int, int> searches, starts, ends;
  const std::vector<std::string> lines = Lines(log);
  // Each node writes its searches, one start and one end: 8 * (20 + 2) = 176 lines.
  EXPECT_EQ(lines.size(), static_cast<size_t>(kNodes * (kSearches + 2)));
  for (const std::string& line : lines) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, kLine)) << line;
    const int node = std::stoi(m[2].str());
    // The names were typed in mixed case and are logged in capitals.
    EXPECT_EQ(m[3].str(), "CALLER NUMBER" + std::to_string(node)) << line;
    const std::string event = m[4].str();
    // The node number stands in the line's head, in the name and in the searched text; a line put
    // together from two nodes would disagree with itself.
    if (event == "search \"a text from node " + std::to_string(node) + ", one of many\"") {
      ++searches[node];
    } else if (event == "start local, 120 minutes") {
      ++starts[node];
    } else if (event == "end: quit") {
      ++ends[node];
    } else {
      ADD_FAILURE() << "a line that is no node's own: " << line;
    }
  }
  // The total alone could hide one node's missing line behind another's extra one, so each node is
  // counted. A node without lines reads as 0 from the maps and fails here.
  for (int node = 1; node <= kNodes; ++node) {
    EXPECT_EQ(searches[node], kSearches) << "node " << node;
    EXPECT_EQ(starts[node], 1) << "node " << node;
    EXPECT_EQ(ends[node], 1) << "node " << node;
  }
  for (DoorRun& r : runs) DoorRunStop(r);
  if (!testing::Test::HasFailure()) std::filesystem::remove_all(dir);
}

}  // namespace
