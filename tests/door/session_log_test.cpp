// The session log's line: what a text from outside becomes in it.
#include "door/session_log.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "door/session.h"
#include "door_fixture.h"

namespace {

TEST(SessionLogTest, TextsFromOutsideReachTheLogWithoutControlsAndInUtf8) {
  struct Case {
    const char* in;
    const char* out;
  } const cases[] = {
      {"plain text", "plain text"},
      {"\x1b[2J\x07\x7f", ".[2J.."},
      {"line\r\nend", "line..end"},
      {"Caf\x82 \x9b", "Caf\xc3\xa9 \xc2\xa2"},  // code page 437: e acute, cent sign (9Bh is no CSI here)
  };
  for (const Case& c : cases) EXPECT_EQ(SessionLogText(c.in), c.out) << c.in;
}

TEST(SessionLogTest, ALineCarriesDateTimeNodeAndTheCallersCleanedName) {
  doorSession = DoorSession{};
  doorSession.nodeNumber = 7;
  doorSession.userFirstName = "ANN\x1b";
  doorSession.userLastName = "LEE";
  const std::string line = SessionLogLine("end: quit");
  EXPECT_TRUE(std::regex_match(line, std::regex(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2} node 7 ANN\. LEE: end: quit)"))) << line;
}

class SessionLogDropTest : public DoorDirTest {
 protected:
  static void SetUpTestSuite() {
    setenv("TABRINEL_CONSOLE", "none", 1);
    ConsoleOpen();
  }
};

// A file-size limit stands in for a full disk: the file takes no line for a while, then
// takes them again. The session never waits; the sysop is told once; the end line counts.
TEST_F(SessionLogDropTest, LinesTheFileCannotTakeAreDroppedCountedAndWarnedOfOnce) {
  doorSession.logFilePath = "door.log";
  SessionLogBegin();
  struct rlimit limit;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &limit), 0);
  const struct rlimit open = limit;
  limit.rlim_cur = static_cast<rlim_t>(std::filesystem::file_size("door.log"));
  void (*xfsz)(int) = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
  SessionLogSearch("one");
  SessionLogSearch("two");
  SessionLogSearch("three");
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &open), 0);
  signal(SIGXFSZ, xfsz);
  SessionLogSearch("four");
  SessionLogEnd("quit");

  std::ifstream in("door.log");
  std::vector<std::string> events;
  for (std::string line; std::getline(in, line);) events.push_back(line.substr(line.find(": ") + 2));
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[1], "search \"four\"");
  EXPECT_EQ(events[2], "end: quit; 3 lines not logged");
  std::string screen;
  for (const std::string& row : ScreenRows()) screen += row + "\n";
  size_t warnings = 0;
  for (size_t at = screen.find("Log file, door.log, could not take a line"); at != std::string::npos;
       at = screen.find("Log file, door.log, could not take a line", at + 1))
    ++warnings;
  EXPECT_EQ(warnings, 1u) << screen;
}

}  // namespace
