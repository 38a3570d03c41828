/*
 * Feeds terminal sequences to LocalAnsiWrite and checks what they leave in textScreen, in the
 * window-relative cursor and in the recorded speaker events. Screen, sequence state and recording
 * outlive a single test, so each test calls FreshScreen before it writes. The rules for sequences
 * sit in a table: a case is written whole and captured with Take, then repeated with its input cut
 * in two at each possible place and compared through Same. Separate tests cover colours carried
 * between writes, music, the notice of LocalAnsiInstall, and random input in windows of several
 * shapes.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "localscreen/localscreen.h"
#include "platform/os/os.h"
#include "platform/console/console.h"
#include "platform/pc/pc.h"

namespace {

// The door's window: 80 columns, rows 1-24, the status row below it.
void FreshScreen() {
  // Recording starts before anything is written, because the music tests expect
  // SpeakerRecordedEvents to hold their own notes alone.
  SpeakerRecordForTesting(true);
  ConsoleSetTextMode(kTextModeColour80);
  ConsoleWindow(1, 1, 80, 24);
  ConsoleTextColor(7);
  ConsoleTextBackground(0);
  ConsoleClrScr();
  // A sequence left unfinished by an earlier write would otherwise take in the first bytes of the
  // next one.
  LocalAnsiReset();
}

// Row and column count from 1 on the whole screen, not in the window: row 1, column 5 is
// cells[0][4]. Nothing checks the bounds, so column - 1 + length must stay within 80.
std::string RowText(int row, int column, size_t length) {
  std::string s;
  for (size_t i = 0; i < length; ++i) s.push_back(static_cast<char>(textScreen.cells[row - 1][column - 1 + i].ch));
  return s;
}

struct Snapshot {
  ScreenCell cells[kScreenMaxRows][kScreenColumns];
  int column, row;
  uint8_t attr;
};

Snapshot Take() {
  Snapshot s;
  std::memcpy(s.cells, textScreen.cells, sizeof s.cells);
  s.column = ConsoleWhereX();
  s.row = ConsoleWhereY();
  s.attr = textScreen.textAttr;
  return s;
}

bool Same(const Snapshot& a, const Snapshot& b) {
  return std::memcmp(a.cells, b.cells, sizeof a.cells) == 0 && a.column == b.column &&
         a.row == b.row && a.attr == b.attr;
}

// Has to stand above kCases, whose strings are built from it at start-up in order of definition.
// Being a std::string, it also lets the literals after it be joined with +.
const std::string ESC = "\x1b";

// An empty text skips the check of characters, and textRow and textColumn then go unused.
struct AnsiCase {
  const char* rule;
  std::string setup;  // rendered first, in one piece
  std::string input;  // rendered whole, then again split at every place
  int column, row;    // cursor afterwards, window-relative
  uint8_t attr;       // text attribute afterwards
  int textRow = 0, textColumn = 0;
  std::string text = "";  // expected characters there
};

// Moves that would leave the window are dropped, not cut short: 78 + 5 is past 80, so the cursor
// stays at 78. Numbers keep two digits: 123 counts as 12, and 1 + 12 gives column 13. Attributes
// hold the background in the high digit: green on blue is 12h, bold adds 8, blink 80h. In the case
// with K, the H after it is taken as the final letter and homes the cursor, so only "ello" is
// shown. In the 260-character case the 31 falls beyond what is kept, so the colour stays 07h.
const AnsiCase kCases[] = {
    {"restore before any save stays put", ESC + "[5;10H", ESC + "[u", 10, 5, 0x07},
    {"save then restore", ESC + "[5;10H", ESC + "[s" + ESC + "[20;30H" + ESC + "[u", 10, 5, 0x07},
    {"right past column 80 does not move at all", ESC + "[3;78H", ESC + "[5C", 78, 3, 0x07},
    {"right up to column 80", ESC + "[3;78H", ESC + "[2C", 80, 3, 0x07},
    {"right without a number is one", ESC + "[3;78H", ESC + "[C", 79, 3, 0x07},
    {"two digits, a third is ignored", "", ESC + "[123C", 13, 1, 0x07},
    {"up past row 1 does not move", ESC + "[1;5H", ESC + "[A", 5, 1, 0x07},
    {"up", ESC + "[5;5H", ESC + "[3A", 5, 2, 0x07},
    {"down to the last window row", "", ESC + "[23B", 1, 24, 0x07},
    {"down below the window is ignored", "", ESC + "[24B", 1, 1, 0x07},
    {"left past column 1 does not move", ESC + "[1;10H", ESC + "[10D", 10, 1, 0x07},
    {"left to column 1", ESC + "[1;10H", ESC + "[9D", 1, 1, 0x07},
    {"position row first", "", ESC + "[10;20H", 20, 10, 0x07},
    {"position with f", "", ESC + "[7;3f", 3, 7, 0x07},
    {"position defaults to the corner", ESC + "[10;20H", ESC + "[H", 1, 1, 0x07},
    {"position with the row missing", ESC + "[10;20H", ESC + "[;5f", 5, 1, 0x07},
    {"position with the column missing", "", ESC + "[7H", 1, 7, 0x07},
    {"position outside the window is ignored", ESC + "[3;3H", ESC + "[25;1H", 3, 3, 0x07},
    {"reset, bold, yellow on black", ESC + "[44m", ESC + "[0;1;33m", 1, 1, 0x0E},
    {"background alone keeps the foreground", ESC + "[0;32m", ESC + "[44m", 1, 1, 0x12},
    {"reset with a background gives grey on it", ESC + "[0;1;31m", ESC + "[0;44m", 1, 1, 0x17},
    {"blink adds 128", "", ESC + "[0;5;31m", 1, 1, 0x84},
    {"bold alone brightens the present colour", ESC + "[0;32m", ESC + "[1m", 1, 1, 0x0A},
    {"no parameter resets", ESC + "[1;31;44m", ESC + "[m", 1, 1, 0x07},
    {"J without a parameter resets and clears nothing", "AB" + ESC + "[1;31m", ESC + "[J", 3, 1,
     0x07, 1, 1, "AB"},
    {"0 J resets and erases nothing", "ABC" + ESC + "[1;31m", ESC + "[0J", 4, 1, 0x07, 1, 1, "ABC"},
    {"2 J clears the window", "ABC", ESC + "[2J", 1, 1, 0x07, 1, 1, "   "},
    {"ESC and another character: the glyph, the character swallowed, bold off",
     ESC + "[1m", ESC + "XY" + ESC + "[33m", 3, 1, 0x06, 1, 1, "\x1bY"},
    {"ESC ESC [ starts over", "", ESC + ESC + "[31mZ", 2, 1, 0x04, 1, 1, "Z"},
    {"K is no final: H ends the sequence", ESC + "[5;10H", ESC + "[KHello", 5, 1, 0x07, 1, 1,
     "ello"},
    {"carriage return ends a sequence unexecuted", ESC + "[1;5H", ESC + "[31\rX", 6, 1, 0x07, 1, 5,
     "X"},
    {"tab at column 8 goes to 16", std::string(20, 'x') + ESC + "[1;8H", "\t", 16, 1, 0x07, 1, 1,
     "xxxxxxx        x"},
    {"tab at column 1 goes to 8", "", "\tZ", 9, 1, 0x07, 1, 8, "Z"},
    {"form feed clears and homes", "ABC" + ESC + "[10;10H", "\f", 1, 1, 0x07, 1, 1, "   "},
    {"form feed inside a sequence clears and keeps the sequence", "ABC", ESC + "[3\f1m", 1, 1, 0x04,
     1, 1, "   "},
    {"music letters do not end the sequence", "",
     ESC + "[MT255L64O0CDAB" + "\x0e" + "Z", 2, 1, 0x07, 1, 1, "Z "},
    {"a sequence keeps its first 255 characters", "",
     ESC + "[" + std::string(260, 'x') + "31mZ", 2, 1, 0x07, 1, 1, "Z"},
};

TEST(LocalAnsiWrite, SequencesWholeAndSplitAcrossTwoCalls) {
  // The music case plays once a split; its note times are measured in the music tests, not here.
  ClockSkipDelaysForTesting(true);
  for (const AnsiCase& c : kCases) {
    FreshScreen();
    LocalAnsiWrite(c.setup);
    LocalAnsiWrite(c.input);
    EXPECT_EQ(ConsoleWhereX(), c.column) << c.rule;
    EXPECT_EQ(ConsoleWhereY(), c.row) << c.rule;
    EXPECT_EQ(textScreen.textAttr, c.attr) << c.rule;
    if (!c.text.empty()) {
      EXPECT_EQ(RowText(c.textRow, c.textColumn, c.text.size()), c.text) << c.rule;
    }
    Snapshot whole = Take();

    // Both halves hold at least one byte, so a one-byte input such as the tab has no split. The
    // screen starts over for each split, and setup goes in whole, so a difference can come only
    // from the cut.
    for (size_t split = 1; split < c.input.size(); ++split) {
      FreshScreen();
      LocalAnsiWrite(c.setup);
      LocalAnsiWrite(std::string_view(c.input).substr(0, split));
      LocalAnsiWrite(std::string_view(c.input).substr(split));
      EXPECT_TRUE(Same(Take(), whole)) << c.rule << ", split after " << split;
    }
  }
  // EXPECT does not leave the test on failure, so this line is still reached and later tests get
  // their real delays back.
  ClockSkipDelaysForTesting(false);
}

TEST(LocalAnsiWrite, ColoursCarryFromOneTextToTheNext) {
  FreshScreen();
  LocalAnsiWrite(ESC + "[1;34m");
  LocalAnsiWrite("A");
  LocalAnsiWrite(ESC + "[32m");  // bold is still on
  LocalAnsiWrite("B");
  // Blue is 1 and bold adds 8, giving 09h; the later green, 2, keeps that 8 and gives 0Ah.
  EXPECT_EQ(textScreen.cells[0][0].attr, 0x09);
  EXPECT_EQ(textScreen.cells[0][1].attr, 0x0A);
}

TEST(LocalAnsiWrite, MusicPlaysOnTheSpeakerAndShowsNothing) {
  FreshScreen();
  LocalAnsiWrite(ESC + "[MT255L64O0CDA\x0e");
  std::vector<uint16_t> switches;
  for (const SpeakerEvent& e : SpeakerRecordedEvents()) switches.push_back(e.hz);
  // Each note switches on and then off, and the end of the string switches off once more, hence
  // the two zeros at the end.
  EXPECT_EQ(switches, (std::vector<uint16_t>{65, 0, 73, 0, 110, 0, 0}));
  EXPECT_EQ(RowText(1, 1, 3), "   ");
  EXPECT_EQ(ConsoleWhereX(), 1);
}

TEST(LocalAnsiWrite, MusicCutByCarriageReturnIsNotPlayed) {
  FreshScreen();
  LocalAnsiWrite(ESC + "[MT255CDE\rZ");
  // The carriage return ends the sequence before 0Eh could, so the notes are dropped and Z lands
  // in the first cell.
  EXPECT_TRUE(SpeakerRecordedEvents().empty());
  EXPECT_EQ(RowText(1, 1, 1), "Z");
}

TEST(LocalAnsiInstall, WritesItsNoticeAsALine) {
  FreshScreen();
  LocalAnsiInstall();
  EXPECT_EQ(RowText(1, 1, 36), " ANSI-BBS driver routines installed.");
  EXPECT_EQ(ConsoleWhereX(), 1);
  EXPECT_EQ(ConsoleWhereY(), 2);
}

// Random bytes rich in ESC, brackets, digits and final characters, in windows of several
// shapes: the cursor stays inside the window and nothing outside it changes. "M" is left
// out so that no music string (with its real delays) can start.
TEST(LocalAnsiWrite, RandomBytesStayInsideTheWindow) {
  struct Window {
    int left, top, right, bottom;
  };
  // Edges are inclusive and count from 1, so {40, 20, 42, 22} is only 3 x 3 cells and is soon
  // forced to wrap and scroll.
  const Window windows[] = {{1, 1, 80, 24}, {10, 5, 30, 12}, {40, 20, 42, 22}, {1, 1, 80, 50}};
  const std::string rich = "\x1b\x1b\x1b[[[;;0123456789ABCDHJfmsu\t\r\n\f\b\x0e\x07 xyz";
  // The fixed seed makes a failure repeat with the same bytes.
  std::mt19937 rng(12345);
  for (const Window& w : windows) {
    FreshScreen();
    // The mode has to change before the fill and the window: textScreen.rows bounds the fill, and
    // row 50 exists only with the small font.
    if (w.bottom > 25) ConsoleSetTextMode(kTextModeColour80 + kTextModeFont8x8);
    // The fill differs from a blank in both character and attribute, so a stray clear or scroll
    // outside the window shows.
    for (int r = 0; r < textScreen.rows; ++r)
      for (int col = 0; col < kScreenColumns; ++col) textScreen.cells[r][col] = ScreenCell{'#', 0x70};
    ConsoleWindow(w.left, w.top, w.right, w.bottom);
    Snapshot before = Take();
    for (int round = 0; round < 3000; ++round) {
      std::string chunk;
      int n = 1 + rng() % 24;
      for (int i = 0; i < n; ++i) {
        // About one byte in four is drawn from all 256 values, the others from `rich`, where
        // repeated ESC and [ make sequences start often.
        uint8_t b = (rng() % 4 == 0) ? static_cast<uint8_t>(rng() % 256)
                                     : static_cast<uint8_t>(rich[rng() % rich.size()]);
        if (b == 'M') b = 'N';
        chunk.push_back(static_cast<char>(b));
      }
      LocalAnsiWrite(chunk);
      ASSERT_GE(ConsoleWhereX(), 1);
      ASSERT_LE(ConsoleWhereX(), w.right - w.left + 1);
      ASSERT_GE(ConsoleWhereY(), 1);
      ASSERT_LE(ConsoleWhereY(), w.bottom - w.top + 1);
    }
    for (int r = 0; r < textScreen.rows; ++r)
      for (int col = 0; col < kScreenColumns; ++col) {
        bool inside = r + 1 >= w.top && r + 1 <= w.bottom && col + 1 >= w.left && col + 1 <= w.right;
        if (!inside) {
          ASSERT_EQ(textScreen.cells[r][col].ch, before.cells[r][col].ch) << r + 1 << "," << col + 1;
          ASSERT_EQ(textScreen.cells[r][col].attr, before.cells[r][col].attr);
        }
      }
  }
  EXPECT_TRUE(SpeakerRecordedEvents().empty());
}

}  // namespace
