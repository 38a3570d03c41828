// The node list as a sysop reads it.
#include <gtest/gtest.h>

#include <ctime>
#include <sstream>

#include "watch/watch.h"

namespace {

// A line end at the very end of the text adds no empty line, so the number of lines is the number
// of table rows, heading included.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(WatchNodes, OneAlignedLinePerNodeUnderTheHeading) {
  std::tm when{};
  when.tm_year = 126;
  when.tm_mon = 11;
  when.tm_mday = 22;
  when.tm_hour = 7;
  when.tm_min = 31;
  when.tm_sec = 5;
  // Lets mktime work out daylight saving itself. The time is built as local time, so the expected
  // 07:31:05 holds in whatever zone the test runs.
  when.tm_isdst = -1;
  int64_t since = static_cast<int64_t>(std::mktime(&when));
  std::vector<WatchNodeRow> rows = {
      {{1, 4242, 29, since, "JOHN SMITH", "menu"}, ""},
      {{12, 77, -2, since, "A VERY LONG NAME THAT GOES PAST THIRTY", "searching"}, ""},
      {{3, 9, 0, 0, "", ""}, "(busy)"},
  };
  std::vector<std::string> lines = Lines(WatchNodesTable(rows));
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "NODE  PID      CALLER                          LEFT  DOING      SINCE");
  EXPECT_EQ(lines[1], "   1  4242     JOHN SMITH                        29  menu       07:31:05");
  // The name is cut to its first 30 characters, which keeps the columns after it in place.
  EXPECT_EQ(lines[2], "  12  77       A VERY LONG NAME THAT GOES PAS    -2  searching  07:31:05");
  // A row with a note shows the note instead of the caller's details: 7 characters and 46 blanks
  // put it at offset 53, right under DOING.
  EXPECT_EQ(lines[3], "   3  9" + std::string(46, ' ') + "(busy)");
}

TEST(WatchNodes, NamesReachTheTerminalWithoutControlCharactersAndInUtf8) {
  EXPECT_EQ(WatchPrintableName("EVIL\x1b]0;PWN\x07"), "EVIL.]0;PWN.");
  // Byte 0x8E is Ä in code page 437 and takes two bytes in UTF-8, so padding by bytes would leave
  // the column one short.
  EXPECT_EQ(WatchPrintableName("J\x8ERG\x7F"), "JÄRG.");
  std::vector<WatchNodeRow> rows = {{{1, 5, 10, 0, "J\x8ERG", "menu"}, ""}};
  std::string table = WatchNodesTable(rows);
  // The name's column is as wide as its characters, not its bytes.
  EXPECT_NE(table.find("JÄRG" + std::string(26, ' ') + "  " + "  10"), std::string::npos) << table;
}

}  // namespace
