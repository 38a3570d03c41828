// The caller's terminal, told apart at connection: an ordinary UTF-8 terminal sees the
// door's screens as the sysop does and what it types is stored as code page 437; a BBS
// terminal gets today's bytes; telnet's TERMINAL-TYPE and CHARSET are used when the client
// offers them; a terminal that never answers costs the bound and gets code page 437.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "harness/harness.h"

namespace {

namespace fs = std::filesystem;

const char kTitlePrompt[] = "Press SPACE to access the database.";
const char kMenuPrompt[] = "Press the letter (A, D, C, S, L, or Q) to select the option:";
const char kProbe[] = "\r\xC3\xA9\x1b[6n";
const char kProbeErase[] = "\r      \r";

std::string DemoFile(const std::string& name) {
  std::ifstream in(fs::path(TABRINEL_SOURCE_DIR) / "demo" / name, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

DoorOptions RemoteSession(DoorOptions::Caller caller) {
  DoorOptions options;
  options.caller = caller;
  options.args = {"1", "2400", "30"};
  options.files = {{"tabrinel.ctl", DemoFile("tabrinel.ctl") + "BBSTYPE EDIT\r\n"}};
  return options;
}

class CallerProfileTest : public testing::Test {
 protected:
  void TearDown() override {
    if (HasFailure()) run.keepDir = true;
    DoorRunStop(run);
  }
  void Start(const DoorOptions& options) { ASSERT_TRUE(DoorRunStart(run, options)) << "could not start"; }
  std::string Screens() { return "caller:\n" + DoorRunCallerText(run) + "\nsysop:\n" + DoorRunConsoleText(run); }
  // Rows 1 to 23 carry the application (the sysop's last rows are the status line).
  void ExpectScreensMatch(const char* when) {
    for (int row = 1; row <= 23; ++row)
      EXPECT_EQ(DoorRunCallerRow(run, row), DoorRunConsoleRow(run, row)) << when << ", row " << row;
  }
  void ReachTitle() {
    ASSERT_TRUE(DoorRunWaitCallerRow(run, 23, kTitlePrompt, 10000)) << Screens();
    ASSERT_TRUE(DoorRunWaitConsoleRow(run, 23, kTitlePrompt)) << Screens();
  }
  void ReachMenu() {
    ReachTitle();
    DoorRunTypeCaller(run, " ");
    ASSERT_TRUE(DoorRunWaitCallerRow(run, 16, kMenuPrompt)) << Screens();
    ASSERT_TRUE(DoorRunWaitConsoleRow(run, 16, kMenuPrompt)) << Screens();
  }
  // A UTF-8 caller at Add's title prompt.
  void Utf8CallerAtTitlePrompt() {
    DoorOptions options = RemoteSession(DoorOptions::Caller::Fd);
    options.callerTerminal = DoorOptions::CallerTerminal::Utf8;
    Start(options);
    ReachMenu();
    DoorRunTypeCaller(run, "A");
    ASSERT_TRUE(DoorRunWaitCallerRow(run, 6, "Enter the record title:")) << Screens();
  }
  DoorRun run;
};

// An ordinary terminal on each kind of network line: the banner's blocks and double lines
// arrive as the sysop sees them, and the menu stands on a cleared screen (the title's rows
// would show through if the form feed had gone out as it is).
TEST_F(CallerProfileTest, Utf8TerminalIsFoundOnEveryNetworkLineAndItsScreenClears) {
  for (auto caller : {DoorOptions::Caller::Fd, DoorOptions::Caller::Telnet, DoorOptions::Caller::Stdio}) {
    SCOPED_TRACE(caller == DoorOptions::Caller::Fd ? "fd" : caller == DoorOptions::Caller::Telnet ? "telnet" : "stdio");
    DoorOptions options = RemoteSession(caller);
    options.callerTerminal = DoorOptions::CallerTerminal::Utf8;
    Start(options);
    ReachTitle();
    ExpectScreensMatch("title");
    EXPECT_NE(DoorRunCallerText(run).find("\xE2\x96\x88"), std::string::npos) << Screens();  // a full block
    EXPECT_EQ(DoorRunCallerBytes(run).find('\x0c'), std::string::npos);  // no bare form feed
    DoorRunTypeCaller(run, " ");
    ASSERT_TRUE(DoorRunWaitCallerRow(run, 16, kMenuPrompt)) << Screens();
    ASSERT_TRUE(DoorRunWaitCallerQuiet(run, 200)) << Screens();
    ExpectScreensMatch("menu");
    DoorRunStop(run);
    run = DoorRun{};
  }
}

// What a UTF-8 caller types in the form is stored as a BBS terminal's caller would have
// stored it (the record file stays code page 437), and shown back as the same letters.
TEST_F(CallerProfileTest, Utf8CallerTypesLettersThatAreStoredAsCodePage437) {
  ASSERT_NO_FATAL_FAILURE(Utf8CallerAtTitlePrompt());
  DoorRunTypeCaller(run, "Swap\r");
  ASSERT_TRUE(DoorRunWaitCallerRow(run, 24, "Ctrl-(A)bort Ctrl-(S)ave")) << Screens();
  DoorRunTypeCaller(run, "Caf\xC3\xA9 \xC3\xBC" "ber ni\xC3");  // ñ cut in two on the wire
  DoorRunTypeCaller(run, "\xB1o");
  const std::string shown = "Item for swap or sale:Caf\xC3\xA9 \xC3\xBC" "ber ni\xC3\xB1o";
  ASSERT_TRUE(DoorRunWaitCallerRow(run, 4, shown)) << Screens();
  ExpectScreensMatch("form");
  DoorRunTypeCaller(run, "\x13");
  ASSERT_TRUE(DoorRunWaitCallerRow(run, 16, kMenuPrompt)) << Screens();

  constexpr size_t kGrid = 768, kGridRows = 19;  // the form grid, stored column by column
  std::string dta = DoorRunReadFile(run, "DATABASE.DTA");
  std::string stored;
  for (size_t c = 0; c < 36 && kGrid + c * kGridRows < dta.size(); ++c) stored += dta[kGrid + c * kGridRows];
  EXPECT_EQ(stored, "Item for swap or sale:Caf\x82 \x81" "ber ni\xA4o");

  DoorRunTypeCaller(run, "L");
  ASSERT_TRUE(DoorRunWaitCaller(run, "Enter the record number, or press Q")) << Screens();
  DoorRunTypeCaller(run, "0\r");
  ASSERT_TRUE(DoorRunWaitCallerRow(run, 4, shown)) << Screens();
  ExpectScreensMatch("record shown");
}

// A UTF-8 caller's accented title and search text are letters: the title is stored as code
// page 437, echoed and listed as typed, and a search in the other letter case finds the
// form. A BBS terminal's caller sending the same code page 437 bytes still gets dots.
TEST_F(CallerProfileTest, Utf8CallersAccentedLineEntriesAreLettersAndFindTheOtherCase) {
  ASSERT_NO_FATAL_FAILURE(Utf8CallerAtTitlePrompt());
  DoorRunTypeCaller(run, "Jalape\xC3\xB1o");
  ASSERT_TRUE(DoorRunWaitCaller(run, "Jalape\xC3\xB1o")) << Screens();
  ASSERT_TRUE(DoorRunWaitConsole(run, "Jalape\xC3\xB1o")) << Screens();
  DoorRunTypeCaller(run, "\r");
  ASSERT_TRUE(DoorRunWaitCallerRow(run, 24, "Ctrl-(A)bort Ctrl-(S)ave")) << Screens();
  DoorRunTypeCaller(run, "Pi\xC3\xB1" "ata");
  const std::string shown = "Item for swap or sale:Pi\xC3\xB1" "ata";
  ASSERT_TRUE(DoorRunWaitCallerRow(run, 4, shown)) << Screens();
  DoorRunTypeCaller(run, "\x13");
  ASSERT_TRUE(DoorRunWaitCallerRow(run, 16, kMenuPrompt)) << Screens();
  EXPECT_NE(DoorRunReadFile(run, "DATABASE.DTA").find("Jalape\xA4o"), std::string::npos);
  EXPECT_EQ(DoorRunReadFile(run, "DATABASE.IDX").rfind("Jalape\xA4o  ", 0), 0u);

  DoorRunTypeCaller(run, "L");
  ASSERT_TRUE(DoorRunWaitCallerRow(run, 3, "0      Jalape\xC3\xB1o ")) << Screens();
  ExpectScreensMatch("list");
  DoorRunTypeCaller(run, "Q\r");
  ASSERT_TRUE(DoorRunWaitCallerRow(run, 16, kMenuPrompt)) << Screens();

  DoorRunTypeCaller(run, "S");
  ASSERT_TRUE(DoorRunWaitCaller(run, "Enter text string to search for:")) << Screens();
  DoorRunTypeCaller(run, "PI\xC3\x91" "ATA\r");
  ASSERT_TRUE(DoorRunWaitCallerRow(run, 24, "Press Enter to find the next record or Q to Quit")) << Screens();
  EXPECT_TRUE(DoorRunWaitCallerRow(run, 4, shown, 0)) << Screens();
  DoorRunTypeCaller(run, "Q");
  ASSERT_TRUE(DoorRunWaitCallerRow(run, 16, kMenuPrompt)) << Screens();
  DoorRunStop(run);
  run = DoorRun{};

  DoorOptions pinned = RemoteSession(DoorOptions::Caller::Fd);
  pinned.lineSuffix = ",cp437";
  Start(pinned);
  ReachMenu();
  DoorRunTypeCaller(run, "A");
  ASSERT_TRUE(DoorRunWaitCallerRow(run, 6, "Enter the record title:")) << Screens();
  DoorRunClearCallerBytes(run);
  DoorRunTypeCaller(run, "Jalape\xA4o");
  ASSERT_TRUE(DoorRunWaitCallerBytes(run, "Jalape.o")) << Screens();
  DoorRunTypeCaller(run, "\r");
  ASSERT_TRUE(DoorRunWaitCallerRow(run, 24, "Ctrl-(A)bort Ctrl-(S)ave")) << Screens();
  DoorRunTypeCaller(run, "\x13");
  ASSERT_TRUE(DoorRunWaitCallerRow(run, 16, kMenuPrompt)) << Screens();
  EXPECT_EQ(DoorRunReadFile(run, "DATABASE.IDX").rfind("Jalape.o  ", 0), 0u);
}

// A BBS terminal answers the probe two columns on: it gets the probe, the blanks that erase
// it, and then exactly the bytes a caller pinned to code page 437 gets.
TEST_F(CallerProfileTest, BbsTerminalGetsTodaysBytesAfterTheErasedProbe) {
  DoorOptions pinned = RemoteSession(DoorOptions::Caller::Fd);
  pinned.lineSuffix = ",cp437";
  Start(pinned);
  ReachMenu();
  ASSERT_TRUE(DoorRunWaitCallerQuiet(run, 200));
  std::string today = DoorRunCallerBytes(run);
  EXPECT_EQ(today.find(kProbe), std::string::npos);
  DoorRunStop(run);

  run = DoorRun{};
  Start(RemoteSession(DoorOptions::Caller::Fd));
  ReachMenu();
  ASSERT_TRUE(DoorRunWaitCallerQuiet(run, 200));
  EXPECT_EQ(DoorRunCallerBytes(run), kProbe + std::string(kProbeErase) + today);
  ExpectScreensMatch("menu");
}

// A telnet client that names its terminal and accepts a charset is believed without the
// cursor probe's answer (this terminal never answers it).
TEST_F(CallerProfileTest, TelnetCharsetAgreementDecides) {
  struct Case {
    const char* charset;
    DoorOptions::CallerTerminal terminal;
    const char* block;  // how the banner's full block reaches the caller
  } cases[] = {
      {"UTF-8", DoorOptions::CallerTerminal::Utf8, "\xE2\x96\x88"},
      {"IBM437", DoorOptions::CallerTerminal::Cp437, "\xDB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.charset);
    DoorOptions options = RemoteSession(DoorOptions::Caller::Telnet);
    options.callerTerminal = c.terminal;
    options.callerAnswers = false;
    options.callerTerminalType = "XTERM-256COLOR";
    options.callerCharset = c.charset;
    auto start = std::chrono::steady_clock::now();
    Start(options);
    ReachTitle();
    ExpectScreensMatch("title");
    const std::string& bytes = DoorRunCallerBytes(run);
    EXPECT_NE(bytes.find("\xFF\xFD\x18\xFF\xFB\x2A"), std::string::npos);  // DO TTYPE, WILL CHARSET
    EXPECT_NE(bytes.find("\xFF\xFA\x18\x01\xFF\xF0"), std::string::npos);  // TTYPE SEND
    EXPECT_NE(bytes.find("\xFF\xFA\x2A\x01;UTF-8;IBM437;CP437\xFF\xF0"), std::string::npos);
    EXPECT_NE(bytes.find(c.block), std::string::npos);
    // Settled by the agreement, not by the bound (start-up's own pause is one second).
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(seconds, 1.9);
    DoorRunStop(run);
    run = DoorRun{};
  }
}

// CALLERCHARSET settles the profile of every line without a suffix of its own, and then no
// probe goes out; a suffix on TABRINEL_COM1 outranks it. A caller without ANSI (DORINFO
// graphics 0) is never sent the probe's cursor request.
TEST_F(CallerProfileTest, SettingsChooseTheProfileAndOnlyAutoProbes) {
  const std::string dorinfo = "BOARD\r\nSYS\r\nOP\r\nCOM1\r\n2400 BAUD,N,8,1\r\n0\r\nJOHN\r\nSMITH\r\nCITY\r\n"
                              "0\r\n100\r\n45\r\n";
  struct Case {
    const char* name;
    std::string ctl;  // after the demo's own lines
    const char* suffix;
    DoorOptions::CallerTerminal terminal;
    bool probe;
    bool utf8;
  } cases[] = {
      {"CALLERCHARSET CP437", "BBSTYPE EDIT\r\nCALLERCHARSET CP437\r\n", "", DoorOptions::CallerTerminal::Utf8,
       false, false},
      {"callercharset utf8", "BBSTYPE EDIT\r\ncallercharset utf8\r\n", "", DoorOptions::CallerTerminal::Cp437,
       false, true},
      {"a suffix outranks the keyword", "BBSTYPE EDIT\r\nCALLERCHARSET UTF8\r\n", ",cp437",
       DoorOptions::CallerTerminal::Utf8, false, false},
      {"a suffix asks for detection", "BBSTYPE EDIT\r\nCALLERCHARSET CP437\r\n", ",auto",
       DoorOptions::CallerTerminal::Utf8, true, true},
      {"CALLERCHARSET AUTO, a caller without ANSI", "BBSTYPE QUICK\r\nCALLERCHARSET AUTO\r\n", "",
       DoorOptions::CallerTerminal::Utf8, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DoorOptions options = RemoteSession(DoorOptions::Caller::Fd);
    if (c.ctl.starts_with("BBSTYPE QUICK")) {
      options.args = {"1"};
      options.files.push_back({"DORINFO1.DEF", dorinfo});
    }
    options.files[0].second = DemoFile("tabrinel.ctl") + c.ctl;
    options.lineSuffix = c.suffix;
    options.callerTerminal = c.terminal;
    Start(options);
    ASSERT_TRUE(DoorRunWaitCaller(run, kTitlePrompt, 10000)) << Screens();
    const std::string& bytes = DoorRunCallerBytes(run);
    EXPECT_EQ(bytes.find("\x1b[6n") != std::string::npos, c.probe);
    EXPECT_EQ(bytes.find("\xE2\x96\x88") != std::string::npos, c.utf8);  // the banner's full block
    EXPECT_EQ(bytes.find('\xDB') != std::string::npos, !c.utf8);
    DoorRunStop(run);
    run = DoorRun{};
  }
}

// A terminal that never answers: the door waits no longer than the bound, then speaks code
// page 437 to it, and the probe is erased all the same.
TEST_F(CallerProfileTest, SilentTerminalGetsCodePage437AfterTheBound) {
  DoorOptions options = RemoteSession(DoorOptions::Caller::Fd);
  options.callerAnswers = false;
  Start(options);
  ReachTitle();
  const std::string& bytes = DoorRunCallerBytes(run);
  EXPECT_EQ(bytes.substr(0, 15), kProbe + std::string(kProbeErase));
  EXPECT_NE(bytes.find('\xDB'), std::string::npos);
  EXPECT_EQ(bytes.find("\xE2\x96\x88"), std::string::npos);
  ExpectScreensMatch("title");
}

}  // namespace
