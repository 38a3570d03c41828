// Door input and output as the caller meets them, over an in-memory line on COM1: the bytes
// the caller's terminal receives and the caller's keys as the door decodes them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/door/caller_fixture.h"

namespace {

std::string Bs(int n) { return std::string(static_cast<size_t>(n), '\b'); }
std::string Blanks(int n) { return std::string(static_cast<size_t>(n), ' '); }

using DoorCallerTest = CallerSessionTest;

TEST_F(DoorCallerTest, CursorKeysBecomeControlCodesAndOtherSequencesAreDropped) {
  struct Case {
    const char* name;
    std::string sent;
    std::vector<uint8_t> keys;
  } cases[] = {
      {"up", "\x1b[A", {5}},
      {"down", "\x1b[B", {24}},
      {"right", "\x1b[C", {4}},
      {"left", "\x1b[D", {19}},
      {"one parameter digit is skipped", "\x1b[2A", {5}},
      {"unknown final: all three dropped", "\x1b[Zq", {'q'}},
      {"ESC and a letter at once", "\x1bx", {27, 'x'}},
      {"lone ESC", "\x1b", {27}},
      {"Ctrl-N and Ctrl-A never arrive", std::string("\x0e\x01q"), {'q'}},
      {"a 14 held after a lone ESC arrives", "\x1b\x0e", {27, 14}},
  };
  for (const Case& c : cases) {
    CallerSends(c.sent);
    for (uint8_t expected : c.keys) EXPECT_EQ(DoorReadKey(), expected) << c.name;
    EXPECT_EQ(doorInput.heldKey, 0) << c.name;
    EXPECT_FALSE(DoorKeyPressed()) << c.name;
  }
}

TEST_F(DoorCallerTest, HeldKeyIsNotAKeyPressedButIsReturnedWithoutWaiting) {
  CallerSends("\x1bx");
  EXPECT_EQ(DoorReadKey(), 27);
  EXPECT_EQ(doorInput.heldKey, 'x');
  EXPECT_FALSE(DoorKeyPressed());
  EXPECT_EQ(DoorReadKey(), 'x');
}

// The deliberate rule of the key wait: a caller byte is never thrown away for a local key.
TEST_F(DoorCallerTest, CallerByteAndLocalKeyInTheSamePassAreBothDelivered) {
  CallerSends("c");
  KeyboardInjectTerminalBytes("l");
  EXPECT_EQ(DoorWaitKey(), 'c');
  EXPECT_TRUE(doorInput.lastKeyFromRemote);
  EXPECT_EQ(DoorWaitKey(), 'l');
  EXPECT_FALSE(doorInput.lastKeyFromRemote);
}

TEST_F(DoorCallerTest, ReadLineEchoReachesTheCallerByteForByte) {
  const std::string field = "\x1b[0;30m\x1b[47m" + Blanks(8) + Bs(8);
  const std::string answerColours = "\x1b[1;37m\x1b[40m";
  const std::string normal = "\x1b[0;37m";
  struct Case {
    const char* name;
    bool ansi;
    std::string typed;
    std::string answer;
    std::string received;
  } cases[] = {
      {"a, b, c, Enter", true, "abc\r", "abc",
       field + "abc" + answerColours + Bs(3) + "abc" + Blanks(5) + normal + "\r\n"},
      {"backspace rubs out on both sides", true, "ab\bc\r", "ac",
       field + "ab\b \bc" + answerColours + Bs(2) + "ac" + Blanks(6) + normal + "\r\n"},
      {"ESC and controls echo as dots", true, "\x1b" "z\x02\r", ".z.",
       field + ".z." + answerColours + Bs(3) + ".z." + Blanks(5) + normal + "\r\n"},
      {"no field and no colours without ANSI", false, "ab\r", "ab", "ab\r\n"},
  };
  for (const Case& c : cases) {
    doorSession.ansiEnabled = c.ansi;
    ConsoleGotoXY(20, 10);
    CallerSends(c.typed);
    std::string answer;
    DoorReadLine(answer, 8, true);
    EXPECT_EQ(answer, c.answer) << c.name;
    EXPECT_EQ(Sent(), c.received) << c.name;
  }
}

// From a UTF-8 terminal every byte from 80h up is a character the line decoded: kept and
// echoed as typed. From a code page 437 terminal such a byte may be noise: a dot.
TEST_F(DoorCallerTest, ReadLineKeepsCodePage437LettersOnlyFromAUtf8Caller) {
  doorSession.ansiEnabled = false;
  struct Case {
    LineCharset charset;
    std::string typed, answer, received;
  } const cases[] = {
      {LineCharset::Cp437, "Pi\xA4" "ata\r", "Pi.ata", "Pi.ata\r\n"},
      {LineCharset::Cp437, "\x80\xFE\xFF\r", "...", "...\r\n"},
      {LineCharset::Utf8, "Pi\xC3\xB1" "ata\r", "Pi\xA4" "ata", "Pi\xC3\xB1" "ata\r\n"},
      {LineCharset::Utf8, "\xC3\x87\xE2\x96\xA0\xC2\xA0\r", "\x80\xFE.", "\xC3\x87\xE2\x96\xA0.\r\n"},  // Ç ■ no-break space
      {LineCharset::Utf8, "x\xF0\x9F\x98\x80\x02\r", "x?.", "x?.\r\n"},  // no such character; a control
  };
  for (const Case& c : cases) {
    LineSetCharsetForTesting(1, c.charset);
    CallerSends(c.typed);
    std::string answer;
    DoorReadLine(answer, 40, true);
    EXPECT_EQ(answer, c.answer) << c.typed;
    EXPECT_EQ(Sent(), c.received) << c.typed;
  }
  LineSetCharsetForTesting(1, LineCharset::Cp437);
}

TEST_F(DoorCallerTest, StackedAnswersAreEchoedInWhiteWithoutWaitingOrLineEnd) {
  ConsoleGotoXY(20, 10);
  CallerSends("A;B;C\r");
  std::string answer;
  DoorReadLine(answer, 8, true);
  EXPECT_EQ(answer, "A");
  Sent();
  for (const char* expected : {"B", "C"}) {
    DoorReadLine(answer, 8, true);
    EXPECT_EQ(answer, expected);
    EXPECT_EQ(Sent(), std::string("\x1b[1;37m") + expected + "\x1b[0;37m");
  }
  EXPECT_FALSE(DoorKeyPressed());
}

// The caller's copy of the prompt is only backed over; the sysop's is erased.
TEST_F(DoorCallerTest, PagePauseLeavesThePromptOnTheCallersScreen) {
  DoorClearScreen();
  CallerSends("k");
  std::string expected = "\f";
  for (int i = 1; i <= 23; ++i) {
    DoorWriteLn("line");
    expected += "line\r\n";
  }
  EXPECT_EQ(Sent(), expected + "<More>" + Bs(6));
  EXPECT_FALSE(DoorKeyPressed()) << "the pause took the caller's key";
}

TEST_F(DoorCallerTest, WithoutAnsiOnlyColoursAreDroppedAndLocalModeSendsNothing) {
  doorSession.ansiEnabled = false;
  DoorSetForeground(14);
  DoorSetBackground(1);
  DoorClearScreen();
  DoorGotoXY(10, 5);
  EXPECT_EQ(Sent(), "\f\x1b[5;10f");

  doorSession.ansiEnabled = true;
  doorSession.localMode = true;
  DoorSetForeground(14);
  DoorSetBackground(1);
  DoorClearScreen();
  DoorGotoXY(10, 5);
  DoorWrite("x");
  DoorWriteLn("y");
  EXPECT_EQ(Sent(), "");
  EXPECT_EQ(doorOutput.currentForeground, 14) << "local colours still follow";
}

}  // namespace
