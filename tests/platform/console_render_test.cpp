#include <gtest/gtest.h>

#include <string>
#include <tuple>

#include "platform/console/console.h"
#include "platform/os/os.h"
#include "platform/text/text.h"

namespace {

class ConsoleRender : public testing::Test {
 protected:
  void SetUp() override {
    ConsoleSetTextMode(kTextModeColour80);
    ConsoleAttachMemoryTerminalForTesting(&terminal);
    ConsoleRefresh();
    terminal.clear();
  }
  void TearDown() override { ConsoleAttachMemoryTerminalForTesting(nullptr); }
  std::string terminal;
};

TEST(Cp437, GlyphsOfControlAndHighBytes) {
  struct {
    uint8_t ch;
    uint32_t codePoint;
    const char* utf8;
  } cases[] = {
      {0x01, 0x263A, "☺"}, {0x1B, 0x2190, "←"}, {0x7F, 0x2302, "⌂"}, {0xB0, 0x2591, "░"},
      {0xDB, 0x2588, "█"}, {0xC9, 0x2554, "╔"}, {'A', 'A', "A"},     {0xFF, 0x00A0, "\u00A0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Cp437ToUnicode(c.ch), c.codePoint) << int(c.ch);
    std::string out;
    Cp437AppendUtf8(c.ch, out);
    EXPECT_EQ(out, c.utf8) << int(c.ch);
    uint8_t back = 0;
    EXPECT_TRUE(UnicodeToCp437(c.codePoint, back));
    EXPECT_EQ(back, c.ch);
  }
  uint8_t unused;
  EXPECT_FALSE(UnicodeToCp437(0x20AC, unused));  // the euro sign came later
  EXPECT_TRUE(UnicodeToCp437(' ', unused));
  EXPECT_EQ(unused, ' ');
}

// Every byte: a-z and the eight accented pairs fold both ways, nothing else moves (ÿ, whose
// Latin-1 neighbour 20h down is ß, included).
TEST(Cp437, CaseFoldingPairsOnlyLettersThatHaveBothCases) {
  std::string pairs = "\x87\x80\x81\x9A\x82\x90\x84\x8E\x86\x8F\x91\x92\x94\x99\xA4\xA5";  // çÇ üÜ éÉ äÄ åÅ æÆ öÖ ñÑ
  for (char c = 'a'; c <= 'z'; ++c) pairs += std::string{c, static_cast<char>(c - 32)};
  uint8_t upper[256], lower[256];
  for (int ch = 0; ch < 256; ++ch) upper[ch] = lower[ch] = static_cast<uint8_t>(ch);
  for (size_t i = 0; i < pairs.size(); i += 2) {
    upper[static_cast<uint8_t>(pairs[i])] = static_cast<uint8_t>(pairs[i + 1]);
    lower[static_cast<uint8_t>(pairs[i + 1])] = static_cast<uint8_t>(pairs[i]);
  }
  for (int ch = 0; ch < 256; ++ch) {
    EXPECT_EQ(Cp437Upper(static_cast<uint8_t>(ch)), upper[ch]) << std::hex << ch;
    EXPECT_EQ(Cp437Lower(static_cast<uint8_t>(ch)), lower[ch]) << std::hex << ch;
  }
}

TEST_F(ConsoleRender, FirstDrawClearsAndErasesEachBlankRow) {
  ConsoleAttachMemoryTerminalForTesting(&terminal);
  ConsoleRefresh();
  EXPECT_EQ(terminal.rfind("\x1b[0m\x1b[H\x1b[2J", 0), 0u);
  EXPECT_EQ(ConsoleTerminalWritesForTesting(), 1);
  size_t erasedRows = 0, blanks = 0;
  for (size_t at = terminal.find("\x1b[K"); at != std::string::npos; at = terminal.find("\x1b[K", at + 1)) ++erasedRows;
  for (char c : terminal) blanks += c == ' ';
  EXPECT_EQ(erasedRows, 25u);
  EXPECT_EQ(blanks, 0u);
}

// Blanks are erased where that is shorter than writing them: to the row's end by EL, a long
// run inside a row by ECH and a move past it; a short run is written.
TEST_F(ConsoleRender, BlankRunsAreErasedWhereThatIsShorter) {
  struct {
    int column, length;
    const char* sent;
  } cases[] = {
      {3, 78, "\x1b[4;3H\x1b[K\x1b[5;1H"},  // the cursor went on to the next row
      {11, 20, "\x1b[4;11H\x1b[20X\x1b[4;31H"},
      {11, 5, "\x1b[4;11H     "},
  };
  for (const auto& c : cases) {
    ConsoleGotoXY(1, 4);
    ConsoleWrite(std::string(kScreenColumns, 'X'));
    ConsoleGotoXY(1, 1);
    ConsoleRefresh();
    terminal.clear();
    ConsoleGotoXY(c.column, 4);
    ConsoleWrite(std::string(static_cast<size_t>(c.length), ' '));
    if (c.column + c.length <= kScreenColumns) ConsoleGotoXY(c.column + c.length, 4);
    ConsoleRefresh();
    EXPECT_EQ(terminal, c.sent) << c.column << "+" << c.length;
  }
}

TEST_F(ConsoleRender, OneChangedCellRedrawsOnlyThatCell) {
  ConsoleGotoXY(40, 12);
  ConsoleTextColor(14);
  ConsoleTextBackground(1);
  ConsolePutGlyph(0xC9);
  ConsoleRefresh();
  // Move there, yellow on blue, the glyph, then the cursor after it.
  EXPECT_EQ(terminal, "\x1b[12;40H\x1b[0;93;44m╔");
  terminal.clear();
  ConsoleRefresh();
  EXPECT_EQ(terminal, "");  // nothing changed, nothing sent
}

TEST_F(ConsoleRender, ColoursBlinkAndCursor) {
  ConsoleTextColor(4 + 128);
  ConsoleTextBackground(6);
  ConsoleWrite("r");
  ConsoleSetCursorShape(0x20, 0);
  ConsoleRefresh();
  // The terminal cursor already stood at the home cell.
  EXPECT_EQ(terminal, "\x1b[0;31;43;5mr\x1b[?25l");
  terminal.clear();
  ConsoleSetCursorShape(6, 7);
  ConsoleGotoXY(10, 3);
  ConsoleRefresh();
  EXPECT_EQ(terminal, "\x1b[3;10H\x1b[?25h");
  terminal.clear();
  ConsoleWrite("\a");
  ConsoleRefresh();
  EXPECT_EQ(terminal, "\a");
}

TEST_F(ConsoleRender, BurstOfOutputIsOneWriteAtRefresh) {
  int before = ConsoleTerminalWritesForTesting();
  for (int i = 0; i < 10000; ++i) ConsoleWrite(std::string(1, static_cast<char>('a' + i % 26)));
  EXPECT_EQ(ConsoleTerminalWritesForTesting(), before);
  ConsoleRefresh();
  EXPECT_EQ(ConsoleTerminalWritesForTesting(), before + 1);
}

TEST_F(ConsoleRender, ModeChangeRedrawsEverything) {
  ConsoleSetTextMode(kTextModeColour80 + kTextModeFont8x8);
  ConsoleGotoXY(1, 50);
  ConsoleWrite("z");
  ConsoleRefresh();
  EXPECT_EQ(terminal.rfind("\x1b[0m\x1b[H\x1b[2J", 0), 0u);
  EXPECT_NE(terminal.find("\x1b[50;1H"), std::string::npos);
  ConsoleSetTextMode(kTextModeColour80);
}

// On a terminal smaller than the screen: the rows that fit from the top, the screen's last
// row on the terminal's last, nothing past its right edge; the note of the size needed first.
TEST_F(ConsoleRender, ASmallerTerminalGetsTheRowsThatFitAndTheLastRowOnItsOwnLast) {
  ConsoleWindow(1, 1, 80, 25);
  for (auto [column, row, text] : {std::tuple{1, 1, "TOP"}, {71, 1, "CUT"}, {1, 23, "ROW23"}, {1, 24, "HIDDEN"},
                                   {1, 25, "STATUS"}}) {
    ConsoleGotoXY(column, row);
    ConsoleWrite(text);
  }
  ConsoleSetTerminalSizeForTesting(70, 24);
  ConsoleRefresh();
  EXPECT_NE(terminal.find("\x1b[24;1H"), std::string::npos) << terminal;
  EXPECT_NE(terminal.find("This terminal is 70x24; the door's whole screen needs 80x25."), std::string::npos);
  for (const char* text : {"TOP", "ROW23"}) EXPECT_NE(terminal.find(text), std::string::npos) << text;
  for (const char* text : {"CUT", "HIDDEN", "STATUS", "\x1b[25;"}) EXPECT_EQ(terminal.find(text), std::string::npos) << text;
  EXPECT_NE(ConsoleSizeNoteUntil(), 0u);

  terminal.clear();
  ClockSetMonotonicOffsetForTesting(5000);  // the note's time is up
  ConsoleRefresh();
  const size_t move = terminal.find("\x1b[24;1H");
  ASSERT_NE(move, std::string::npos) << terminal;
  EXPECT_NE(terminal.find("STATUS", move), std::string::npos) << terminal;
  EXPECT_EQ(terminal.find("HIDDEN"), std::string::npos);
  EXPECT_EQ(ConsoleSizeNoteUntil(), 0u);

  terminal.clear();
  ConsoleSetTerminalSizeForTesting(0, 0);  // grown back: the screen as it is
  ConsoleRefresh();
  ClockSetMonotonicOffsetForTesting(0);
  for (const char* text : {"HIDDEN", "CUT", "\x1b[25;1H"}) EXPECT_NE(terminal.find(text), std::string::npos) << text;
  EXPECT_EQ(terminal.find("This terminal is"), std::string::npos);
}

}  // namespace
