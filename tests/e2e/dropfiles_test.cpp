// One remote start per BBS type, seen from the sysop's chair: the drop file is read and
// the com port information screen shows the caller's facts; and each drop file missing.
// Names show as the reader left them: start-up upper-cases them only after this screen.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness/harness.h"

namespace {

std::string Crlf(std::initializer_list<const char*> lines) {
  std::string text;
  for (const char* line : lines) text += std::string(line) + "\r\n";
  return text;
}

// Starts from 128 spaces and overwrites bytes in place at 0-based offsets, so the record keeps its
// length as long as offset plus field size stays within 128. A field running past the end would
// lengthen the record, and an offset beyond 128 throws. Where fields overlap, the later one wins.
std::string PcbRecord(std::initializer_list<std::pair<size_t, std::string>> fields) {
  std::string record(128, ' ');
  for (const auto& [offset, bytes] : fields) record.replace(offset, bytes.size(), bytes);
  return record;
}

// The args, files and BBSTYPE value go into one start of the door. Each entry of screen is
// compared with a whole row, so its leading spaces are part of the expectation.
struct BbsCase {
  const char* label;
  const char* bbsType;
  std::vector<std::string> args;
  std::vector<std::pair<std::string, std::string>> files;
  std::vector<std::string> screen;  // rows the com port information screen must show
};

std::vector<BbsCase> Cases() {
  std::string callinfo;
  for (int line = 1; line <= 31; ++line) {
    const char* text = line == 1    ? "mary ann smith"
                       : line == 4  ? "30"
                       : line == 5  ? "50"
                       : line == 6  ? "COLOR"
                       : line == 28 ? "REMOTE"
                       : line == 29 ? "COM1"
                       : line == 31 ? "9600"
                                    : "";
    callinfo += std::string(text) + "\r\n";
  }
  return {
      {"QUICK", "QUICK", {"1"},
       {{"DORINFO1.DEF", Crlf({"BOARD", "SYS", "OP", "COM1", "2400 BAUD,N,8,1", "0", "john", "smith", "CITY",
                               "2", "100", "45"})}},
       {"    Baud rate: 2400", "        Local: FALSE", "     Graphics: 3", "    Time left: 45",
        "     Com Port: 1", "         User: JOHN SMITH", " Access level: 100"}},
      {"PCB12", "PCB12", {},
       {{"PCBOARD.SYS", PcbRecord({{10, "9"}, {14, "JOHN VAN DYKE"}, {57, "1"},
                                   {72, std::string("\0\0\x16\x8A", 4)},    // 600 seconds
                                   {76, std::string("\0\0\x61\x8B", 4)},    // 1800
                                   {80, std::string("\0\0\x16\x8A", 4)}})}},  // 600
       {"    Baud rate: 9600", "        Local: FALSE", "     Graphics: 3", "    Time left: 30",
        "     Com Port: 1", "         User: JOHN VANDYKE", " Access level: 0"}},
      {"PCB14", "PCB14", {},
       {{"pcboard.sys", PcbRecord({{11, "Y"}, {18, "2400 "}, {25, "john"}, {84, "JOHN SMITH"},
                                   {109, std::string("\xE8\x03", 2)}, {125, "1"}})}},  // 1000 minutes
       {"      Baud:2400 - 2400 Err:0", "    Baud rate: 2400", "        Local: FALSE", "     Graphics: 3",
        "    Time left: 999", "     Com Port: 1", "         User: JOHN SMITH", " Access level: 50"}},
      {"WWIV", "WWIV", {},
       {{"chain.txt", "1\nJohn Van Dyke\n\n\n\n\n\n\n\n\n80\n\n\n1\n1\n5400.000\n\n\n\n19200\n1\nThe Board\nSy Sop\n"}},
       {"    Baud rate: 19200", "        Local: FALSE", "     Graphics: 3", "    Time left: 90",
        "     Com Port: 1", "         User: John Van Dyke", " Access level: 80"}},
      {"PHOENIX", "PHOENIX", {},
       {{"INFO.BBS", Crlf({"Mary Ann Smith", "14400", "1", "20", "FALSE", "", "60", "true", ""})}},
       {"    Baud rate: 14400", "        Local: FALSE", "     Graphics: 1", "    Time left: 60",
        "     Com Port: 1", "         User: Mary Ann Smith", " Access level: 20"}},
      {"WILDCAT", "WILDCAT", {},
       {{"CALLINFO.BBS", callinfo}},
       {"    Baud rate: 9600", "        Local: FALSE", "     Graphics: 3", "    Time left: 50",
        "     Com Port: 1", "         User: mary ann smith", " Access level: 30"}},
  };
}

class DropFileEndToEnd : public testing::Test {
 protected:
  // Runs after a failed ASSERT too, which leaves the test body before the stop at the end of its
  // loop.
  void TearDown() override { DoorRunStop(run); }
  DoorRun run;
};

// All types share one test, so a failed ASSERT ends the loop and the remaining types are not
// tried; a failed EXPECT lets them go on. The trace label tells which type a failure belongs to.
TEST_F(DropFileEndToEnd, EachBbsTypeShowsTheCallersFactsOnTheComPortScreen) {
  for (const BbsCase& c : Cases()) {
    SCOPED_TRACE(c.label);
    DoorOptions options;
    options.args = c.args;
    options.caller = DoorOptions::Caller::Fd;
    options.files = c.files;
    // Added after the case's own files. Its INTERNAL line is what the wait below looks for in the
    // IO Type row.
    options.files.emplace_back("tabrinel.ctl", std::string("BBSTYPE ") + c.bbsType + "\r\nINTERNAL\r\n");
    ASSERT_TRUE(DoorRunStart(run, options));
    // The screen is written whole and then stands for a second: one snapshot holds it all.
    ASSERT_TRUE(DoorRunWaitConsole(run, "      IO Type: INTERNAL")) << DoorRunConsoleText(run);
    // The added line ends let the first and last rows match like the others. Searching for a row
    // between two line ends compares it whole: "    Time left: 9" would not pass for "    Time
    // left: 90".
    const std::string screen = "\n" + DoorRunConsoleText(run) + "\n";
    EXPECT_NE(screen.find("\nCom port information\n"), std::string::npos) << screen;
    for (const std::string& line : c.screen) {
      EXPECT_NE(screen.find("\n" + line + "\n"), std::string::npos) << line << "\n" << screen;
    }
    // The door is stopped before its DoorRun is replaced, so the next type starts with nothing
    // left from this one. TearDown then meets a fresh DoorRun after the last round.
    DoorRunStop(run);
    run = DoorRun{};
  }
}

// Only the control file is supplied, so the reader finds no drop file. The wording and the number
// of bells differ by type, from none for PCB14 to six for PCB12, while the exit code is 0 for all
// of them. RBBS also shows that the argument 4 becomes part of the file name, DORINFO4.DEF.
TEST_F(DropFileEndToEnd, MissingDropFilesEndWithTheirMessageAndCodeZero) {
  struct Case {
    const char* bbsType;
    std::vector<std::string> args;
    const char* message;
    int bells;
  } const cases[] = {
      {"RBBS", {"4"}, "Can't open DORINFO4.DEF", 4},
      {"PCB12", {}, "Can't read system file PCBOARD.SYS", 6},
      {"PCB14", {}, "...Unable to open PCBoard.Sys file...", 0},
      {"WWIV", {}, "Error in opening \"Chain.txt\"", 2},
      {"PHOENIX", {}, "Error in opening \"info.bbs\"", 2},
      {"WILDCAT", {}, "Error in opening \"Callinfo.bbs\"", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bbsType);
    DoorOptions options;
    // The sysop's terminal is named: on a pty of its own the door would take it for a board's
    // caller and keep every start-up message off it.
    options.console = DoorOptions::Console::ConsolePath;
    options.args = c.args;
    options.files = {{"tabrinel.ctl", std::string("BBSTYPE ") + c.bbsType + "\r\n"}};
    ASSERT_TRUE(DoorRunStart(run, options));
    EXPECT_TRUE(DoorRunWaitConsole(run, c.message)) << DoorRunConsoleText(run);
    // Waiting for the exit first means that the bell count and the check for the absent com port
    // screen look at a finished run, not at one still writing.
    EXPECT_EQ(DoorRunWaitExit(run), 0) << DoorRunConsoleText(run);
    EXPECT_EQ(DoorRunConsoleBells(run), c.bells);
    EXPECT_EQ(DoorRunConsoleText(run).find("Com port information"), std::string::npos);
    DoorRunStop(run);
    run = DoorRun{};
  }
}

// A drop file the session cannot run from, named on the console and in the log; the door ends
// at once, before the com port screen, instead of a session of 0 minutes.
TEST_F(DropFileEndToEnd, AnUnusableDropFileEndsAtOnceNamingIt) {
  struct Case {
    const char* label;
    const char* bbsType;  // "" for none
    std::vector<std::string> args;
    std::pair<std::string, std::string> file;
    const char* message;  // the part the console shows on its first row
  } const cases[] = {
      {"DOOR32.SYS time", "", {"-D", "node1/door32.sys"},
       {"node1/door32.sys", "2\n-1\n38400\nBBS\n1\nJohn Smith\nJohnny\n50\nabc\n1\n1\n"},
       "node1/door32.sys line 9: \"abc\" is not a number of minutes"},
      {"short CHAIN.TXT", "WWIV", {}, {"chain.txt", "1\nJohn Smith\n"},
       "chain.txt line 16: missing (the file has 2 lines)"},
      {"a name no reader knows", "", {"-D", "node1/FOO.TXT"}, {"node1/FOO.TXT", "x\n"},
       "-D node1/FOO.TXT: not a drop file name the door knows"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    DoorOptions options;
    options.console = DoorOptions::Console::ConsolePath;
    options.args = c.args;
    // With an empty bbsType the control file opens with a blank line and has no BBSTYPE entry, so
    // the drop file is named by -D alone. The log file is set here because the test reads it after
    // the exit.
    options.files = {c.file, {"tabrinel.ctl", std::string(*c.bbsType ? "BBSTYPE " : "") + c.bbsType +
                                                  "\r\nLOGFILE door.log\r\n"}};
    ASSERT_TRUE(DoorRunStart(run, options));
    // The 2 seconds are the test of "at once": a door still running by then is killed and the wait
    // gives -1 instead of 0.
    EXPECT_EQ(DoorRunWaitExit(run, 2000), 0) << DoorRunConsoleText(run);
    EXPECT_TRUE(DoorRunWaitConsole(run, c.message)) << DoorRunConsoleText(run);
    const std::string screen = DoorRunConsoleText(run);
    EXPECT_EQ(screen.find("Com port information"), std::string::npos) << screen;
    EXPECT_EQ(screen.find("Time limit exceeded"), std::string::npos) << screen;
    const std::string log = DoorRunReadFile(run, "door.log");
    // The log must hold the same text as the console, behind the "start-up: " prefix.
    EXPECT_NE(log.find(std::string("start-up: ") + c.message), std::string::npos) << log;
    DoorRunStop(run);
    run = DoorRun{};
  }
}

// The file is there but holds 100 bytes, 28 fewer than the record PcbRecord builds. That must be
// told apart from a missing PCBOARD.SYS, which ends with code 0 in the test above.
TEST_F(DropFileEndToEnd, ShortPcboardSysIsAnIoErrorWithCode100) {
  DoorOptions options;
  options.files = {{"tabrinel.ctl", "BBSTYPE PCB14\r\n"}, {"PCBOARD.SYS", std::string(100, ' ')}};
  ASSERT_TRUE(DoorRunStart(run, options));
  EXPECT_EQ(DoorRunWaitExit(run), 100) << DoorRunConsoleText(run);
}

}  // namespace
