// The text-file display in a local session on the in-memory console. The page pause and its
// answers need keys typed while the display runs; the end-to-end display tests cover those.
#include "door/display.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "door/input.h"
#include "door/output.h"
#include "door/session.h"
#include "door/supervision.h"
#include "door_fixture.h"
#include "localscreen/localscreen.h"
#include "platform/console/console.h"

namespace {

// Each test starts with a cleared window of 24 rows, no keys waiting and text colour 7. The
// default foreground is 2, so a display that ends by setting the default colour can be told from
// one that leaves the colour alone.
class DisplayTest : public DoorDirTest {
 protected:
  static void SetUpTestSuite() {
    setenv("TABRINEL_CONSOLE", "none", 1);
    ConsoleOpen();
  }
  void SetUp() override {
    DoorDirTest::SetUp();
    DoorResetForTesting();
    doorSession.localMode = true;
    doorSession.defaultForeground = 2;
    KeyboardDropTypeAhead();
    ConsoleWindow(1, 1, 80, 24);
    ConsoleTextColor(7);
    ConsoleTextBackground(0);
    ConsoleClrScr();
    LocalAnsiReset();
  }
  void TearDown() override {
    // Every way out gives the two output flags back.
    EXPECT_TRUE(doorOutput.moreEnabled);
    EXPECT_FALSE(doorOutput.renderLocalAnsi);
    DoorDirTest::TearDown();
  }
  // Rows count from 1, as the console's coordinates do, while ScreenRows counts from 0.
  static std::string Row(int row) { return ScreenRows()[row - 1]; }
};

// Every line ends in CR LF, the last one too, so the cursor comes to rest on the row below the
// text.
std::string Lines(int count) {
  std::string text;
  for (int i = 1; i <= count; ++i) text += "line " + std::to_string(i) + "\r\n";
  return text;
}

// Each variant's content is its own extension in small letters, so row 1 tells which file was
// picked. With no usable variant the file ERROR is shown in its place.
TEST_F(DisplayTest, BareNameTakesTheVariantOfTheGraphicsLevel) {
  struct Case {
    int level;
    std::vector<const char*> present;
    const char* shown;
  } const cases[] = {
      {0, {"", ".ASC", ".ANS", ".MUS"}, "bare"},
      {1, {"", ".ASC", ".ANS", ".MUS"}, "bare"},
      {2, {"", ".ASC", ".ANS", ".MUS"}, "asc"},
      {3, {"", ".ASC", ".ANS", ".MUS"}, "ans"},
      {3, {"", ".ASC"}, "asc"},
      {3, {""}, "bare"},
      {4, {"", ".ASC", ".ANS", ".MUS"}, "mus"},
      {4, {".ANS"}, "ans"},
      {9, {"", ".ASC", ".ANS", ".MUS"}, "mus"},  // above the table: from .MUS downwards
      {9, {".ASC"}, "asc"},
      {-1, {"", ".ASC"}, "error"},  // a negative level tries nothing
      {2, {".ANS"}, "error"},       // no variant at or below the level
  };
  for (const Case& c : cases) {
    // Variants left by the case before would otherwise be found.
    for (const char* ext : {"", ".ASC", ".ANS", ".MUS"}) std::remove((std::string("BULL") + ext).c_str());
    WriteFile("ERROR", "error");
    for (const char* ext : c.present) {
      std::string name = std::string("BULL") + ext;
      // "BULL.ASC" from position 5 is "ASC"; the name without an extension has nothing there and
      // gets "bare".
      std::string content = *ext ? name.substr(5) : "bare";
      for (char& ch : content) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      WriteFile(name, content);
    }
    doorSession.graphicsMode = static_cast<int16_t>(c.level);
    ConsoleClrScr();
    DoorDisplayFile("BULL");
    EXPECT_EQ(Row(1), c.shown) << "level " << c.level;
  }
}

TEST_F(DisplayTest, AnsiVariantRunsWithoutPagePauses) {
  WriteFile("BULL.ANS", Lines(40));
  WriteFile("BULL", Lines(40));
  doorSession.graphicsMode = 3;
  DoorDisplayFile("BULL");  // would wait for a key at line 24 if it paused
  EXPECT_EQ(Row(23), "line 40");
  EXPECT_FALSE(ScreenShows("Continue,Stop,Non-stop ?"));
}

// This test writes no ERROR file, so the built-in message appears. It gives the name without the
// extensions that were tried.
TEST_F(DisplayTest, MissingFileIsNamedAsPassed) {
  struct Case {
    const char* name;
    int level;
    const char* message;
  } const cases[] = {
      {"BULL", 3, "File BULL missing - please inform sysop"},
      {"NEWS.TXT", 0, "File NEWS.TXT missing - please inform sysop"},
      {"BULL", -2, "File BULL missing - please inform sysop"},
  };
  for (const Case& c : cases) {
    ConsoleClrScr();
    doorSession.graphicsMode = static_cast<int16_t>(c.level);
    uint8_t attr = textScreen.textAttr;
    DoorDisplayFile(c.name);
    EXPECT_EQ(Row(1), c.message);
    EXPECT_EQ(ConsoleWhereY(), 2) << "followed by a line end";
    EXPECT_EQ(textScreen.textAttr, attr) << "nothing else changes";
  }
}

TEST_F(DisplayTest, ShowsThroughTheAnsiRendererAndEndsInTheDefaultColour) {
  // Bold yellow is attribute 0E. The second sequence moves to row 5, column 10, so nine blanks
  // precede "There", and its five letters leave the cursor in column 15.
  WriteFile("ART.ANS", "\x1b[1;33mHi\x1b[5;10HThere");
  DoorDisplayFile("ART.ANS");
  EXPECT_EQ(Row(1), "Hi");
  EXPECT_EQ(textScreen.cells[0][0].attr, 0x0E);
  EXPECT_EQ(Row(5), "         There");
  EXPECT_EQ(textScreen.textAttr & 0x0F, 2) << "DoorSetForeground(defaultForeground)";
  EXPECT_EQ(ConsoleWhereX(), 15) << "no line end is written";
}

TEST_F(DisplayTest, CtrlZEndsTheFile) {
  // The literal is split because "d", "e" and "f" are hexadecimal digits and would be read as part
  // of the escape.
  WriteFile("Z.TXT", "abc\x1a" "def\r\n");
  DoorDisplayFile("Z.TXT");
  EXPECT_EQ(Row(1), "abc");
}

TEST_F(DisplayTest, AbortKeysStopAtOnceWithAnEmptyLineAndKeepTheColour) {
  for (const char* key : {"\x0b", "\x03"}) {
    ConsoleClrScr();
    // Colour 5 differs from the default 2, so an abort that set the default colour, as a normal
    // end does, would show.
    ConsoleTextColor(5);
    WriteFile("LONG.TXT", Lines(5));
    // The key is waiting before the display starts, so it takes effect before the first line is
    // shown.
    KeyboardInjectTerminalBytes(key);
    DoorDisplayFile("LONG.TXT");
    EXPECT_EQ(Row(1), "") << int(key[0]);
    EXPECT_EQ(ConsoleWhereY(), 2) << int(key[0]);
    EXPECT_EQ(textScreen.textAttr & 0x0F, 5) << int(key[0]);
  }
}

TEST_F(DisplayTest, CtrlSWaitsForTheNextKeyAndGoesOn) {
  WriteFile("LONG.TXT", Lines(3));
  // Both keys are queued beforehand, as the display runs on the test's own thread and nobody could
  // press the second one during the wait.
  KeyboardInjectTerminalBytes("\x13x");
  DoorDisplayFile("LONG.TXT");
  EXPECT_EQ(Row(3), "line 3");
  EXPECT_FALSE(KeyboardKeyPressed()) << "the resuming key was taken";
}

}  // namespace
