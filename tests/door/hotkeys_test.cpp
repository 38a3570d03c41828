#include "door/hotkeys.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "door/input.h"
#include "door/output.h"
#include "door/session.h"
#include "door/supervision.h"
#include "door_fixture.h"
#include "platform/os/os.h"
#include "platform/console/console.h"

namespace {

class HotKeys : public DoorDirTest {
 protected:
  void SetUp() override {
    DoorDirTest::SetUp();
    ConsoleSetTextMode(kTextModeColour80);
    KeyboardDropTypeAhead();
    DoorResetForTesting();
    doorSession.localMode = true;
    // The chats type faster than a person; the pause after each key is measured nowhere here.
    ClockSkipDelaysForTesting(true);
  }
  void TearDown() override {
    ClockSkipDelaysForTesting(false);
    DoorDirTest::TearDown();
  }
  static std::string Row(int row) { return ScreenRows()[static_cast<size_t>(row - 1)]; }
  static uint8_t Foreground(int column, int row) { return textScreen.cells[row - 1][column - 1].attr & 0x0F; }
};

TEST_F(HotKeys, ArrowsAndFilterKeyChangeOnlyTheirSetting) {
  for (uint8_t scan : {kScanUp, kScanUp, kScanUp, kScanDown}) EXPECT_TRUE(DoorServeHotKey(scan));
  EXPECT_EQ(doorSupervision.timeCredit, 4);
  EXPECT_TRUE(DoorServeHotKey(kScanAltF));
  EXPECT_TRUE(doorOutput.filterActive);
  EXPECT_TRUE(DoorServeHotKey(kScanAltF));
  EXPECT_FALSE(doorOutput.filterActive);
  // Keys that are not the sysop's stay with the application.
  for (uint8_t scan : {59, 71, 75, 77, 16, 0}) EXPECT_FALSE(DoorServeHotKey(scan)) << int(scan);
  EXPECT_EQ(doorSupervision.timeCredit, 4);
  EXPECT_EQ(ScreenRows()[0], "");  // nothing written
}

TEST_F(HotKeys, NoHotKeyReachesTheApplication) {
  struct {
    const char* bytes;
    int credit;
  } cases[] = {{"\x1b[Ax", 2}, {"\x1b[Bx", -2}, {"\x1b" "fx", 0}, {"\x1b" "f\x1b" "fx", 0}};
  for (const auto& c : cases) {
    doorSupervision.timeCredit = 0;
    KeyboardInjectTerminalBytes(c.bytes);
    EXPECT_EQ(DoorWaitKey(), 'x') << testing::PrintToString(std::string(c.bytes));
    EXPECT_EQ(doorSupervision.timeCredit, c.credit);
  }
  // An extended key that is not a hot key arrives as its scan code, as before.
  KeyboardInjectTerminalBytes("\x1bOP");
  EXPECT_EQ(DoorWaitKey(), 59);
}

TEST(ChatWrap, EraseCountOnceTheCursorPassesColumn75) {
  struct {
    int startColumn;
    int cursorColumn;
    int erase;
  } cases[] = {{0, 75, -1}, {40, 75, -1}, {0, 76, 0}, {62, 76, 14}, {75, 76, 1}, {76, 76, 0}};
  for (const auto& c : cases) {
    ChatWord word{c.startColumn, "w"};
    EXPECT_EQ(ChatWrapErase(word, c.cursorColumn), c.erase) << c.startColumn << " " << c.cursorColumn;
  }
}

TEST(ChatWrap, WordFollowsTypingBackspaceBlankAndEnter) {
  ChatWord word;
  ChatNoteKey(word, 'a', 2);
  ChatNoteKey(word, 'b', 3);
  ChatNoteKey(word, 8, 2);
  ChatNoteKey(word, 'c', 3);
  EXPECT_EQ(word.text, "ac");
  EXPECT_EQ(word.startColumn, 0);
  ChatNoteKey(word, ' ', 4);
  EXPECT_EQ(word.text, "");
  EXPECT_EQ(word.startColumn, 4);
  ChatNoteKey(word, 8, 3);  // a backspace over nothing leaves the word empty
  EXPECT_EQ(word.text, "");
  ChatNoteKey(word, 'd', 4);
  ChatNoteKey(word, 13, 1);
  EXPECT_EQ(word.text, "");
  EXPECT_EQ(word.startColumn, 0);
}

// The chat itself, typed on the local keyboard and read back from the local screen.
TEST_F(HotKeys, ChatCarriesAWordPastColumn75ToTheNextLineWhole) {
  KeyboardInjectTerminalBytes(std::string(60, 'x') + " abcdefghijklmnop\x1b");
  SysopChat();
  EXPECT_EQ(Row(2), "Chat mode enabled. ESC exits.");
  EXPECT_EQ(Row(3), std::string(60, 'x'));
  EXPECT_EQ(Row(4), "abcdefghijklmnop\x1b");
  EXPECT_EQ(Foreground(1, 2), 12);
  EXPECT_EQ(Foreground(1, 3), 9);
  EXPECT_EQ(Foreground(1, 4), 9);
  EXPECT_EQ(textScreen.textAttr & 0x0F, 7);  // the default colour again
}

TEST_F(HotKeys, ChatBreaksALineWithoutBlanksAfterColumn75) {
  KeyboardInjectTerminalBytes(std::string(80, 'y') + "\x1b");
  SysopChat();
  EXPECT_EQ(Row(3), std::string(75, 'y'));
  EXPECT_EQ(Row(4), std::string(5, 'y') + "\x1b");
}

TEST_F(HotKeys, ChatCarriesTheWordAsCorrectedByBackspace) {
  KeyboardInjectTerminalBytes(std::string(70, 'x') + " ab\x7f" "cdef\rnext\x1b");
  SysopChat();
  EXPECT_EQ(Row(3), std::string(70, 'x'));
  EXPECT_EQ(Row(4), "acdef");
  EXPECT_EQ(Row(5), "next\x1b");
}

TEST_F(HotKeys, SysopScreensAnnounceThenGiveTheScreenBack) {
  for (auto show : {ShowSystemInfo, ShowSysopHelp}) {
    ConsoleClrScr();
    ConsoleWriteLn("before");
    // An extended key is taken whole: nothing of it is left for the application.
    KeyboardInjectTerminalBytes("\x1b[A");
    show();
    EXPECT_EQ(Row(1), "before");
    EXPECT_EQ(Row(2), "");
    EXPECT_EQ(Row(3), "Sysop using system, please stand-by....");
    EXPECT_FALSE(KeyboardKeyPressed());
    EXPECT_EQ(doorSupervision.timeCredit, 0);
  }
}

}  // namespace
