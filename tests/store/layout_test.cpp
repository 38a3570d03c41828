/*
 * Writes small DATABASE.LAY files, loads each with LoadLayout and reads the global layoutTemplate
 * back cell by cell. The table of cases pairs a file's raw bytes with the rows they must give,
 * which pins down line ends, overlong lines and control characters. The template is shared state,
 * so each test loads its own file before it looks.
 */
#include "store/layout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "store_fixture.h"

namespace {

std::string Row(int row) {
  std::string text;
  for (int column = 1; column <= kFormColumns; ++column) text += static_cast<char>(GridCell(layoutTemplate.form, column, row));
  return text;
}

// The text may not exceed kFormColumns: the subtraction is unsigned and would wrap round to a huge
// count.
std::string Padded(const std::string& text) { return text + std::string(kFormColumns - text.size(), ' '); }

struct LayoutCase {
  const char* name;
  std::string file;
  std::vector<std::string> rows;  // the first rows as loaded, unpadded; every later row blank
};

// StoreDirTest is already a gtest fixture, so only the parameter interface is added; TestWithParam
// would bring in a second Test base.
class LayoutLoadTest : public StoreDirTest, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(LayoutLoadTest, RowsAsTheCharacterReaderFillsThem) {
  const LayoutCase& c = GetParam();
  WriteBytes("DATABASE.LAY", c.file);
  // Stale values go in first, so the empty fields and the zero checked at the end prove that
  // loading resets them.
  layoutTemplate.title = "left over";
  layoutTemplate.submitter = "left over";
  layoutTemplate.date = "left over";
  layoutTemplate.recordNumber = 7;
  LoadLayout();
  for (int row = 1; row <= kFormRows; ++row) {
    const std::string expected = row <= static_cast<int>(c.rows.size()) ? c.rows[row - 1] : "";
    EXPECT_EQ(Row(row), Padded(expected)) << "row " << row;
  }
  EXPECT_EQ(layoutTemplate.title, "");
  EXPECT_EQ(layoutTemplate.submitter, "");
  EXPECT_EQ(layoutTemplate.date, "");
  EXPECT_EQ(layoutTemplate.recordNumber, 0);
}

// The digits repeat every ten columns, so a character lost or shifted shows in the comparison.
std::string Line80() {
  std::string line;
  for (int i = 0; i < 80; ++i) line += static_cast<char>('0' + i % 10);
  return line;
}

// The lines are numbered, so one past the 19th would be recognised if it reached the form.
std::string NineteenLinesPlus(int extra) {
  std::string file;
  for (int i = 1; i <= 19 + extra; ++i) file += "Line " + std::to_string(i) + ":\r\n";
  return file;
}

std::vector<std::string> NineteenRows() {
  std::vector<std::string> rows;
  for (int i = 1; i <= 19; ++i) rows.push_back("Line " + std::to_string(i) + ":");
  return rows;
}

// A row ends at CR, LF, NUL or its 80th cell. After CR or LF one more character is swallowed,
// normally the LF of a pair: "AB:\nCD" gives "AB:" and "D". After NUL or a full row nothing is
// swallowed, so the CR behind 80 characters ends an empty row of its own. The NUL case passes its
// length, 8, because the literal would otherwise stop at the NUL.
INSTANTIATE_TEST_SUITE_P(
    Layouts, LayoutLoadTest,
    ::testing::Values(
        LayoutCase{"CrLf", "Name:\r\nAge:  x\r\n", {"Name:", "Age:  x"}},
        LayoutCase{"NineteenLinesOfCrLfAndMoreNeverRead", NineteenLinesPlus(3), NineteenRows()},
        LayoutCase{"LfAloneLosesTheNextLinesFirstCharacter", "AB:\nCD\nEF\n", {"AB:", "D", "F"}},
        LayoutCase{"LoneCrLikewise", "AB:\rCD", {"AB:", "D"}},
        LayoutCase{"EightyCharacterLineIsFollowedByAnEmptyRow", Line80() + "\r\nX:\r\n", {Line80(), "", "X:"}},
        LayoutCase{"LongerLineContinuesInTheNextRow", Line80() + "abcde\r\nX:\r\n", {Line80(), "abcde", "X:"}},
        LayoutCase{"CtrlZEndsTheLayout", "A:\r\nB\x1A" "C\r\nD\r\n", {"A:", "B"}},
        LayoutCase{"NulEndsTheRowAndTheLineGoesOn", std::string("AB\0CD:\r\n", 8), {"AB", "CD:"}},
        LayoutCase{"TabsAndControlsStoredAsTheyAre", "A\tB\x01\x1B[:\r\n", {"A\tB\x01\x1B[:"}},
        LayoutCase{"LastLineWithoutLineEnd", "A:\r\nB", {"A:", "B"}},
        LayoutCase{"EmptyFile", "", {}}),
    [](const ::testing::TestParamInfo<LayoutCase>& param) { return std::string(param.param.name); });

TEST_F(StoreDirTest, LayoutFileFoundWithoutRegardToCase) {
  WriteBytes("database.lay", "Lower:\r\n");
  LoadLayout();
  EXPECT_EQ(Row(1), Padded("Lower:"));
}

TEST_F(StoreDirTest, LayoutHasColonLooksAtEveryCell) {
  WriteBytes("DATABASE.LAY", "no fields here\r\n");
  LoadLayout();
  EXPECT_FALSE(LayoutHasColon());
  // Eighteen empty lines and 79 blanks put the only colon in the very last cell, column 80 of row
  // 19, where a scan that stops short would miss it.
  std::string file;
  for (int i = 1; i < 19; ++i) file += "\r\n";
  WriteBytes("DATABASE.LAY", file + std::string(79, ' ') + ":");
  LoadLayout();
  EXPECT_EQ(GridCell(layoutTemplate.form, 80, 19), ':');
  EXPECT_TRUE(LayoutHasColon());
}

}  // namespace
