// The keys today's terminals send, on lines without telnet: DEL for Backspace, and Enter as
// CR LF or CR NUL, through the line editor and the form editor into DATABASE.DTA.
#include <gtest/gtest.h>

#include <string>

#include "harness/harness.h"
#include "harness/record_bytes.h"

namespace {

const char kMenuPrompt[] = "Press the letter (A, D, C, S, L, or Q) to select the option:";
const char kFooter[] = "Ctrl-(A)bort Ctrl-(S)ave Ctrl-(R)edraw Tab-Next Field Shift Tab-Previous";


class CallerKeysTest : public testing::TestWithParam<DoorOptions::Caller> {
 protected:
  void TearDown() override {
    if (HasFailure()) run.keepDir = true;
    DoorRunStop(run);
  }

  void StartAtMenu() {
    DoorOptions options;
    options.caller = GetParam();
    options.args = {"1", "2400", "30"};
    // One field whose value starts in column 6 of row 1.
    options.files = {{"tabrinel.ctl", "BBSTYPE EDIT\r\n"}, {"DATABASE.LAY", "Name:\r\n"}};
    ASSERT_TRUE(DoorRunStart(run, options));
    ASSERT_TRUE(DoorRunWaitCallerRow(run, 23, "Press SPACE to access the database.", 10000)) << Screen();
    DoorRunTypeCaller(run, " ");
    ASSERT_TRUE(DoorRunWaitCallerRow(run, 16, kMenuPrompt)) << Screen();
  }

  std::string Screen() { return DoorRunCallerText(run); }

  // One key of the form editor, taken once the position indicator on line 1 changes.
  void Key(const std::string& bytes) {
    const std::string before = DoorRunCallerRow(run, 1);
    DoorRunTypeCaller(run, bytes);
    ASSERT_TRUE(DoorRunWaitCallerRowChange(run, 1, before, 3000)) << "key not taken\n" << Screen();
  }

  DoorRun run;
};

TEST_P(CallerKeysTest, DelErasesAndCrLfOrCrNulIsOneEnter) {
  StartAtMenu();
  DoorRunTypeCaller(run, "A");
  ASSERT_TRUE(DoorRunWaitCallerRow(run, 6, "Enter the record title:")) << Screen();
  for (const char* key : {"A", "b", "\x7f", "c"}) DoorRunTypeCaller(run, key);
  DoorRunTypeCaller(run, "\r\n");
  ASSERT_TRUE(DoorRunWaitCallerRow(run, 24, kFooter)) << Screen();
  ASSERT_TRUE(DoorRunWaitCallerRow(run, 2, "Title:Ac")) << Screen();
  Key("x");
  Key("y");
  Key("\x7f");
  ASSERT_TRUE(DoorRunWaitCallerRow(run, 1, "  7,  1:  8   0")) << "DEL arrives as Backspace\n" << Screen();
  Key(std::string("\r\0", 2));
  Key("z");
  ASSERT_TRUE(DoorRunWaitCallerRow(run, 1, "  2,  2:122   0")) << Screen();
  DoorRunTypeCaller(run, "\x13");
  ASSERT_TRUE(DoorRunWaitCallerRow(run, 16, kMenuPrompt)) << Screen();

  const std::string dta = DoorRunReadFile(run, "DATABASE.DTA");
  ASSERT_EQ(dta.size(), kRecord);
  EXPECT_EQ(TitleOf(dta, 0), "Ac");
  EXPECT_EQ(GridRow(dta, 0, 1), "Name:x" + std::string(74, ' '));
  EXPECT_EQ(GridRow(dta, 0, 2), "z" + std::string(79, ' '));
  EXPECT_EQ(GridRow(dta, 0, 3), std::string(80, ' '));
}

std::string LineName(const testing::TestParamInfo<DoorOptions::Caller>& param) {
  return param.param == DoorOptions::Caller::Stdio ? "Stdio" : "Fd";
}

INSTANTIATE_TEST_SUITE_P(Lines, CallerKeysTest, testing::Values(DoorOptions::Caller::Stdio, DoorOptions::Caller::Fd),
                         LineName);

}  // namespace
