/*
 * Feeds each drop file reader files built byte by byte and checks what it leaves in doorSession
 * and doorLaunch. A builder per format turns a few values into a whole file, ReadFresh resets the
 * globals, writes the file and runs the reader, and the result is compared with an expected
 * Caller. Files that must end the door are read inside a death test, whose child process prints
 * its screen to stderr for a pattern to match. The readers take no arguments, so the working
 * directory, the command line and the globals have to be ready before one is called.
 */
#include "door/dropfiles/dropfiles.h"

#include <cstdio>
#include <cstdlib>

#include "door/launch.h"
#include "door_fixture.h"
#include "util/text.h"

namespace {

class DropFileTest : public DoorDirTest {
 protected:
  // Reads `contents` as `fileName` into a session that starts as `before` (what the command
  // line and the configuration left), in an empty directory on a clear screen.
  static void ReadFresh(void (*reader)(), const char* fileName, const std::string& contents,
                        const DoorSession& before = DoorSession{}) {
    // The directory is emptied because rows spell the file name differently, and a CHAIN.TXT left
    // from one row could be read in place of the next row's chain.txt. The globals are set before
    // the reader runs since it may leave a field alone: the older PCBOARD.SYS keeps the port that
    // came with before.
    ClearDir();
    ConsoleClrScr();
    doorSession = before;
    doorLaunch = DoorLaunch{};
    WriteFile(fileName, contents);
    reader();
  }
  // A drop file whose names carry control bytes, and the names the reader keeps.
  struct NameCase {
    const char* label;
    const char* fileName;
    std::string contents;
    void (*reader)();
    const char* first;
    const char* last;
  };
  static void ExpectNames(const NameCase& c) {
    SCOPED_TRACE(c.label);
    ReadFresh(c.reader, c.fileName, c.contents);
    EXPECT_EQ(doorSession.userFirstName, c.first);
    EXPECT_EQ(doorSession.userLastName, c.last);
  }
  // A drop file that cannot be opened is shown as `message` (a pattern) and ends the door with 0.
  static void ExpectEndsShowing(void (*reader)(), const char* message) {
    // Each non-blank screen row is printed in square brackets, so a pattern that begins and ends
    // with a bracket demands the whole row. A reader that returns without ending the process fails
    // the check too.
    EXPECT_EXIT(
        {
          DumpScreenOnExit();
          reader();
        },
        ::testing::ExitedWithCode(0), message);
  }
};

// The line end follows each line, the last one included. WithLine and FirstLines count on that.
std::string Lines(std::initializer_list<const char*> lines, const char* end = "\r\n") {
  std::string text;
  for (const char* line : lines) text += std::string(line) + end;
  return text;
}

// Fields that every reader sets, checked together so that a row states the whole result.
struct Caller {
  const char* first;
  const char* last;
  // In the rows below graphics is 1 for plain text and 3 for ANSI; a 2 comes only from
  // DORINFOn.DEF, for code 1 without color1.
  int security, timeLeft, graphics;
  bool local;
  int comPort;
  uint32_t baud;
};
bool HasControlByte(const std::string& text) {
  // The cast matters where char is signed: bytes from 0x80 up would be negative there, hence below
  // 0x20, and would wrongly count as control bytes.
  for (char ch : text)
    if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7F) return true;
  return false;
}

void ExpectCaller(const DoorSession& s, const Caller& c) {
  EXPECT_EQ(s.userFirstName, c.first);
  EXPECT_EQ(s.userLastName, c.last);
  EXPECT_EQ(s.securityLevel, c.security);
  EXPECT_EQ(s.timeLeft, c.timeLeft);
  EXPECT_EQ(s.graphicsMode, c.graphics);
  EXPECT_EQ(s.localMode, c.local);
  EXPECT_EQ(s.comPort, c.comPort);
  EXPECT_EQ(s.baudRate, c.baud);
}

// ---------------------------------------------------------------------------------------
// Microsoft Binary Format singles, with byte patterns worked out by hand.

TEST(MbfSingle, DecodesKnownValues) {
  // The last byte is the exponent plus 128, the top bit of the third byte is the sign, and the
  // leading mantissa bit is implied. For 600, 8Ah - 128 = 10, and 16h with the implied bit is 96h
  // = 150, so the value is 150 / 256 * 1024 = 600. Setting the sign bit of 1.0 gives the -1.0
  // beside it.
  struct Case {
    unsigned char bytes[4];
    double value;
  } const cases[] = {
      {{0x00, 0x00, 0x00, 0x81}, 1.0},     {{0x00, 0x00, 0x80, 0x81}, -1.0},
      {{0x00, 0x00, 0x00, 0x80}, 0.5},     {{0x00, 0x00, 0x16, 0x8A}, 600.0},
      {{0x00, 0x00, 0x61, 0x8B}, 1800.0},  {{0x00, 0x00, 0x34, 0x87}, 90.0},
      {{0x00, 0x00, 0x00, 0x91}, 65536.0}, {{0x00, 0x00, 0x35, 0x87}, 90.5},
      {{0xFF, 0xFF, 0xFF, 0x00}, 0.0},  // exponent 0 is zero whatever the mantissa
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(MbfSingleToDouble(c.bytes), c.value) << c.value;
}

// ---------------------------------------------------------------------------------------
// DORINFOn.DEF

std::string Dorinfo(const char* port, const char* speed, const char* first, const char* last,
                    const char* graphics, const char* security, const char* minutes) {
  return Lines({"THE BOARD", "SYSOP", "NAME", port, speed, "0", first, last, "CITY", graphics, security, minutes});
}

TEST_F(DropFileTest, DorinfoFillsTheCallerFromItsLines) {
  struct Case {
    const char* label;
    // Command-line parameter 1 chooses the file and becomes the node: 3 opens dorinfo3.def and
    // gives node 3.
    const char* param;
    const char* fileName;
    std::string contents;
    // graphics is the file's code plus 1, or plus 2 with color1: code 1 gives 2 in the first row
    // and 3 in the COLOR1 row. An empty line counts as code 0.
    bool color1;
    // local is expected when either the port or the speed comes out as 0: COM0 at 9600 BAUD is
    // local, and so is COM1 with BAUD 2400, where no number stands before the word.
    Caller caller;
    int node;
  } const cases[] = {
      {"a remote caller", "1", "DORINFO1.DEF", Dorinfo("COM2", "2400 BAUD,N,8,1", "john", "smith", "1", "100", "45"),
       false, {"JOHN", "SMITH", 100, 45, 2, false, 2, 2400}, 1},
      {"COM0 is local whatever the speed", "1", "DORINFO1.DEF",
       Dorinfo("COM0", "9600 BAUD", "A", "B", "2", "5", "10"), false, {"A", "B", 5, 10, 3, true, 0, 9600}, 1},
      {"19200 BAUD", "1", "DORINFO1.DEF", Dorinfo("COM1", "19200 baud,N,8,1", "A", "B", "0", "0", "0"), false,
       {"A", "B", 0, 0, 1, false, 1, 19200}, 1},
      {"a bare speed, as ENiGMA writes it", "1", "DORINFO1.DEF", Dorinfo("COM1", "57600", "A", "B", "0", "0", "0"),
       false, {"A", "B", 0, 0, 1, false, 1, 57600}, 1},
      {"no BAUD and no number is local", "1", "DORINFO1.DEF", Dorinfo("COM1", "LOCAL", "A", "B", "0", "0", "0"),
       false, {"A", "B", 0, 0, 1, true, 1, 0}, 1},
      {"a bare 0 is local", "1", "DORINFO1.DEF", Dorinfo("COM1", " 0", "A", "B", "0", "0", "0"), false,
       {"A", "B", 0, 0, 1, true, 1, 0}, 1},
      {"speed 0 is local", "1", "DORINFO1.DEF", Dorinfo("COM1", "0 BAUD", "A", "B", "0", "0", "0"), false,
       {"A", "B", 0, 0, 1, true, 1, 0}, 1},
      {"BAUD at the start", "1", "DORINFO1.DEF", Dorinfo("COM1", "BAUD 2400", "A", "B", "0", "0", "0"), false,
       {"A", "B", 0, 0, 1, true, 1, 0}, 1},
      {"speeds above 32767", "1", "DORINFO1.DEF", Dorinfo("COM1", "115200 BAUD", "A", "B", "0", "0", "0"),
       false, {"A", "B", 0, 0, 1, false, 1, 115200}, 1},
      {"COLOR1 counts the code one higher", "1", "DORINFO1.DEF",
       Dorinfo("COM1", "2400 BAUD", "A", "B", " 1 ", " 20 ", " 30 "), true, {"A", "B", 20, 30, 3, false, 1, 2400}, 1},
      {"a short port line", "1", "DORINFO1.DEF", Dorinfo("COM", "2400 BAUD", "A", "B", "0", "0", "0"), false,
       {"A", "B", 0, 0, 1, true, 0, 2400}, 1},
      {"names cut to 30", "1", "DORINFO1.DEF",
       Dorinfo("COM1", "2400 BAUD", "abcdefghijklmnopqrstuvwxyzABCDEFGHI", "x", "0", "0", "0"), false,
       {"ABCDEFGHIJKLMNOPQRSTUVWXYZABCD", "X", 0, 0, 1, false, 1, 2400}, 1},
      {"node from parameter 1, lower-case file, LF ends", "3", "dorinfo3.def",
       Lines({"B", "S", "N", "COM4", "14400 BAUD", "0", "mary", "jones", "", "2", "10", "60"}, "\n"), false,
       {"MARY", "JONES", 10, 60, 3, false, 4, 14400}, 3},
      {"empty lines read as nothing", "2", "DORINFO2.DEF",
       Lines({"B", "S", "N", "COM1", "2400 BAUD", "0", "Al", "", "", "", "", "15"}), false,
       {"AL", "", 0, 15, 1, false, 1, 2400}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    DoorSession before{};
    before.color1 = c.color1;
    // The row with an empty security line expects 0, so starting from 999 shows that the reader
    // stores the field even then.
    before.securityLevel = 999;
    SetParams({c.param});
    ReadFresh(ReadDorinfo, c.fileName, c.contents, before);
    ExpectCaller(doorSession, c.caller);
    EXPECT_EQ(doorSession.nodeNumber, c.node);
  }
}

TEST_F(DropFileTest, DorinfoThatCannotBeOpenedEndsWithCodeZero) {
  SetParams({"7"});
  ExpectEndsShowing(ReadDorinfo, "\\[Can't open DORINFO7\\.DEF\\]");
}

// ---------------------------------------------------------------------------------------
// PCBOARD.SYS

struct PcbField {
  size_t offset;
  std::string bytes;
};
// Lays the fields over a record of pad bytes. replace takes out as many bytes as it puts in, so
// offsets, counted from 0, stay true and the record keeps its size, provided that each field ends
// inside it; one reaching past the end would lengthen the record.
std::string PcbRecord(std::initializer_list<PcbField> fields, size_t size = 128, char pad = ' ') {
  std::string record(size, pad);
  for (const PcbField& f : fields) record.replace(f.offset, f.bytes.size(), f.bytes);
  return record;
}
// The length is given because these strings begin with a NUL byte; without it the constructor
// would stop there and the string would be empty.
const std::string kMbfZero("\0\0\0\0", 4);
const std::string kMbf90("\0\0\x34\x87", 4);
const std::string kMbf600("\0\0\x16\x8A", 4);
const std::string kMbf1800("\0\0\x61\x8B", 4);
const std::string kMbf65536("\0\0\0\x91", 4);

// The expected minutes are the singles at 72 and 76 added, less the one at 80, divided by 60,
// rounded and held within 0 to 255. 600 + 1800 - 600 gives 30; 90 alone gives 1.5 and so 2; 65536
// + 1800 - 600 is about 1112 minutes and gives 255; 600 + 600 - 1800 is negative and gives 0.
std::string OldRecord(char speed, const std::string& name, char graphics, const std::string& a,
                      const std::string& b, const std::string& c) {
  return PcbRecord({{10, std::string(1, speed)}, {14, name}, {57, std::string(1, graphics)},
                    {72, a}, {76, b}, {80, c}});
}

TEST_F(DropFileTest, PcboardOldFillsTheCallerFromTheRecord) {
  struct Case {
    const char* label;
    std::string record;
    // The name is split at its first blank and later blanks are dropped: JOHN VAN DYKE becomes
    // JOHN and VANDYKE, and a name that starts with a blank has an empty first name.
    Caller caller;
  } const cases[] = {
      {"name split once, later blanks dropped", OldRecord('2', "JOHN VAN DYKE", '1', kMbf600, kMbf1800, kMbf600),
       {"JOHN", "VANDYKE", 0, 30, 3, false, 2, 2400}},
      {"a name starting with a blank", OldRecord('1', " mary smith", '0', kMbfZero, kMbf90, kMbfZero),
       {"", "MARYSMITH", 0, 2, 1, false, 2, 1200}},
      {"NUL padding", OldRecord('4', std::string("ANN\0LEE\0\0\0", 10), '1', kMbfZero, kMbf600, kMbfZero),
       {"ANN", "LEE", 0, 10, 3, false, 2, 4800}},
      {"speed code 9", OldRecord('9', "A B", '1', kMbfZero, kMbfZero, kMbfZero), {"A", "B", 0, 0, 3, false, 2, 9600}},
      {"speed code L is local at 300", OldRecord('L', "A B", '1', kMbfZero, kMbfZero, kMbfZero),
       {"A", "B", 0, 0, 3, true, 2, 300}},
      {"speed code 3 is remote at 300", OldRecord('3', "A B", '1', kMbfZero, kMbfZero, kMbfZero),
       {"A", "B", 0, 0, 3, false, 2, 300}},
      {"more than 255 minutes", OldRecord('2', "A B", '1', kMbf65536, kMbf1800, kMbf600),
       {"A", "B", 0, 255, 3, false, 2, 2400}},
      {"time below zero gives none", OldRecord('2', "A B", '1', kMbf600, kMbf600, kMbf1800),
       {"A", "B", 0, 0, 3, false, 2, 2400}},
      {"a 144-byte record", OldRecord('2', "A B", '1', kMbfZero, kMbf90, kMbfZero) + std::string(16, '\0'),
       {"A", "B", 0, 2, 3, false, 2, 2400}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    DoorSession before{};
    before.comPort = 2;  // from the configuration: this layout names no port
    // The rows expect 0 here, so the reader has to overwrite the 77. In the same way localMode
    // starts as true and must be cleared by every speed code but L.
    before.securityLevel = 77;
    before.localMode = true;
    ReadFresh(ReadPcboardOld, "PCBOARD.SYS", c.record, before);
    ExpectCaller(doorSession, c.caller);
  }
}

// minutes is two bytes, low byte first: 3C 00 is 60 and 00 01 is 256. The full name has the 25
// bytes from 84 up to the minutes at 109, which is why PRINCE is filled up with 19 NULs.
std::string NewRecord(char graphics, const std::string& speed, const std::string& first,
                      const std::string& full, const std::string& minutes, char port) {
  return PcbRecord({{11, std::string(1, graphics)}, {18, speed}, {25, first}, {84, full},
                    {109, minutes}, {125, std::string(1, port)}});
}

TEST_F(DropFileTest, PcboardNewFillsTheCallerAndShowsWhatItRead) {
  struct Case {
    const char* label;
    std::string record;
    // The first name comes from its own field and the last name from the full name, after its
    // blank. Without a blank the whole full name is taken, so PRINCE appears twice. Security is 50
    // in every row, although NewRecord puts no such value into the record.
    Caller caller;
    // Rows the reader prints, compared whole; an empty list checks nothing. The Baud row shows the
    // first four characters of the field and then the number read, so 120 is printed although 1200
    // is stored. FF FF is printed unsigned as 65535 and stored signed as -1.
    std::vector<std::string> screen;
  } const cases[] = {
      {"a caller at 2400", NewRecord('Y', "2400 ", "john", "JOHN SMITH", std::string("\x3C\x00", 2), '1'),
       {"JOHN", "SMITH", 50, 60, 3, false, 1, 2400},
       {"      Port:1 - 1", "      Baud:2400 - 2400 Err:0", "  Time Left:60"}},
      {"19200", NewRecord('N', "19200", "A", "A B", std::string("\x05\x00", 2), '2'),
       {"A", "B", 50, 5, 1, false, 2, 19200}, {"      Baud:1920 - 19200 Err:0"}},
      {"LOCAL", NewRecord('7', "LOCAL", "SYSOP", "SYSOP X", std::string("\x00\x01", 2), '1'),
       {"SYSOP", "X", 50, 256, 1, true, 0, 0},
       {"      Port:1 - 0", "      Baud:LOCA - 0 Err:1", "  Time Left:256"}},
      {"120 means 1200", NewRecord('Y', "  120", "A", "A B", std::string("\x01\x00", 2), '3'),
       {"A", "B", 50, 1, 3, false, 3, 1200}, {"      Baud:  12 - 120 Err:0"}},
      {"240 means 2400", NewRecord('Y', "  240", "A", "A B", std::string("\x01\x00", 2), '3'),
       {"A", "B", 50, 1, 3, false, 3, 2400}, {}},
      {"unknown graphics flag is plain text", NewRecord('x', "9600 ", "A", "A B", std::string("\x01\x00", 2), '1'),
       {"A", "B", 50, 1, 1, false, 1, 9600}, {}},
      {"a full name without a blank is the last name",
       NewRecord('Y', "9600 ", "PRINCE", std::string("PRINCE") + std::string(19, '\0'), std::string("\x01\x00", 2), '1'),
       {"PRINCE", "PRINCE", 50, 1, 3, false, 1, 9600}, {}},
      {"negative minutes and a blank port", NewRecord('Y', "9600 ", "A", "A B", std::string("\xFF\xFF", 2), ' '),
       {"A", "B", 50, -1, 3, true, 0, 9600}, {"      Port:  - 0", "  Time Left:65535"}},
      {"blank names keep one blank", NewRecord('Y', "9600 ", "", "", std::string("\x01\x00", 2), '1'),
       {" ", " ", 50, 1, 3, false, 1, 9600}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ReadFresh(ReadPcboardNew, "PCBOARD.SYS", c.record);
    ExpectCaller(doorSession, c.caller);
    for (const std::string& line : c.screen) EXPECT_TRUE(ScreenShows(line)) << line;
  }
}

TEST_F(DropFileTest, PcboardNamesArePaddingTrimmedWhetherBlankOrNul) {
  std::string record = PcbRecord({{11, "Y"}, {18, "2400 "}, {109, std::string("\x01\x00", 2)}, {125, "1"}},
                                 144, '\0');
  // Blanks stand before or inside these names and NULs behind them. The two leading blanks must
  // not make the first name empty, and the two between MARY and LOU count as one break.
  record.replace(25, 6, "  mary");
  record.replace(84, 9, "MARY  LOU");
  WriteFile("pcboard.sys", record);
  ReadPcboardNew();
  EXPECT_EQ(doorSession.userFirstName, "MARY");
  EXPECT_EQ(doorSession.userLastName, "LOU");
  EXPECT_EQ(doorSession.baudRate, 2400);
}

TEST_F(DropFileTest, PcboardOpenFailuresAndShortFiles) {
  ExpectEndsShowing(ReadPcboardOld, "\\[Can't read system file PCBOARD\\.SYS\\]");
  ExpectEndsShowing(ReadPcboardNew, "\\[\\.\\.\\.Unable to open PCBoard\\.Sys file\\.\\.\\.\\]");
  // 127 bytes is one short of the record: the file opens but cannot fill it, and the door ends
  // with code 100, not with the 0 of a missing file. The two checks above need an empty directory,
  // so the file is written only now.
  WriteFile("PCBOARD.SYS", std::string(127, ' '));
  EXPECT_EXIT(ReadPcboardOld(), ::testing::ExitedWithCode(100), "");
  EXPECT_EXIT(ReadPcboardNew(), ::testing::ExitedWithCode(100), "");
}

// ---------------------------------------------------------------------------------------
// CHAIN.TXT

std::string Chain(const char* name, const char* security, const char* ansi, const char* remote,
                  const char* seconds, const char* speed, const char* port, const char* board,
                  const char* sysop) {
  return Lines({"1", name, "ALIAS", "", "", "", "", "", "", "", security, "", "", ansi, remote, seconds, "", "", "",
                speed, port, board, sysop, "line 24 is never read"});
}

TEST_F(DropFileTest, ChainTxtFillsTheCallerBoardAndSysop) {
  struct Case {
    const char* label;
    const char* fileName;
    std::string contents;
    // Seconds are divided by 60 and rounded: 89 gives 1 and 90.5 gives 2. A 0 in the flags means
    // plain text and local, but an empty line does not: the last row has both empty and expects
    // graphics 3 and a remote caller. Unlike in DORINFOn.DEF, speed 0 and port 0 do not make the
    // session local.
    Caller caller;
    const char* board;
    const char* sysopFirst;
    // The sysop's name loses its later blanks while the caller's keeps them: JOHN VAN DYKE gives
    // VANDYKE here and VAN DYKE in the Caller.
    const char* sysopLast;
  } const cases[] = {
      {"a remote caller", "CHAIN.TXT",
       Chain("JOHN VAN DYKE", "50", "1", "1", "3600.000", "2400", "1", "The Board", "JOHN VAN DYKE"),
       {"JOHN", "VAN DYKE", 50, 60, 3, false, 1, 2400}, "The Board", "JOHN", "VANDYKE"},
      {"plain text, local whatever the speed", "chain.txt",
       Chain("mary", "10", "0", "0", "89.000", "9600", "2", "B", "Sys"),
       {"mary", "", 10, 1, 1, true, 2, 9600}, "B", "Sys", ""},
      {"90 seconds round up", "chain.txt", Chain("A B", "0", "1", "1", " 90.5 ", "0", "0", "B", "S Op"),
       {"A", "B", 0, 2, 3, false, 0, 0}, "B", "S", "Op"},
      {"seconds without a fraction", "chain.txt", Chain("A B", "0", "1", "1", "5400", "0", "0", "B", "S"),
       {"A", "B", 0, 90, 3, false, 0, 0}, "B", "S", ""},
      {"LF line ends", "chain.txt",
       "1\nA B\n\n\n\n\n\n\n\n\n7\n\n\n1\n1\n600.0\n\n\n\n38400\n3\nLinux Board\nX Y Z\n",
       {"A", "B", 7, 10, 3, false, 3, 38400}, "Linux Board", "X", "YZ"},
      {"a file ending after the seconds reads empty lines", "chain.txt",
       Lines({"1", "SOLO", "", "", "", "", "", "", "", "", "", "", "", "", "", "0.000"}),
       {"SOLO", "", 0, 0, 3, false, 0, 0}, "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ReadFresh(ReadChainTxt, c.fileName, c.contents);
    ExpectCaller(doorSession, c.caller);
    EXPECT_EQ(doorSession.bbsName, c.board);
    EXPECT_EQ(doorSession.sysopFirstName, c.sysopFirst);
    EXPECT_EQ(doorSession.sysopLastName, c.sysopLast);
    EXPECT_TRUE(ScreenShows("Opening file \"Chain.txt\""));
  }
}

TEST_F(DropFileTest, ChainTxtCutsTheBoardNameTo70) {
  WriteFile("chain.txt", Chain("A B", "0", "1", "1", "60", "0", "0", std::string(100, 'b').c_str(), "S"));
  ReadChainTxt();
  EXPECT_EQ(doorSession.bbsName, std::string(70, 'b'));
}

// ---------------------------------------------------------------------------------------
// INFO.BBS and CALLINFO.BBS

TEST_F(DropFileTest, InfoBbsFillsTheCaller) {
  struct Case {
    const char* label;
    std::string contents;
    Caller caller;
  } const cases[] = {
      {"a remote ANSI caller", Lines({"MARY ANN SMITH", "9600", "2", "20", "FALSE", "x", "45", "TRUE", "x"}),
       {"MARY", "ANN SMITH", 20, 45, 3, false, 2, 9600}},
      {"lower-case true: local, but plain text", Lines({"Al", "0", "0", "1", "true", "", "5", "true"}, "\n"),
       {"Al", "", 1, 5, 1, true, 0, 0}},
      {"seven lines, all empty but the time", Lines({"", "", "", "", "", "", "0"}), {"", "", 0, 0, 1, false, 0, 0}},
      {"names cut to 30",
       Lines({"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghij KLMNOPQRSTUVWXYZabcdefghijklmnop q", "", "", "", "", "", "0"}),
       {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcd", "KLMNOPQRSTUVWXYZabcdefghijklmn", 0, 0, 1, false, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ReadFresh(ReadInfoBbs, "INFO.BBS", c.contents);
    ExpectCaller(doorSession, c.caller);
    EXPECT_TRUE(ScreenShows("Opening file \"info.bbs\""));
  }
}

std::string Callinfo(const char* name, const char* security, const char* minutes, const char* mode,
                     const char* kind, const char* port, const char* speed) {
  std::vector<std::string> lines(31);
  lines[0] = name;
  lines[3] = security;
  lines[4] = minutes;
  lines[5] = mode;
  lines[27] = kind;
  lines[28] = port;
  lines[30] = speed;
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text + "line 32\r\n";
}

TEST_F(DropFileTest, CallinfoBbsFillsTheCaller) {
  struct Case {
    const char* label;
    std::string contents;
    Caller caller;
  } const cases[] = {
      {"a remote caller", Callinfo("MARY ANN SMITH", "30", "60", "Color", "Remote", "COM2", "14400"),
       {"MARY", "ANN SMITH", 30, 60, 3, false, 2, 14400}},
      {"a local mono session", Callinfo("A B", "1", "5", "MONO", "Local", "COMX", "0"),
       {"A", "B", 1, 5, 1, true, 0, 0}},
      {"20 lines only", Lines({"A B", "", "", "9", "8", "COLOR", "", "", "", "", "", "", "", "", "", "", "", "", "",
                              ""}),
       {"A", "B", 9, 8, 3, true, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ReadFresh(ReadCallinfoBbs, "callinfo.BBS", c.contents);
    ExpectCaller(doorSession, c.caller);
    EXPECT_TRUE(ScreenShows("Opening file \"Callinfo.bbs\""));
  }
}

TEST_F(DropFileTest, TextDropFilesThatCannotBeOpenedEndWithCodeZero) {
  ExpectEndsShowing(ReadChainTxt, "\\[Error in opening \"Chain\\.txt\"\\]");
  ExpectEndsShowing(ReadInfoBbs, "\\[Error in opening \"info\\.bbs\"\\]");
  ExpectEndsShowing(ReadCallinfoBbs, "\\[Error in opening \"Callinfo\\.bbs\"\\]");
}

// ---------------------------------------------------------------------------------------
// Damaged files: whatever the bytes, a reader finishes or ends the door with code 0 (a line the
// session cannot run without), and the texts it kept stay within capacity either way.

// An exit procedure, so that it sees the fields on both ways out; a fault exits with 3.
void ExitUnlessFieldsFit() {
  const DoorSession& s = doorSession;
  bool fit = s.userFirstName.size() <= kNameCapacity && s.userLastName.size() <= kNameCapacity &&
             s.sysopFirstName.size() <= kNameCapacity && s.sysopLastName.size() <= kNameCapacity &&
             s.bbsName.size() <= kBbsNameCapacity;
  for (const std::string* text : {&s.userFirstName, &s.userLastName, &s.sysopFirstName, &s.sysopLastName, &s.bbsName})
    fit = fit && !HasControlByte(*text);
  if (!fit) {
    std::fprintf(stderr, "a field overran or kept a control byte\n");
    // _Exit leaves at once with 3 and runs no further exit handlers, so nothing later can turn the
    // code back into the 0 that the death test accepts.
    std::_Exit(3);
  }
}

TEST_F(DropFileTest, GarbageNeverOverrunsAField) {
  std::string garbage;
  // A fixed seed gives the same bytes in every run, so a failure can be repeated. The unsigned
  // arithmetic wraps by definition, and the shift skips the lowest bits because in such a
  // generator they repeat quickly.
  uint32_t state = 12345;
  for (int i = 0; i < 40000; ++i) {
    state = state * 1103515245u + 12345u;
    const char ch = static_cast<char>(state >> 16);
    garbage += ch == 0x1A ? 'z' : ch;  // keep Ctrl-Z out so that every line is read
  }
  const std::string longLines = std::string(5000, 'A') + " " + std::string(5000, 'B') + "\n";
  for (const std::string& contents : {garbage, longLines + longLines + longLines}) {
    SetParams({"1"});
    for (const char* name : {"DORINFO1.DEF", "CHAIN.TXT", "INFO.BBS", "CALLINFO.BBS", "PCBOARD.SYS"}) {
      WriteFile(name, contents);
    }
    for (void (*reader)() : {ReadDorinfo, ReadChainTxt, ReadInfoBbs, ReadCallinfoBbs, ReadPcboardOld, ReadPcboardNew}) {
      doorSession = DoorSession{};
      // ProgramExit(0) follows a reader that returns, so that the exit procedure checks the fields
      // then too; a statement that simply came to its end would fail the death test.
      EXPECT_EXIT(
          {
            ExitChainInstall(ExitUnlessFieldsFit);
            reader();
            ProgramExit(0);
          },
          ::testing::ExitedWithCode(0), "");
    }
  }
}

// A name such as EVIL ESC ]0;PWN BEL would retitle (or worse) the terminal of every caller who
// later sees it in a record: each reader stores the control bytes as dots.
TEST_F(DropFileTest, ControlBytesInTextsBecomeDotsInEveryFormat) {
  // Only ESC and BEL become dots; the printable bytes between them stay, which gives EVIL.]0;PWN.
  // as the expected text. It holds no blank, so splitting the name leaves it whole as the first
  // name.
  const std::string evil = "EVIL\x1b]0;PWN\x07";
  const NameCase cases[] = {
      {"DORINFO", "DORINFO1.DEF", Dorinfo("COM1", "2400 BAUD", evil.c_str(), "x\x7fy", "0", "0", "0"), ReadDorinfo,
       "EVIL.]0;PWN.", "X.Y"},
      {"CHAIN.TXT", "CHAIN.TXT",
       Chain((evil + " VAN\x1b[2J").c_str(), "0", "1", "1", "60", "0", "0", "Board\x1b[5m", "Sy\x01 Op\x7f"),
       ReadChainTxt, "EVIL.]0;PWN.", "VAN.[2J"},
      {"INFO.BBS", "INFO.BBS", Lines({(evil + " B\x1b").c_str(), "9600", "1", "1", "FALSE", "", "5", "TRUE"}),
       ReadInfoBbs, "EVIL.]0;PWN.", "B."},
      {"CALLINFO.BBS", "CALLINFO.BBS", Callinfo((evil + " B\x1b").c_str(), "1", "5", "COLOR", "REMOTE", "COM1", "9600"),
       ReadCallinfoBbs, "EVIL.]0;PWN.", "B."},
      {"PCBOARD.SYS older", "PCBOARD.SYS", OldRecord('2', "EV\x1bIL B\x07", '1', kMbfZero, kMbfZero, kMbfZero),
       ReadPcboardOld, "EV.IL", "B."},
      {"PCBOARD.SYS newer", "PCBOARD.SYS",
       NewRecord('Y', "2400 ", "EV\x1bIL", "EV\x1bIL B\x7f", std::string("\x01\x00", 2), '1'), ReadPcboardNew,
       "EV.IL", "B."},
  };
  SetParams({"1"});
  for (const NameCase& c : cases) ExpectNames(c);
  // NameCase has no fields for the board and the sysop, so the CHAIN.TXT row is read once more to
  // check them. cases[1] must stay that row.
  ClearDir();
  WriteFile("CHAIN.TXT", cases[1].contents);
  ReadChainTxt();
  EXPECT_EQ(doorSession.bbsName, "Board.[5m");
  EXPECT_EQ(doorSession.sysopFirstName, "Sy.");
  EXPECT_EQ(doorSession.sysopLastName, "Op.");
}

}  // namespace

namespace {

// ---------------------------------------------------------------------------------------
// DOOR32.SYS and DOOR.SYS, in the shapes today's boards write them.

using NewDropFileTest = DropFileTest;

std::string Door32(const char* comm, const char* handle, const char* name, const char* emulation,
                   const char* end = "\n") {
  return Lines({comm, handle, "38400", "Synchronet BBS for Linux Version 3.19b", "12", name, "Johnny", "50", "60",
                emulation, "3"},
               end);
}

TEST_F(NewDropFileTest, Door32FillsTheCallerAndNamesTheLine) {
  struct Case {
    const char* label;
    const char* fileName;
    std::string contents;
    // The port is not in the file: a remote caller is expected with 1 and a local one with 0. A
    // file that stops after the minutes gives plain text and node 0.
    Caller caller;
    int node;
    // Handle -1 gives stdio with type 0 or 2, and handle 1 does so with type 2. Handle 7 with type
    // 2 becomes telnet:7 and handle 5 with type 1 becomes fd:5. Type 0 with handle 9 is a local
    // session, which has no line to name.
    const char* line;  // the line setting handed to the line layer, "" for none
  } const cases[] = {
      {"a board's standard I/O mode: type 0, handle -1", "door32.sys", Door32("0", "-1", "john smith", "1"),
       {"JOHN", "SMITH", 50, 60, 3, false, 1, 38400}, 3, "stdio"},
      {"a socket by handle", "DOOR32.SYS", Door32("2", "7", "Mary Ann Lee", "1", "\r\n"),
       {"MARY", "ANN LEE", 50, 60, 3, false, 1, 38400}, 3, "telnet:7"},
      {"ENiGMA's stdio mode: type 2, handle -1", "door32.sys", Door32("2", "-1", "a b", "1"),
       {"A", "B", 50, 60, 3, false, 1, 38400}, 3, "stdio"},
      {"handle 1 (standard I/O on Unix)", "door32.sys", Door32("2", "1", "a b", "1"),
       {"A", "B", 50, 60, 3, false, 1, 38400}, 3, "stdio"},
      {"a serial line by descriptor", "door32.sys", Door32("1", "5", "a b", "1"),
       {"A", "B", 50, 60, 3, false, 1, 38400}, 3, "fd:5"},
      {"a local session (as WWIV writes it on Linux)", "door32.sys", Door32("0", "9", "a b", "1"),
       {"A", "B", 50, 60, 3, true, 0, 38400}, 3, ""},
      {"emulation 0 is plain text", "door32.sys", Door32("2", "7", "a b", "0"),
       {"A", "B", 50, 60, 1, false, 1, 38400}, 3, "telnet:7"},
      {"RIP takes ANSI", "door32.sys", Door32("2", "7", "a b", "3"), {"A", "B", 50, 60, 3, false, 1, 38400}, 3,
       "telnet:7"},
      {"no real name: the alias", "door32.sys", Door32("2", "7", "", "1"),
       {"JOHNNY", "", 50, 60, 3, false, 1, 38400}, 3, "telnet:7"},
      {"NUL padding after the last line", "door32.sys", Door32("2", "7", "a b", "1") + std::string(40, '\0'),
       {"A", "B", 50, 60, 3, false, 1, 38400}, 3, "telnet:7"},
      {"a file ending after the time", "door32.sys", Lines({"2", "7", "2400", "BBS", "1", "solo", "", "", "15"}),
       {"SOLO", "", 0, 15, 1, false, 1, 2400}, 0, "telnet:7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ReadFresh(ReadDoor32Sys, c.fileName, c.contents);
    doorSession.userFirstName = UpperText(doorSession.userFirstName);  // as start-up does
    doorSession.userLastName = UpperText(doorSession.userLastName);
    ExpectCaller(doorSession, c.caller);
    EXPECT_EQ(doorSession.nodeNumber, c.node);
    EXPECT_EQ(doorLaunch.lineSetting, c.line);
  }
}

std::string DoorSys(const char* port, const char* name, const char* password, const char* graphics,
                    size_t count = 52) {
  std::vector<std::string> lines = {port,  "57600", "8",   "2",    "57600", "Y",    "Y",   "Y",  "Y",  name,
                                    "Anywhere", "123-456-7890", "123-456-7890", password, "30", "12",
                                    "12/22/26", "15360", "256", graphics, "25", "N"};
  while (lines.size() < count) lines.push_back("0");
  // Shortens the list when count is below the 22 lines given, as for the 20-line file; otherwise
  // the loop above has already brought it to count.
  lines.resize(count);
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

TEST_F(NewDropFileTest, DoorSysFillsTheCallerAndNeverKeepsThePassword) {
  struct Case {
    const char* label;
    std::string contents;
    Caller caller;
  } const cases[] = {
      {"52 lines, remote", DoorSys("COM1:", "John Smith", "SECRET", "GR"), {"John", "Smith", 30, 256, 3, false, 1, 57600}},
      {"COM0: is local", DoorSys("COM0:", "A B", "SECRET", "GR"), {"A", "B", 30, 256, 3, true, 0, 57600}},
      {"20 lines, no graphics", DoorSys("COM2:", "A B", "SECRET", "NG", 20), {"A", "B", 30, 256, 1, false, 2, 57600}},
      {"a 7-bit caller", DoorSys("COM1:", "A B", "SECRET", "7E"), {"A", "B", 30, 256, 1, false, 1, 57600}},
      {"as WWIV writes it: COM1 without a colon, LF ends",
       "COM1\n38400\n8\n4\n38400\nY\nN\nN\nN\nJohn Smith\nCity, ST\n555\n555\nX\n30\n7\n12/22/26\n3540\n59\nGR\n25\n",
       {"John", "Smith", 30, 59, 3, false, 1, 38400}},
      {"lower case, LF ends",
       "com1:\n9600\n8\n4\n9600\nY\nY\nY\nY\nann lee\nX\n\n\nSECRET\n10\n1\n\n600\n10\ngr\n",
       {"ann", "lee", 10, 10, 3, false, 1, 9600}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ReadFresh(ReadDoorSys, "door.sys", c.contents);
    ExpectCaller(doorSession, c.caller);
    for (const std::string* text : {&doorSession.userFirstName, &doorSession.userLastName, &doorSession.bbsName,
                                    &doorSession.sysopFirstName, &doorSession.sysopLastName})
      EXPECT_EQ(text->find("SECRET"), std::string::npos);
  }
  // Checks the last row only, whose fourth line is 4.
  EXPECT_EQ(doorSession.nodeNumber, 4);
}

// The readers of today's boards keep no control byte of a name either: DOOR32.SYS's real name
// and the alias it falls back on, and DOOR.SYS's full name.
TEST_F(NewDropFileTest, ControlBytesInNamesBecomeDots) {
  const NameCase cases[] = {
      {"DOOR32.SYS real name", "door32.sys", Door32("2", "7", "EVIL\x1b]0;PWN\x07 B\x7f", "1"), ReadDoor32Sys,
       "EVIL.]0;PWN.", "B."},
      {"DOOR32.SYS alias", "door32.sys",
       Lines({"2", "7", "38400", "BBS", "1", "", "EV\x1b[2JIL", "50", "60", "1", "3"}), ReadDoor32Sys, "EV.[2JIL",
       ""},
      {"DOOR.SYS", "door.sys", DoorSys("COM1:", "EVIL\x1b]0;PWN\x07 B\x01", "SECRET", "GR"), ReadDoorSys,
       "EVIL.]0;PWN.", "B."},
  };
  for (const NameCase& c : cases) ExpectNames(c);
}

TEST_F(NewDropFileTest, MissingNewDropFilesEndWithCodeZero) {
  ExpectEndsShowing(ReadDoor32Sys, "\\[Error in opening \"DOOR32\\.SYS\"\\]");
  ExpectEndsShowing(ReadDoorSys, "\\[Error in opening \"DOOR\\.SYS\"\\]");
}

// ---------------------------------------------------------------------------------------
// A line the session cannot run without, not a number or not there: the file and the line are
// named and the door ends with code 0 at once, not as a session of 0 minutes.

std::string WithLine(std::string contents, size_t number, const char* text) {
  std::vector<std::string> lines;
  for (size_t start = 0; start < contents.size();) {
    const size_t end = contents.find('\n', start);
    // Each piece keeps its own line end, CR included, so joining the pieces gives the file back.
    // contents must end with a line feed, as the builders' files do, because start moves on from
    // the one just found.
    lines.push_back(contents.substr(start, end - start + 1));
    start = end + 1;
  }
  const std::string& old = lines[number - 1];
  // Takes everything from the old line's first end byte, so only the text changes and CR LF or a
  // bare LF stays. The new line is complete before it replaces the one that old refers to.
  lines[number - 1] = text + old.substr(old.find_first_of("\r\n"));
  std::string joined;
  for (const std::string& line : lines) joined += line;
  return joined;
}

std::string FirstLines(const std::string& contents, size_t count) {
  size_t end = 0;
  // end stands just past a line feed after each step: for the lines a, b and c with LF ends it
  // goes 0, 2, 4, so count 2 returns the first 4 characters. count must not exceed the number of
  // lines.
  for (size_t i = 0; i < count; ++i) end = contents.find('\n', end) + 1;
  return contents.substr(0, end);
}

TEST_F(NewDropFileTest, ALineTheSessionNeedsThatIsNoNumberEndsTheDoorNamingIt) {
  // The rows start from these whole files and spoil or cut off what the reader needs, so the
  // message can be tied to that one line.
  const std::string door32 = Door32("2", "7", "a b", "1");
  const std::string doorSys = DoorSys("COM1:", "A B", "SECRET", "GR");
  const std::string dorinfo = Dorinfo("COM1", "2400 BAUD", "A", "B", "1", "10", "45");
  const std::string chain = Chain("A B", "0", "1", "1", "3600.000", "2400", "1", "B", "S");
  const std::string info = Lines({"A B", "9600", "1", "20", "FALSE", "", "45", "TRUE", ""});
  const std::string callinfo = Callinfo("A B", "30", "60", "COLOR", "REMOTE", "COM1", "9600");
  struct Case {
    const char* label;
    void (*reader)();
    const char* fileName;
    std::string contents;
    const char* message;  // a pattern
  } const cases[] = {
      {"DOOR32.SYS time", ReadDoor32Sys, "door32.sys", WithLine(door32, 9, "abc"),
       "door32\\.sys line 9: \"abc\" is not a number of minutes"},
      {"DOOR32.SYS comm type", ReadDoor32Sys, "door32.sys", WithLine(door32, 1, "telnet"),
       "door32\\.sys line 1: \"telnet\" is not a comm type \\(0 local, 1 serial, 2 telnet\\)"},
      {"DOOR32.SYS handle", ReadDoor32Sys, "door32.sys", WithLine(door32, 2, ""),
       "door32\\.sys line 2: \"\" is not a handle number"},
      {"DOOR32.SYS ending before the time", ReadDoor32Sys, "door32.sys", FirstLines(door32, 6),
       "door32\\.sys line 9: missing \\(the file has 6 lines\\); it must be a number of minutes"},
      {"DOOR.SYS time", ReadDoorSys, "DOOR.SYS", WithLine(doorSys, 19, "sixty"),
       "DOOR\\.SYS line 19: \"sixty\" is not a number of minutes"},
      {"DOOR.SYS of 10 lines", ReadDoorSys, "DOOR.SYS", FirstLines(doorSys, 10),
       "DOOR\\.SYS line 19: missing \\(the file has 10 lines\\)"},
      {"DORINFO time", ReadDorinfo, "DORINFO1.DEF", WithLine(dorinfo, 12, "45 minutes"),
       "DORINFO1\\.DEF line 12: \"45 minutes\" is not a number of minutes"},
      {"DORINFO of 7 lines", ReadDorinfo, "DORINFO1.DEF", FirstLines(dorinfo, 7),
       "DORINFO1\\.DEF line 12: missing \\(the file has 7 lines\\)"},
      {"CHAIN.TXT seconds", ReadChainTxt, "chain.txt", WithLine(chain, 16, "n/a"),
       "chain\\.txt line 16: \"n/a\" is not a number of seconds"},
      {"CHAIN.TXT of 2 lines", ReadChainTxt, "chain.txt", FirstLines(chain, 2),
       "chain\\.txt line 16: missing \\(the file has 2 lines\\)"},
      {"INFO.BBS time, a control byte shown as a dot", ReadInfoBbs, "INFO.BBS", WithLine(info, 7, "\x1b[2J"),
       "INFO\\.BBS line 7: \"\\.\\[2J\" is not a number of minutes"},
      {"an empty INFO.BBS", ReadInfoBbs, "INFO.BBS", "", "INFO\\.BBS line 7: missing \\(the file is empty\\)"},
      {"CALLINFO.BBS time", ReadCallinfoBbs, "CALLINFO.BBS", WithLine(callinfo, 5, "1:00"),
       "CALLINFO\\.BBS line 5: \"1:00\" is not a number of minutes"},
      {"CALLINFO.BBS of 1 line", ReadCallinfoBbs, "CALLINFO.BBS", FirstLines(callinfo, 1),
       "CALLINFO\\.BBS line 5: missing \\(the file has 1 line\\)"},
  };
  SetParams({"1"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // ReadFresh does not fit here, because the reader has to run in the child process that
    // ExpectEndsShowing starts.
    ClearDir();
    WriteFile(c.fileName, c.contents);
    ExpectEndsShowing(c.reader, c.message);
  }
}

// A number, however odd, is what it always was: only a line that holds none ends the door.
TEST_F(NewDropFileTest, ANumberInANeededLineIsTakenAsItIs) {
  struct Case {
    const char* label;
    void (*reader)();
    const char* fileName;
    // $1E with blanks around it is hexadecimal, 1 * 16 + 14 = 30, and -120.000 seconds are -2
    // minutes. Negative time is stored as it is, without the floor of 0 that the older PCBOARD.SYS
    // has. Comm type 9 is a number too and gives a local session, where the word telnet on the
    // same line ends the door.
    std::string contents;
    int timeLeft;
    bool local;
  } const cases[] = {
      {"DOOR32.SYS, 0 minutes", ReadDoor32Sys, "door32.sys", WithLine(Door32("2", "7", "a b", "1"), 9, "0"), 0,
       false},
      {"DOOR32.SYS, comm type 9 is local", ReadDoor32Sys, "door32.sys", Door32("9", "9", "a b", "1"), 60, true},
      {"DOOR.SYS, hexadecimal minutes", ReadDoorSys, "DOOR.SYS",
       WithLine(DoorSys("COM1:", "A B", "SECRET", "GR"), 19, " $1E "), 30, false},
      {"CHAIN.TXT, negative seconds", ReadChainTxt, "chain.txt",
       Chain("A B", "0", "1", "1", "-120.000", "2400", "1", "B", "S"), -2, false},
      {"INFO.BBS, negative minutes", ReadInfoBbs, "INFO.BBS",
       Lines({"A B", "9600", "1", "20", "FALSE", "", "-5", "TRUE"}), -5, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ReadFresh(c.reader, c.fileName, c.contents);
    EXPECT_EQ(doorSession.timeLeft, c.timeLeft);
    EXPECT_EQ(doorSession.localMode, c.local);
  }
}

}  // namespace
