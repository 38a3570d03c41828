// Door output, input and supervision in a local session on the in-memory console.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "door/input.h"
#include "door/output.h"
#include "door/session.h"
#include "door/supervision.h"
#include "platform/os/os.h"
#include "platform/console/console.h"

namespace {

// Rows count from 1 here and from 0 in the cells: ScreenRow(25) reads cells[24]. Blanks on the
// right are kept, so a substr position is the column minus one.
std::string ScreenRow(int row) {
  std::string text;
  for (int c = 0; c < kScreenColumns; ++c) text += static_cast<char>(textScreen.cells[row - 1][c].ch);
  return text;
}

class DoorIoTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    setenv("TABRINEL_CONSOLE", "none", 1);
    ConsoleOpen();
  }
  // Session, input, output and clock state are globals that outlive a test, so each test starts by
  // putting them back, and localMode is set only after the reset. The window ends at row 24 and
  // leaves row 25 to the status line.
  void SetUp() override {
    DoorResetForTesting();
    doorSession.localMode = true;
    ClockSetOffsetForTesting(0);
    ClockSetMonotonicOffsetForTesting(0);
    KeyboardDropTypeAhead();
    ConsoleWindow(1, 1, 80, 24);
    ConsoleClrScr();
  }
};

TEST_F(DoorIoTest, ColourSequencesUseTheBoldPrefixForBrightColours) {
  struct Case {
    bool background;
    uint8_t colour;
    const char* sequence;
  } cases[] = {
      {false, 7, "\x1b[0;37m"}, {false, 0, "\x1b[0;30m"}, {false, 4, "\x1b[0;31m"}, {false, 14, "\x1b[1;33m"},
      {false, 8, "\x1b[1;30m"}, {true, 1, "\x1b[44m"},    {true, 6, "\x1b[43m"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.background ? BackgroundSequence(c.colour) : ForegroundSequence(c.colour), c.sequence)
        << int(c.colour);
  // Every colour, in the PC's order: black, blue, green, cyan, red, magenta, brown, grey.
  const char* const ansi[8] = {"30", "34", "32", "36", "31", "35", "33", "37"};
  // Bits 0 to 2 pick the hue and bit 3 the bold prefix: 14 is 8 + 6, so ansi[6] gives 33 and the
  // sequence is ESC[1;33m.
  for (uint8_t c = 0; c < 16; ++c)
    EXPECT_EQ(ForegroundSequence(c), std::string("\x1b[") + (c < 8 ? "0;" : "1;") + ansi[c & 7] + "m") << int(c);
  // A background puts only the second digit of the entry after a 4: colour 1 has 34, which gives
  // ESC[44m.
  for (uint8_t c = 0; c < 8; ++c)
    EXPECT_EQ(BackgroundSequence(c), std::string("\x1b[4") + ansi[c][1] + "m") << int(c);
}

TEST_F(DoorIoTest, RemappedForegroundIsWhatIsSetAndRemembered) {
  doorSession.foregroundRemap[7] = 15;
  DoorSetForeground(7);
  EXPECT_EQ(doorOutput.currentForeground, 15);
  EXPECT_EQ(textScreen.textAttr & 0x0F, 15);
}

TEST_F(DoorIoTest, ColoursAreIgnoredWithoutAnsiAndLocallyUnderMono) {
  doorSession.ansiEnabled = false;
  DoorSetForeground(4);
  EXPECT_NE(doorOutput.currentForeground, 4);
  doorSession.ansiEnabled = true;
  doorSession.localColor = false;
  uint8_t before = textScreen.textAttr;
  DoorSetForeground(4);
  EXPECT_EQ(doorOutput.currentForeground, 4);
  EXPECT_EQ(doorOutput.localForeground, 4);
  EXPECT_EQ(textScreen.textAttr, before);
}

TEST_F(DoorIoTest, LocalFiltersChangeOnlyTheSysopsCopy) {
  doorSession.quietMode = true;
  DoorWrite("a\ab");
  // Quiet mode has already removed the bell, leaving ab. The filter needs both flags: with them
  // the digits 1 and 2 show as stars, and once filterAllow is off the 9 passes although
  // filterActive is still set.
  doorSession.filterAllow = true;
  doorOutput.filterActive = true;
  DoorWrite(" x1y2");
  doorSession.filterAllow = false;
  DoorWrite(" 9");
  EXPECT_EQ(ScreenRow(1).substr(0, 10), "ab x*y* 9 ");
}

TEST_F(DoorIoTest, TwentyThirdLineIsFollowedByMoreAndAKey) {
  KeyboardInjectTerminalBytes("x");
  DoorClearScreen();
  for (int i = 1; i <= 23; ++i) DoorWriteLn("line " + std::to_string(i));
  EXPECT_EQ(doorOutput.lineCount, 1);
  EXPECT_FALSE(KeyboardKeyPressed()) << "the pause took the key";
  // The sysop's copy of the prompt is erased again; the caller's stays.
  EXPECT_EQ(ScreenRow(24).substr(0, 6), "      ");
}

TEST_F(DoorIoTest, WriteLnOfEmptyTextCountsOneLine) {
  DoorWrite("");
  EXPECT_EQ(doorOutput.lineCount, 1);
  DoorWriteLn("");
  EXPECT_EQ(doorOutput.lineCount, 2);
}

TEST_F(DoorIoTest, ReadLineEditsAndStacksAnswers) {
  struct Case {
    const char* typed;
    uint16_t maximum;
    std::vector<std::string> answers;
  } cases[] = {
      {"abc\r", 8, {"abc"}},
      {"ab\bc\r", 8, {"ac"}},
      {"\b\bz\r", 8, {"z"}},
      {"abcdefghij\r", 4, {"abcd"}},
      {"a\x02" "b\r", 8, {"a.b"}},
      {"A;B;C\r", 8, {"A", "B", "C"}},
      {";X\r", 8, {"", "X"}},
  };
  ClockSkipDelaysForTesting(true);  // typed faster than a person: no key pause is measured here
  for (const Case& c : cases) {
    doorInput.stackedInput.clear();
    KeyboardInjectTerminalBytes(c.typed);
    // One Enter serves every answer of the row: for A;B;C the first call takes the typed line and
    // returns A, and the next two take B and C from stackedInput.
    for (const std::string& expected : c.answers) {
      std::string answer;
      DoorReadLine(answer, c.maximum, true);
      EXPECT_EQ(answer, expected) << c.typed;
    }
    EXPECT_TRUE(doorInput.stackedInput.empty()) << c.typed;
    EXPECT_FALSE(KeyboardKeyPressed()) << c.typed;
  }
  ClockSkipDelaysForTesting(false);
}

TEST_F(DoorIoTest, ReadLineKeepsOnlyTheLastTwoHundredCharacters) {
  // 250 characters are below the maximum of 300, so the cut to 200 is a limit of its own. Finding
  // the single z at the end shows that early characters were dropped, not late ones.
  std::string typed(250, 'a');
  typed[249] = 'z';
  KeyboardInjectTerminalBytes(typed + "\r");
  std::string answer;
  ClockSkipDelaysForTesting(true);  // 251 key pauses, none of them measured
  DoorReadLine(answer, 300, false);
  ClockSkipDelaysForTesting(false);
  EXPECT_EQ(answer.size(), 200u);
  EXPECT_EQ(answer.back(), 'z');
}

TEST_F(DoorIoTest, LocalExtendedKeyArrivesAsItsScanCode) {
  KeyboardInjectTerminalBytes("\x1b[D");  // the sysop's Left arrow
  EXPECT_EQ(DoorReadKey(), 'K');
}

TEST_F(DoorIoTest, UpArrowIsAHotKeyAndNeverReachesTheReader) {
  KeyboardInjectTerminalBytes("\x1b[A\x1b[A\x1b[A\x1b[Bq");
  EXPECT_EQ(DoorReadKey(), 'q');
  EXPECT_EQ(doorSupervision.timeCredit, 4);
}

class StatusLineTest : public DoorIoTest {
 protected:
  void SetUp() override {
    // The base reset must run first, or it could wipe the fields set below.
    DoorIoTest::SetUp();
    doorSession.statusLineEnabled = true;
    doorSession.userFirstName = "JOHN";
    doorSession.userLastName = "DOE";
    doorSession.doorTitle = "Swap Shop";
    doorSession.nodeNumber = 3;
    doorSession.timeLeft = 30;
    doorSession.statusForeground = 0;
    doorSession.statusBackground = 7;
    ClockTime now = ClockGetTime();
    doorSession.sessionStartTime = {uint16_t(now.hour), uint16_t(now.minute), uint16_t(now.second), 0};
    DoorStartClock(now);
  }
};

TEST_F(StatusLineTest, ShowsNameTitleAndMinutesLeft) {
  UpdateStatusLine();
  std::string row = ScreenRow(25);
  EXPECT_EQ(row.substr(0, 8), "JOHN DOE");
  std::string title = "Swap Shop - Node 3";
  // The title is centred on column 40: its 18 characters begin at index 40 - 9 - 1 = 30. The
  // minutes at index 69 read one less than MinutesLeft, so 30 show as 29.
  EXPECT_EQ(row.substr(40 - title.size() / 2 - 1, title.size()), title);
  EXPECT_EQ(row.substr(69, 3), "29:");
  EXPECT_EQ(textScreen.cells[24][0].attr, 0x70) << "black on light grey";
  EXPECT_EQ(textScreen.windowBottom, 24) << "the window is given back";
}

TEST_F(StatusLineTest, CreditAndElapsedMinutesMoveTheCount) {
  // 30 minutes plus 4 of credit, less the one full minute in 61 seconds, leave 33, shown as 32.
  doorSupervision.timeCredit = 4;
  ClockPassForTesting(61);
  UpdateStatusLine();
  EXPECT_EQ(ScreenRow(25).substr(69, 3), "32:");
  EXPECT_EQ(MinutesLeft(), 33);
}

TEST_F(StatusLineTest, FilterIndicatorOnlyWhenAllowed) {
  UpdateStatusLine();
  EXPECT_EQ(ScreenRow(25).substr(63, 5), "     ");
  doorSession.filterAllow = true;
  doorSupervision.statusNeedsFullDraw = true;
  UpdateStatusLine();
  EXPECT_EQ(ScreenRow(25).substr(63, 5), "F-OFF");
  doorOutput.filterActive = true;
  UpdateStatusLine();
  EXPECT_EQ(ScreenRow(25).substr(63, 5), "F-ON ");
}

// Steps of the system clock (a daylight-saving change, NTP) move neither the count nor the
// end: only the seconds that passed do.
TEST_F(StatusLineTest, ClockStepsLeaveTheTimeLeft) {
  struct Case {
    const char* what;
    int64_t stepSeconds;
  };
  const ClockTime now = ClockGetTime();
  const int64_t secondsNow = now.hour * 3600 + now.minute * 60 + now.second;
  const Case cases[] = {
      {"an hour forward", 3600},
      {"an hour back", -3600},
      {"back past midnight", -secondsNow - 60},
      {"forward past midnight", 86400 - secondsNow + 60},
      {"a day back", -86400},
  };
  for (const Case& c : cases) {
    ClockSetOffsetForTesting(0);
    ClockSetMonotonicOffsetForTesting(0);
    DoorStartClock(ClockGetTime());
    ClockPassForTesting(125);
    // The offset holds the 125 seconds that passed plus the step, so only the wall clock jumps.
    // The 2:05 gone contain 2 full minutes: 28 of the 30 are left, shown as 27.
    ClockSetOffsetForTesting(125 + c.stepSeconds);
    uint16_t h, m, s;
    TimeElapsed(h, m, s);
    EXPECT_EQ(h * 3600 + m * 60 + s, 125) << c.what;
    EXPECT_EQ(MinutesLeft(), 28) << c.what;
    UpdateStatusLine();  // the session goes on
    EXPECT_EQ(ScreenRow(25).substr(69, 3), "27:") << c.what;
  }
}

// The seconds field turns over with the clock's own seconds, however far into its second
// the session began.
TEST_F(StatusLineTest, SecondsCountFromTheStartsWholeSecond) {
  ClockTime start = ClockGetTime();
  // 0.90 of a second at the start plus the 0.10 that passes reaches 1.00, so one second counts
  // although only a tenth of one went by.
  start.hundredths = 90;
  DoorStartClock(start);
  ClockSetMonotonicOffsetForTesting(100);  // 0.1 s later: the clock's next second
  uint16_t h, m, s;
  TimeElapsed(h, m, s);
  EXPECT_EQ(s, 1);
}

TEST_F(StatusLineTest, TimeUsedUpEndsTheSession) {
  // 1745 seconds hold 29 full minutes, which leaves 1. The further 56 make 1801, the 30th minute
  // is full and the next update exits, in the child process of EXPECT_EXIT.
  ClockPassForTesting(29 * 60 + 5);
  EXPECT_EQ(MinutesLeft(), 1);
  UpdateStatusLine();  // still running
  ClockPassForTesting(56);
  EXPECT_EXIT(UpdateStatusLine(), ::testing::ExitedWithCode(0), "");
}

// The two lines of the end message can fill the page; no "<More>" may then hold the session
// open waiting for a key nobody presses (no key ever arrives here: the alarm ends a hang).
TEST_F(StatusLineTest, TimeUsedUpAtAFullPageEndsWithoutAPause) {
  // A process killed by the alarm does not count as an exit with code 0, so a pause fails the
  // test. The exit procedure prints the screen to stderr, where EXPECT_EXIT looks for the message.
  doorOutput.lineCount = 22;
  ClockPassForTesting(30 * 60 + 1);
  EXPECT_EXIT(
      {
        alarm(5);
        ExitChainInstall([] {
          for (int row = 1; row <= 25; ++row) std::fprintf(stderr, "[%s]\n", ScreenRow(row).c_str());
        });
        DoorReadKey();
      },
      ::testing::ExitedWithCode(0), "Time limit exceeded \\*\\*\\*\\)");
}

}  // namespace
