// The form editor and the list as callers and the sysop meet them: Tab past a field in
// column 80, Enter without a page pause inside the form, the sysop's fast typing, and the
// list's notice for a missing index standing long enough to be read.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>

#include "harness/harness.h"
#include "harness/record_bytes.h"

namespace {

const char kMenuPrompt[] = "Press the letter (A, D, C, S, L, or Q) to select the option:";
const char kFooter[] = "Ctrl-(A)bort Ctrl-(S)ave Ctrl-(R)edraw Tab-Next Field Shift Tab-Previous";

std::string Pad(const std::string& text, size_t width) { return text + std::string(width - text.size(), ' '); }

std::string DemoCtl() {
  std::ifstream in(std::string(TABRINEL_SOURCE_DIR) + "/demo/tabrinel.ctl", std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class EditorListTest : public testing::Test {
 protected:
  void TearDown() override {
    if (HasFailure()) run.keepDir = true;
    DoorRunStop(run);
  }

  void StartLocal(const std::vector<std::pair<std::string, std::string>>& files = {}) {
    DoorOptions options;
    options.args = {"/S"};
    options.files = files;
    ASSERT_TRUE(DoorRunStart(run, options));
    ASSERT_TRUE(DoorRunWaitConsoleRow(run, 23, "Press SPACE to access the database.")) << Screen();
    DoorRunTypeConsole(run, " ");
    ASSERT_TRUE(DoorRunWaitConsoleRow(run, 16, kMenuPrompt)) << Screen();
  }

  std::string Screen() { return DoorRunConsoleText(run); }
  std::string Row(int row) { return DoorRunConsoleRow(run, row); }

  // One console key, taken when the editor's position indicator on line 1 changes.
  void Key(const std::string& key) {
    const std::string before = Row(1);
    DoorRunTypeConsole(run, key);
    ASSERT_TRUE(DoorRunWaitConsoleRowChange(run, 1, before, 3000)) << "key not taken\n" << Screen();
  }
  std::string Position() { return Row(1).substr(59, 8); }  // "column,row" of the indicator

  void OpenAdd() {
    DoorRunTypeConsole(run, "A");
    ASSERT_TRUE(DoorRunWaitConsoleRow(run, 6, "Enter the record title:")) << Screen();
    DoorRunTypeConsole(run, "T\r");
    ASSERT_TRUE(DoorRunWaitConsoleRow(run, 24, kFooter)) << Screen();
  }

  DoorRun run;
};

TEST_F(EditorListTest, TabLeavesAFieldWhoseColonIsInColumnEighty) {
  // The 80-character row needs no line end: the next character starts row 3.
  StartLocal({{"DATABASE.LAY", "One:\r\n" + std::string(79, ' ') + ":Two:\r\n"}});
  OpenAdd();
  Key("\t");
  ASSERT_EQ(Position(), " 80,  2:");
  Key("\t");
  EXPECT_EQ(Position(), "  5,  3:") << "on to the next field";
  Key("\t");
  EXPECT_EQ(Position(), "  5,  1:") << "and round to the first";
}

// The sysop types faster than the editor echoes: every key arrives, in order.
TEST_F(EditorListTest, ABurstOfTheSysopsKeysReachesTheFormWhole) {
  StartLocal({{"DATABASE.LAY", "Name:\r\n"}});
  OpenAdd();
  DoorRunTypeConsole(run, std::string("abcdef") + "\x1b[D" + "\x1b[D" + "X");
  ASSERT_TRUE(DoorRunWaitConsoleRow(run, 4, Pad("Name:abcdXf", 80))) << Screen();
  DoorRunTypeConsole(run, "\x13");
  ASSERT_TRUE(DoorRunWaitConsoleRow(run, 16, kMenuPrompt)) << Screen();
  EXPECT_EQ(GridRow(DoorRunReadFile(run, "DATABASE.DTA"), 0, 1), Pad("Name:abcdXf", 80));
}

// Enter inside the form writes a line end; the page pause must not count those lines.
TEST_F(EditorListTest, EnterInsideTheFormBringsNoPagePause) {
  DoorOptions options;
  options.caller = DoorOptions::Caller::Fd;
  options.args = {"1", "2400", "30"};
  options.files = {{"tabrinel.ctl", DemoCtl() + "BBSTYPE EDIT\r\n"}, {"DATABASE.LAY", "Name:\r\n"}};
  ASSERT_TRUE(DoorRunStart(run, options));
  ASSERT_TRUE(DoorRunWaitCallerRow(run, 23, "Press SPACE to access the database.", 10000)) << DoorRunCallerText(run);
  DoorRunTypeCaller(run, " ");
  ASSERT_TRUE(DoorRunWaitCallerRow(run, 16, kMenuPrompt)) << DoorRunCallerText(run);
  DoorRunTypeCaller(run, "A");
  ASSERT_TRUE(DoorRunWaitCallerRow(run, 6, "Enter the record title:")) << DoorRunCallerText(run);
  DoorRunTypeCaller(run, "T\r");
  ASSERT_TRUE(DoorRunWaitCallerRow(run, 24, kFooter)) << DoorRunCallerText(run);
  DoorRunClearCallerBytes(run);
  DoorRunTypeCaller(run, std::string(30, '\r') + "Z\x13");
  ASSERT_TRUE(DoorRunWaitCallerRow(run, 16, kMenuPrompt)) << DoorRunCallerText(run);
  EXPECT_EQ(DoorRunCallerBytes(run).find("<More>"), std::string::npos);
  const std::string dta = DoorRunReadFile(run, "DATABASE.DTA");
  ASSERT_EQ(dta.size(), kRecord);
  EXPECT_EQ(GridRow(dta, 0, 19), Pad("Z", 80)) << "the key after the Enters is typed, not eaten";

}

TEST_F(EditorListTest, NoRecordsNoticeStandsBeforeTheMenuReturns) {
  StartLocal({{"tabrinel.ctl", DemoCtl() + "LOGFILE door.log\r\n"}});
  std::remove((run.dir + "/DATABASE.IDX").c_str());
  DoorRunTypeConsole(run, "L");
  ASSERT_TRUE(DoorRunWaitConsoleRow(run, 1, "No records in the database.")) << Screen();
  const auto shown = std::chrono::steady_clock::now();
  // The menu prompt is still on its row underneath: wait for the repaint, which clears row 1.
  ASSERT_TRUE(DoorRunWaitConsoleRowWithout(run, 1, "No records")) << Screen();
  const auto held = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - shown);
  EXPECT_GE(held.count(), 1200) << "the notice must stand about 1.5 s";
  EXPECT_TRUE(DoorRunWaitConsoleRow(run, 16, kMenuPrompt)) << Screen();
  const std::string log = DoorRunReadFile(run, "door.log");
  EXPECT_NE(log.find(": notice: No records in the database.\n"), std::string::npos) << log;
}

}  // namespace
