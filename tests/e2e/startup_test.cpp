// Start-up seen from the sysop's chair: the option list, the faults of the configuration files
// and the layout, who the session is for by command line, the com port screen of a
// command-line session, and the warning about a FOSSIL that does not answer.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "harness/harness.h"
#include "local_session.h"

namespace {

using Clock = std::chrono::steady_clock;
using StartUpE2e = LocalSessionTest;

const char kFossilWarning[] = "Fossil was not initialized properly! You should change to INTERNAL";

TEST_F(StartUpE2e, OptionListIsShownAndEndsWithZero) {
  DoorOptions options;
  options.args = {"/?"};
  Start(options);
  ASSERT_TRUE(DoorRunWaitConsole(run, "/S - Sysop Fast-Logon")) << DoorRunConsoleText(run);
  EXPECT_EQ(DoorRunWaitExit(run), 0);
  std::string text = DoorRunConsoleText(run);
  EXPECT_NE(text.find("   Lintelon -=- Command Line options\n"
                      "\n"
                      "            /L - Local mode\n"
                      "            /M - Maintenance (optional)\n"
                      "            /S - Sysop Fast-Logon\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find(kTitlePrompt), std::string::npos);
}

// Start-up problems with tabrinel.ctl go to the console framed by bells, stand for two
// seconds and end with 0. The configuration is read before the option list, so "/?" meets
// them too; reading stops at the first invalid line.
TEST_F(StartUpE2e, DoorConfigurationFaultsRingPauseAndEndWithZero) {
  struct Case {
    const char* what;
    const char* parameter;
    const char* control;  // nullptr: no tabrinel.ctl at all
    std::string message;
    int bells;
  };
  const Case cases[] = {
      {"missing", "/S", nullptr, "Configuration file, tabrinel.ctl, is missing!", 6},
      {"missing, option list asked", "/?", nullptr, "Configuration file, tabrinel.ctl, is missing!", 6},
      {"STATUS without a word", "/S", "COMPORT 2\r\nSTATUS\r\n", "Invalid Parameter, STATUS", 10},
      {"unknown BBS, own case and spacing", "/S", "bbstype Fido  x\r\nSTATUS maybe\r\n",
       "Invalid Parameter, bbstype Fido  x", 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DoorOptions options = Without("tabrinel.ctl");
    options.args = {c.parameter};
    if (c.control) options.files.emplace_back("tabrinel.ctl", c.control);
    Start(options);
    ASSERT_TRUE(DoorRunWaitConsoleSeen(run, c.message)) << DoorRunConsoleText(run);
    auto seen = Clock::now();
    EXPECT_EQ(DoorRunWaitExit(run), 0);
    EXPECT_GE(Clock::now() - seen, std::chrono::milliseconds(1700));  // the two-second pause
    EXPECT_EQ(DoorRunConsoleBells(run), c.bells);
    for (const std::string& screen : DoorRunConsoleHistory(run)) {
      EXPECT_EQ(screen.find("Command Line options"), std::string::npos) << screen;
      EXPECT_EQ(screen.find("STATUS maybe"), std::string::npos) << screen;
      EXPECT_EQ(screen.find(kTitlePrompt), std::string::npos) << screen;
    }
    DoorRunStop(run);
  }
}

TEST_F(StartUpE2e, ProgramConfigurationFaultsEndWithTheirErrorNumber) {
  struct Case {
    const char* what;
    DoorOptions options;
    int exitCode;
  };
  auto malformed = [](size_t line) {
    std::vector<std::string> config = DemoConfigLines();
    config[line - 1] = "abc";
    std::string text;
    for (const std::string& l : config) text += l + "\r\n";
    DoorOptions options;
    options.args = {"/S"};
    options.files = {{"TABRINEL.CFG", text}};
    return options;
  };
  const Case cases[] = {
      {"missing TABRINEL.CFG", Without("TABRINEL.CFG"), 2},
      {"line 3 not a number", malformed(3), 106},
      {"line 4 not a number", malformed(4), 106},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Start(c.options);
    EXPECT_EQ(DoorRunWaitExit(run), c.exitCode) << DoorRunConsoleText(run);
    std::string text = DoorRunConsoleText(run);
    EXPECT_NE(text.find("error " + std::to_string(c.exitCode)), std::string::npos) << "no error report:\n" << text;
    EXPECT_EQ(text.find(kTitlePrompt), std::string::npos) << text;
    EXPECT_TRUE(DoorRunConsoleCanonical(run));
    DoorRunStop(run);
  }
}

TEST_F(StartUpE2e, LayoutErrorsShowTheirMessageOnLine20AndEndWithZero) {
  struct Case {
    const char* what;
    DoorOptions options;
    std::string message;
  };
  DoorOptions noColon;
  noColon.args = {"/S"};
  noColon.files = {{"DATABASE.LAY", "Item for swap or sale\r\nManufacturer\r\n"}};
  const Case cases[] = {
      {"no layout", Without("DATABASE.LAY"), "Error 100:  Layout file does not exist."},
      {"no colon", noColon, "Error 101:  No colons in the layout file."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Start(c.options);
    ReachTitle();
    std::string layoutBefore = DoorRunReadFile(run, "DATABASE.LAY");
    DoorRunTypeConsole(run, " ");
    ASSERT_TRUE(DoorRunWaitConsoleRow(run, 20, c.message)) << DoorRunConsoleText(run);
    auto seen = Clock::now();
    EXPECT_EQ(At(DoorRunConsoleRow(run, 20), CentredColumn(c.message.size()), c.message.size()), c.message);
    EXPECT_EQ(DoorRunWaitExit(run), 0);
    EXPECT_GE(Clock::now() - seen, std::chrono::milliseconds(1200));  // shown for 1.5 s first
    EXPECT_EQ(DoorRunConsoleText(run).find(kMenuPrompt), std::string::npos);
    // The empty data files are made before the layout is looked at; nothing else changes.
    EXPECT_TRUE(DoorRunFileExists(run, "DATABASE.DTA"));
    EXPECT_TRUE(DoorRunFileExists(run, "DATABASE.IDX"));
    EXPECT_EQ(DoorRunReadFile(run, "DATABASE.DTA"), "");
    EXPECT_EQ(DoorRunReadFile(run, "DATABASE.IDX"), "");
    EXPECT_EQ(DoorRunReadFile(run, "DATABASE.LAY"), layoutBefore);
    EXPECT_TRUE(DoorRunConsoleCanonical(run));
    DoorRunStop(run);
  }
}

// Who the session is for, by command line: the name goes to the status line's first column
// and the node number into its title.
TEST_F(StartUpE2e, CommandLineChoosesTheLocalCallerAndNode) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> typedNames;  // answers to the two name prompts, none if no prompt
    std::string name;
    int node;
  };
  const Case cases[] = {
      {{"/S"}, {}, "ORLAN VESKE", 1},
      {{"/s"}, {}, "ORLAN VESKE", 1},
      {{"2", "/L"}, {"john", "smith"}, "JOHN SMITH", 2},
      {{"3", "/S"}, {"Ann", "Lee"}, "ANN LEE", 3},  // the fast logon wants /S first
      {{"/l"}, {"mAry-jo", "o'neil"}, "MARY-JO O'NEIL", 1},
      {{"x7", "/L"}, {"a", "b"}, "A B", 1},  // not a number: the node stays 1
      {{"/M"}, {}, "SYSTEM MAINT", 1},
      {{"/HELP"}, {}, "SYSTEM MAINT", 1},
      {{"/M", "/L"}, {"john", "smith"}, "SYSTEM MAINT", 1},
  };
  for (const Case& c : cases) {
    std::string label;
    for (const std::string& a : c.args) label += a + " ";
    SCOPED_TRACE(label);
    DoorOptions options;
    options.args = c.args;
    Start(options);
    if (!c.typedNames.empty()) {
      ASSERT_TRUE(DoorRunWaitConsole(run, "Please enter your first name:")) << DoorRunConsoleText(run);
      EXPECT_TRUE(DoorRunWaitConsole(run, "Local mode operation enabled.", 0)) << DoorRunConsoleText(run);
      DoorRunTypeConsole(run, c.typedNames[0] + "\r");
      ASSERT_TRUE(DoorRunWaitConsole(run, "Please enter your last name:")) << DoorRunConsoleText(run);
      DoorRunTypeConsole(run, c.typedNames[1] + "\r");
    }
    ReachTitle();
    const std::string titleText = DemoConfigLines()[4] + " - Node " + std::to_string(c.node);
    ASSERT_TRUE(DoorRunWaitConsoleRow(run, 25, titleText)) << DoorRunConsoleText(run);
    std::string row = DoorRunConsoleRow(run, 25);
    EXPECT_EQ(At(row, 1, c.name.size() + 1), c.name + " ") << row;
    EXPECT_FALSE(DoorRunWaitConsoleSeen(run, "Com port information", 0));
    DoorRunStop(run);
  }
}

// Port, speed and minutes come from the command line; a port that is not a number makes the
// session local, and the minutes are bounded by MAXTIME (60 in the demo configuration). The
// local session is started from a sysop's shell: on a board's own pty it would be the caller's.
TEST_F(StartUpE2e, CommandLineSessionShowsItsFactsOnTheComPortScreen) {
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
TEST_F(StartUpE2e, FossilWarningOnlyWhenTheFossilDoesNotAnswer) {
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
