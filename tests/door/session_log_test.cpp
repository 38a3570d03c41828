// The session log's line: what a text from outside becomes in it.
#include "door/session_log.h"

#include <gtest/gtest.h>

#include <regex>

#include "door/session.h"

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

}  // namespace
