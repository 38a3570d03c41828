// A remote caller on COM1, under the FOSSIL-style service and under the direct UART driver,
// over a plain socket and over telnet: what the caller receives byte for byte, what both
// screens show, hang-ups anywhere, floods, and the cost of an idle session.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "harness/harness.h"
#include "harness/record_bytes.h"

namespace {

namespace fs = std::filesystem;

const char kTitlePrompt[] = "Press SPACE to access the database.";
const char kMenuPrompt[] = "Press the letter (A, D, C, S, L, or Q) to select the option:";
const char kCarrierDropped[] = "Carrier Dropped, returning to BBS.";
const char kProductLine[] = "TABRINEL v1.0";

std::string DemoFile(const std::string& name) {
  std::ifstream in(fs::path(TABRINEL_SOURCE_DIR) / "demo" / name, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string DatabaseTitle() {  // line 5 of the demo's TABRINEL.CFG
  std::string text = DemoFile("TABRINEL.CFG"), line;
  int number = 0;
  for (char c : text) {
    if (c == '\n') {
      if (++number == 5) return line;
      line.clear();
    } else if (c != '\r') {
      line += c;
    }
  }
  return line;
}

std::string Goto(int row, int column) {
  return "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "f";
}
std::string Centred(const std::string& text, int row) {
  int column = (80 - int(text.size())) / 2;
  return Goto(row, column > 0 ? column : 1) + text;
}

// The caller's bytes of the main menu, from its drawing steps.
std::string MenuBytes() {
  std::string title = DatabaseTitle();
  std::string bytes = "\x0c\x1b[0;32m" + Centred(kProductLine, 2) + "\x1b[1;37m" +
                      Centred(title + " Main Menu", 4) + "\x1b[0;32m" +
                      Centred(std::string(title.size() + 10, '-'), 5) + "\x1b[0;37m";
  const char* entries[] = {"A.....Add a record.        ", "D.....Delete a record.     ",
                           "C.....Change a record.     ", "S.....Search the Database. ",
                           "L.....List/Display records.", "H.....Help.                ",
                           "Q.....Quit.                "};
  for (int i = 0; i < 7; ++i) bytes += Centred(entries[i], 7 + i);
  return bytes + Centred(kMenuPrompt, 16);
}

struct Setup {
  bool internal;  // the direct UART driver instead of the FOSSIL-style service
  bool telnet;
};

std::string Name(const testing::TestParamInfo<Setup>& info) {
  return std::string(info.param.internal ? "Internal" : "Fossil") + (info.param.telnet ? "Telnet" : "Socket");
}

class RemoteTest : public testing::TestWithParam<Setup> {
 protected:
  void TearDown() override { DoorRunStop(run); }

  void Start(std::vector<std::pair<std::string, std::string>> files = {}) {
    DoorOptions options;
    options.caller = GetParam().telnet ? DoorOptions::Caller::Telnet : DoorOptions::Caller::Fd;
    options.args = {"1", "2400", "30"};
    std::string ctl = DemoFile("tabrinel.ctl") + "BBSTYPE EDIT\r\n";
    if (GetParam().internal) ctl += "INTERNAL\r\n";
    options.files = std::move(files);
    options.files.push_back({"tabrinel.ctl", ctl});
    ASSERT_TRUE(DoorRunStart(run, options)) << "could not start " TABRINEL_BINARY;
  }

  void ReachTitle() {
    ASSERT_TRUE(DoorRunWaitCallerRow(run, 23, kTitlePrompt, 10000)) << DoorRunCallerText(run);
    ASSERT_TRUE(DoorRunWaitConsoleRow(run, 23, kTitlePrompt)) << DoorRunConsoleText(run);
  }

  void ReachMenu() {
    ReachTitle();
    DoorRunClearCallerBytes(run);
    DoorRunTypeCaller(run, " ");
    ASSERT_TRUE(DoorRunWaitCallerRow(run, 16, kMenuPrompt)) << DoorRunCallerText(run);
    ASSERT_TRUE(DoorRunWaitConsoleRow(run, 16, kMenuPrompt)) << DoorRunConsoleText(run);
  }

  // Rows 1 to 23 carry the application; the sysop's last rows belong to the status line.
  void ExpectScreensMatch() {
    for (int row = 1; row <= 23; ++row)
      EXPECT_EQ(DoorRunCallerRow(run, row), DoorRunConsoleRow(run, row)) << "row " << row;
  }

  void ExpectCarrierDropEnd() {
    EXPECT_TRUE(DoorRunWaitConsole(run, kCarrierDropped, 3000)) << DoorRunConsoleText(run);
    EXPECT_EQ(DoorRunWaitExit(run, 5000), 0);
  }

  DoorRun run;
};

TEST_P(RemoteTest, TitleAndMenuReachTheCallerAsSentAndMatchTheSysopScreen) {
  Start();
  ReachTitle();
  std::string title = DoorRunCallerBytes(run);
  if (GetParam().telnet) {
    EXPECT_EQ(title.substr(0, 6), std::string("\xFF\xFB\x01\xFF\xFB\x03"));  // WILL ECHO, WILL SGA
  }
  // Magenta, clear, the banner from row 2; the product line; the prompt in blue.
  EXPECT_NE(title.find("\x1b[0;35m\x0c" + Goto(2, 1).substr(0, 4)), std::string::npos);
  EXPECT_NE(title.find("\x1b[0;37m" + Centred(kProductLine, 9)), std::string::npos);
  EXPECT_NE(title.find("\x1b[1;37m" + Centred(DatabaseTitle(), 16)), std::string::npos);
  EXPECT_NE(title.find("\x1b[0;34m" + Centred(kTitlePrompt, 23)), std::string::npos);
  EXPECT_NE(title.find('\xDB'), std::string::npos);  // the banner's full blocks, 8-bit
  ExpectScreensMatch();

  DoorRunClearCallerBytes(run);
  DoorRunTypeCaller(run, " ");
  ASSERT_TRUE(DoorRunWaitCallerBytes(run, MenuBytes())) << DoorRunCallerText(run);
  EXPECT_EQ(DoorRunCallerBytes(run), MenuBytes());
  ASSERT_TRUE(DoorRunWaitConsoleRow(run, 16, kMenuPrompt)) << DoorRunConsoleText(run);
  ExpectScreensMatch();
}

TEST_P(RemoteTest, HangUpAtTheMenuEndsTheSession) {
  Start();
  ReachMenu();
  DoorRunHangUpCaller(run);
  ExpectCarrierDropEnd();
}

TEST_P(RemoteTest, HangUpInTheMiddleOfAnEscapeSequenceAtALinePromptEndsTheSession) {
  Start();
  ReachMenu();
  DoorRunTypeCaller(run, "D");
  ASSERT_TRUE(DoorRunWaitCaller(run, "Enter the record number or Q to Quit:")) << DoorRunCallerText(run);
  DoorRunTypeCaller(run, "1\x1b[");
  DoorRunHangUpCaller(run);
  ExpectCarrierDropEnd();
}

// A paste or a stuck key still queued when the caller hangs up: the door drops it and ends
// at once at every line prompt and in the form editor, never working through it first.
TEST_P(RemoteTest, HangUpWithKeysStillQueuedEndsTheSessionWithinASecond) {
  const std::string record = EncodeRecord("Swap", "ANN LEE", "01/02/1994", {"Name:"}, 0);
  const std::string index = "Swap" + std::string(36, ' ') + ",0,ANN LEE,01/02/1994\r\n";
  struct Place {
    const char* keys;
    const char* prompt;
    bool fills;  // a line entry: once full it echoes nothing more
  } const places[] = {
      {"A", "Enter the record title:", true},
      {"C", "Enter the record number:", true},
      {"D", "Enter the record number or Q to Quit:", true},
      {"S", "Enter text string to search for:", true},
      {"L", "Enter the record number, or press Q to Quit or ENTER to continue:", true},
      {"AT\r", "Ctrl-(A)bort Ctrl-(S)ave", false},
  };
  for (const Place& place : places) {
    SCOPED_TRACE(place.prompt);
    Start({{"DATABASE.DTA", record}, {"DATABASE.IDX", index}});
    ReachMenu();
    DoorRunTypeCaller(run, place.keys);
    ASSERT_TRUE(DoorRunWaitCaller(run, place.prompt)) << DoorRunCallerText(run);
    // As many keys as the line takes without blocking, up to 10 MB (a bigger send buffer
    // lets more wait in the kernel where the user may raise it).
    constexpr int kQueue = 10 * 1024 * 1024;
    if (setsockopt(run.callerFd, SOL_SOCKET, SO_SNDBUFFORCE, &kQueue, sizeof kQueue) != 0)
      setsockopt(run.callerFd, SOL_SOCKET, SO_SNDBUF, &kQueue, sizeof kQueue);
    const std::string keys(64 * 1024, 'x');
    size_t queued = 0;
    while (queued < static_cast<size_t>(kQueue)) {
      ssize_t n = send(run.callerFd, keys.data(), keys.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
      if (n <= 0) break;
      queued += static_cast<size_t>(n);
    }
    ASSERT_GT(queued, 100000u);
    // So no failed write of an echo tells the door either.
    if (place.fills) {
      ASSERT_TRUE(DoorRunWaitCallerQuiet(run, 300, 3000));
    }
    const auto hungUp = std::chrono::steady_clock::now();
    DoorRunHangUpCaller(run);
    EXPECT_TRUE(DoorRunWaitConsole(run, kCarrierDropped, 3000)) << DoorRunConsoleText(run);
    EXPECT_EQ(DoorRunWaitExit(run, 3000), 0);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - hungUp);
    EXPECT_LT(took.count(), 1000) << queued << " bytes queued";
    DoorRunStop(run);
    run = DoorRun{};
  }
}

TEST_P(RemoteTest, FloodWhileBusyNeverStallsTheDoor) {
  Start();
  ReachTitle();
  // Every byte value but the space the title waits for, a hundred thousand of them.
  std::string flood;
  for (int i = 0; flood.size() < 100000; ++i) {
    char c = static_cast<char>(i % 256);
    if (c != ' ' && c != '\xFF') flood.push_back(c);
  }
  DoorRunTypeCaller(run, flood);
  // The direct driver's ring drops what does not fit, so a space typed into the flood may
  // be lost with it; one typed after the door has caught up is not.
  bool menu = false;
  for (int attempt = 0; attempt < 40 && !menu; ++attempt) {
    DoorRunTypeCaller(run, " ");
    menu = DoorRunWaitConsoleRow(run, 16, kMenuPrompt, 500);
  }
  ASSERT_TRUE(menu) << DoorRunConsoleText(run);
  DoorRunTypeCaller(run, "Q");
  EXPECT_EQ(DoorRunWaitExit(run, 10000), 0);
}

TEST_P(RemoteTest, IdleSessionUsesUnderOnePercentOfACore) {
  Start();
  ReachMenu();
  double before = DoorRunCpuSeconds(run);
  ASSERT_TRUE(DoorRunWaitCallerQuiet(run, 3000, 6000)) << "an idle session sent the caller something";
  double used = DoorRunCpuSeconds(run) - before;
  EXPECT_LT(used, 0.03) << used << " s of CPU in 3 s idle";
  EXPECT_TRUE(DoorRunRunning(run));
}

INSTANTIATE_TEST_SUITE_P(Drivers, RemoteTest,
                         testing::Values(Setup{false, false}, Setup{false, true}, Setup{true, false},
                                         Setup{true, true}),
                         Name);

// Telnet negotiation split across two reads is answered and never reaches the door as keys.
TEST(RemoteTelnetTest, SplitNegotiationIsAnsweredAndHiddenFromTheDoor) {
  DoorRun run;
  DoorOptions options;
  options.caller = DoorOptions::Caller::Telnet;
  options.args = {"1", "2400", "30"};
  options.files = {{"tabrinel.ctl", DemoFile("tabrinel.ctl") + "BBSTYPE EDIT\r\nINTERNAL\r\n"}};
  ASSERT_TRUE(DoorRunStart(run, options));
  ASSERT_TRUE(DoorRunWaitCallerRow(run, 23, kTitlePrompt, 10000)) << DoorRunCallerText(run);
  DoorRunTypeCaller(run, "\xFF\xFD");  // IAC DO ...
  ASSERT_TRUE(DoorRunWaitCallerTaken(run)) << "the first half was never read on its own";
  DoorRunTypeCaller(run, "\x20");  // ... 32 (terminal speed): an option byte, not the space key
  EXPECT_TRUE(DoorRunWaitCallerBytes(run, "\xFF\xFC\x20")) << "no WONT answer";
  // Had the option byte been taken as the space key, the menu would come within this time;
  // the title must still be standing when it is over.
  EXPECT_FALSE(DoorRunWaitConsoleRow(run, 16, kMenuPrompt, 500));
  EXPECT_TRUE(DoorRunWaitConsoleRow(run, 23, kTitlePrompt, 0)) << DoorRunConsoleText(run);
  DoorRunTypeCaller(run, " ");
  EXPECT_TRUE(DoorRunWaitConsoleRow(run, 16, kMenuPrompt)) << DoorRunConsoleText(run);
  DoorRunStop(run);
}

}  // namespace
