// Starting the door the way today's Linux BBSes do, and what their drop files may carry.
#include <gtest/gtest.h>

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
  DoorOptions first;
  first.args = {"1"};
  first.caller = DoorOptions::Caller::Fd;
  first.files = {{"tabrinel.ctl", DemoFile("tabrinel.ctl") + "BBSTYPE QUICK\r\n"},
                 {"DORINFO1.DEF", Dorinfo("EVIL\x1b]0;PWN\x07", "smith")}};
  ASSERT_TRUE(DoorRunStart(run, first));
  CallerToMenu();
  CallerAdds("Mine");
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

}  // namespace
