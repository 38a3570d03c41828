// Start-up paths of the door seen from the sysop's chair that the spine tests leave out: the
// command-line session's facts on the com port screen, and the warning about a FOSSIL that
// does not answer.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "harness/harness.h"

namespace {

namespace fs = std::filesystem;

const char kTitlePrompt[] = "Press SPACE to access the database.";
const char kFossilWarning[] = "Fossil was not initialized properly! You should change to INTERNAL";

std::string DemoFile(const std::string& name) {
  std::ifstream in(fs::path(TABRINEL_SOURCE_DIR) / "demo" / name, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class SpineReviewTest : public testing::Test {
 protected:
  void TearDown() override { DoorRunStop(run); }

  // The whole console history as one text, each screen's rows on their own lines.
  std::string EverythingShown() {
    std::string all;
    for (const std::string& screen : DoorRunConsoleHistory(run)) all += "\n" + screen + "\n";
    return all;
  }

  DoorRun run;
};

// Port, speed and minutes come from the command line; a port that is not a number makes the
// session local, and the minutes are bounded by MAXTIME (60 in the demo configuration). The
// local session is started from a sysop's shell: on a board's own pty it would be the caller's.
TEST_F(SpineReviewTest, CommandLineSessionShowsItsFactsOnTheComPortScreen) {
  struct Case {
    std::vector<std::string> args;
    bool caller;
    std::vector<std::string> lines;
  } cases[] = {
      {{"1", "2400", "30"},
       true,
       {"    Baud rate: 2400", "        Local: FALSE", "     Graphics: 3", "    Time left: 30", "     Com Port: 1",
        "         User:", " Access level: 255", "      IO Type: FOSSIL"}},
      {{"x", "9600", "500"},
       false,
       {"    Baud rate: 9600", "        Local: TRUE", "    Time left: 60", "     Com Port: 0", " Access level: 255"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    DoorOptions options;
    options.args = c.args;
    if (c.caller) options.caller = DoorOptions::Caller::Fd;
    options.shellJob = !c.caller;
    options.files = {{"tabrinel.ctl", DemoFile("tabrinel.ctl") + "BBSTYPE EDIT\r\n"}};
    ASSERT_TRUE(DoorRunStart(run, options));
    ASSERT_TRUE(DoorRunWaitConsoleRow(run, 23, kTitlePrompt, 10000)) << DoorRunConsoleText(run);
    std::string shown = EverythingShown();
    EXPECT_NE(shown.find("\nCom port information\n"), std::string::npos) << shown;
    for (const std::string& line : c.lines) EXPECT_NE(shown.find("\n" + line + "\n"), std::string::npos) << line;
    EXPECT_EQ(shown.find(kFossilWarning), std::string::npos);
    DoorRunStop(run);
    run = DoorRun{};
  }
}

// A FOSSIL that cannot start is warned about on a remote start and the door goes on (here to
// the carrier check, since no caller is there); with INTERNAL there is no warning.
TEST_F(SpineReviewTest, FossilWarningOnlyWhenTheFossilDoesNotAnswer) {
  for (bool internal : {false, true}) {
    SCOPED_TRACE(internal ? "INTERNAL" : "FOSSIL");
    DoorOptions options;
    options.args = {"2", "2400", "30"};
    options.env = {{"TABRINEL_COM2", "/nonexistent/line"}};
    options.files = {{"tabrinel.ctl", DemoFile("tabrinel.ctl") + "BBSTYPE EDIT\r\n" + (internal ? "INTERNAL\r\n" : "")}};
    ASSERT_TRUE(DoorRunStart(run, options));
    EXPECT_EQ(DoorRunWaitExit(run), 0);
    std::string shown = EverythingShown();
    EXPECT_NE(shown.find("Carrier Dropped, returning to BBS."), std::string::npos) << shown;
    if (internal) {
      EXPECT_EQ(shown.find(kFossilWarning), std::string::npos) << shown;
    } else {
      EXPECT_NE(shown.find(std::string("\n") + kFossilWarning + "\ncommunications routines.\n"), std::string::npos)
          << shown;
    }
    DoorRunStop(run);
    run = DoorRun{};
  }
}

}  // namespace
