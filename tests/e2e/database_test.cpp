// The record database as the sysop at the console uses it in a local session: adding,
// deleting, listing, searching, changing and the form editor, with the screen and the
// bytes of DATABASE.DTA and DATABASE.IDX checked after each step.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "harness/harness.h"
#include "harness/record_bytes.h"

namespace {

const char kMenuPrompt[] = "Press the letter (A, D, C, S, L, or Q) to select the option:";
const char kFooter[] = "Ctrl-(A)bort Ctrl-(S)ave Ctrl-(R)edraw Tab-Next Field Shift Tab-Previous";
const char kListPrompt[] = " Enter the record number, or press Q to Quit or ENTER to continue:";
const char kSysop[] = "ORLAN VESKE";  // the fast logon's name with the demo configuration

// Console keys as a terminal sends them.
const char kUp[] = "\x1b[A", kDown[] = "\x1b[B", kRight[] = "\x1b[C", kLeft[] = "\x1b[D";
const char kHome[] = "\x1b[H", kEnd[] = "\x1b[F", kDelete[] = "\x1b[3~", kShiftTab[] = "\x1b[Z";

std::string Today() {
  const time_t now = time(nullptr);
  tm local{};
  localtime_r(&now, &local);
  char text[48];
  std::snprintf(text, sizeof text, "%02d/%02d/%04d", local.tm_mon + 1, local.tm_mday, local.tm_year + 1900);
  return text;
}

std::string Pad(const std::string& text, size_t width) { return text + std::string(width - text.size(), ' '); }

// Records written the way DATABASE.DTA lays them out, for fixtures and expectations.
struct Fixture {
  std::string title, submitter, date;
  std::vector<std::string> rows;  // grid rows from row 1
};

std::string Encode(const Fixture& f, int32_t number) { return EncodeRecord(f.title, f.submitter, f.date, f.rows, number); }

// The index the door keeps for these records: lines sorted as DOS SORT sorts them.
std::string IndexFor(const std::vector<Fixture>& records) {
  std::vector<std::string> lines;
  for (size_t n = 0; n < records.size(); ++n) {
    const Fixture& f = records[n];
    lines.push_back(Pad(f.title.substr(0, std::min<size_t>(40, f.title.size())), 40) + "," + std::to_string(n) +
                    "," + f.submitter + "," + f.date);
  }
  auto fold = [](std::string s) {
    for (char& c : s) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
    return s;
  };
  std::stable_sort(lines.begin(), lines.end(), [&](const std::string& a, const std::string& b) { return fold(a) < fold(b); });
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

class DatabaseTest : public testing::Test {
 protected:
  void TearDown() override {
    if (HasFailure()) run.keepDir = true;
    DoorRunStop(run);
  }

  void StartAtMenu(const std::vector<std::pair<std::string, std::string>>& files = {}) {
    DoorOptions options;
    options.args = {"/S"};
    options.files = files;
    ASSERT_TRUE(DoorRunStart(run, options));
    ASSERT_TRUE(DoorRunWaitConsoleRow(run, 23, "Press SPACE to access the database.")) << Screen();
    Type(" ");
    ASSERT_TRUE(DoorRunWaitConsoleRow(run, 16, kMenuPrompt)) << Screen();
  }

  void Type(const std::string& keys) { DoorRunTypeConsole(run, keys); }
  std::string Screen() { return DoorRunConsoleText(run); }
  std::string Row(int row) { return DoorRunConsoleRow(run, row); }
  bool WaitRow(int row, const std::string& text, int ms = 5000) { return DoorRunWaitConsoleRow(run, row, text, ms); }
  std::string Dta() { return DoorRunReadFile(run, "DATABASE.DTA"); }
  std::string Idx() { return DoorRunReadFile(run, "DATABASE.IDX"); }

  // One key of the form editor, taken when the position indicator on line 1 changes, so a
  // check after it sees the key's effect.
  void Key(const std::string& key) {
    const std::string before = Row(1);
    Type(key);
    ASSERT_TRUE(DoorRunWaitConsoleRowChange(run, 1, before, 3000)) << "key " << key << " not taken\n" << Screen();
  }
  void Keys(const std::string& text) {
    for (char c : text) Key(std::string(1, c));
  }

  // A command asked on top of the menu is over when the repainted menu has wiped its prompt.
  void WaitPromptGone(int row, const std::string& text) {
    ASSERT_TRUE(DoorRunWaitConsoleRowWithout(run, row, text)) << Screen();
    WaitMenu();
  }

  void WaitMenu() { ASSERT_TRUE(WaitRow(16, kMenuPrompt)) << Screen(); }

  // A to the form, with the title entered; the cursor then stands on the first field.
  void OpenAdd(const std::string& title) {
    Type("A");
    ASSERT_TRUE(WaitRow(6, "Enter the record title:")) << Screen();
    Type(title + "\r");
    ASSERT_TRUE(WaitRow(24, kFooter)) << Screen();
  }

  void Add(const std::string& title, const std::string& typed) {
    OpenAdd(title);
    Keys(typed);
    Type("\x13");
    WaitMenu();
  }

  DoorRun run;
};

TEST_F(DatabaseTest, DeletedRecordOneIsReusedByTheNextAddAndTheIndexFollows) {
  StartAtMenu();
  Add("Gamma", "first");
  Add("alpha", "second");
  Add("Beta", "third");
  std::string dta = Dta();
  ASSERT_EQ(dta.size(), 3 * kRecord);
  EXPECT_EQ(TitleOf(dta, 0), "Gamma");
  EXPECT_EQ(TitleOf(dta, 1), "alpha");
  EXPECT_EQ(SubmitterOf(dta, 1), kSysop);
  EXPECT_EQ(DateOf(dta, 1), Today());
  EXPECT_EQ(NumberOf(dta, 2), 2);
  EXPECT_EQ(GridRow(dta, 1, 1), Pad("Item for swap or sale:second", 80));

  Type("D");
  ASSERT_TRUE(WaitRow(18, "Enter the record number or Q to Quit:")) << Screen();
  Type("1\r");
  WaitPromptGone(18, "Enter the record number or Q to Quit:");
  dta = Dta();
  ASSERT_EQ(dta.size(), 3 * kRecord);
  EXPECT_EQ(TitleOf(dta, 1), "");
  EXPECT_EQ(SubmitterOf(dta, 1), "");
  EXPECT_EQ(NumberOf(dta, 1), 1);
  EXPECT_EQ(GridRow(dta, 1, 1), Pad("Item for swap or sale:", 80)) << "the layout template";
  const std::string date = "," + std::string(kSysop) + "," + Today() + "\r\n";
  EXPECT_EQ(Idx(), std::string(40, ' ') + ",1,,\r\n" + Pad("Beta", 40) + ",2" + date + Pad("Gamma", 40) + ",0" + date);

  Add("Delta", "fourth");
  dta = Dta();
  ASSERT_EQ(dta.size(), 3 * kRecord);
  EXPECT_EQ(TitleOf(dta, 1), "Delta");
  EXPECT_EQ(NumberOf(dta, 1), 1);
  EXPECT_EQ(Idx(), Pad("Beta", 40) + ",2" + date + Pad("Delta", 40) + ",1" + date + Pad("Gamma", 40) + ",0" + date);
  EXPECT_FALSE(DoorRunFileExists(run, "DATABASE.TMP"));

  // The list: three rows in title order, the end prompt, record 1 shown, the same page again.
  Type("L");
  ASSERT_TRUE(WaitRow(1, "R#     Title                             Submitted By            Date")) << Screen();
  EXPECT_EQ(Row(2), std::string(79, '-') + " ");
  EXPECT_EQ(Row(3), "2      " + Pad("Beta", 30) + "    " + Pad(kSysop, 20) + "    " + Today() + "     ");
  EXPECT_EQ(Row(4).substr(0, 12), "1      Delta");
  EXPECT_EQ(Row(5).substr(0, 12), "0      Gamma");
  ASSERT_TRUE(WaitRow(7, kListPrompt)) << Screen();
  Type("1\r");
  ASSERT_TRUE(WaitRow(24, "Press any key to return to the list.")) << Screen();
  EXPECT_NE(Row(2).find("Title:Delta"), std::string::npos) << Screen();
  EXPECT_EQ(Row(4), Pad("Item for swap or sale:fourth", 80));
  Type(kRight);  // an extended key alone does not return
  EXPECT_FALSE(WaitRow(1, "R#", 400));
  Type("x");
  ASSERT_TRUE(WaitRow(1, "R#     Title")) << Screen();
  // Good at the end prompt lists the last page again with the line before it: all three.
  EXPECT_EQ(Row(3).substr(0, 11), "2      Beta");
  EXPECT_EQ(Row(5).substr(0, 12), "0      Gamma");
  ASSERT_TRUE(WaitRow(7, kListPrompt)) << Screen();
  Type("\r");
  WaitMenu();
}

TEST_F(DatabaseTest, ListPausesAfterEighteenLiveRowsAndComesBackToThePage) {
  std::vector<Fixture> records;
  for (int n = 0; n < 21; ++n) records.push_back({"Item " + std::string(1, static_cast<char>('A' + n)), "ANN LEE", "01/02/1994", {"Name:"}});
  records[3] = {"", "", "", {"Name:"}};  // deleted: read and counted, never listed
  std::string dta;
  for (size_t n = 0; n < records.size(); ++n) dta += Encode(records[n], static_cast<int32_t>(n));
  StartAtMenu({{"DATABASE.DTA", dta}, {"DATABASE.IDX", IndexFor(records)}});

  Type("L");
  ASSERT_TRUE(WaitRow(22, kListPrompt)) << Screen();
  EXPECT_EQ(Row(3).substr(0, 13), "0      Item A");
  EXPECT_EQ(Row(5).substr(0, 13), "2      Item C");
  EXPECT_EQ(Row(6).substr(0, 13), "4      Item E");
  EXPECT_EQ(Row(20).substr(0, 13), "18     Item S");
  EXPECT_EQ(Row(21), std::string(80, ' '));

  Type("-4\r");  // the absolute value: record 4
  ASSERT_TRUE(WaitRow(24, "Press any key to return to the list.")) << Screen();
  EXPECT_NE(Row(2).find("Title:Item E"), std::string::npos) << Screen();
  Type("k");
  ASSERT_TRUE(WaitRow(22, kListPrompt)) << Screen();
  // The same page: 18 lines back from the mark, which skips the deleted record's line.
  EXPECT_EQ(Row(3).substr(0, 13), "0      Item A");
  EXPECT_EQ(Row(20).substr(0, 13), "18     Item S");

  Type("3\r");  // deleted
  ASSERT_TRUE(WaitRow(24, "Error 301:  No record exists.")) << Screen();
  ASSERT_TRUE(WaitRow(22, kListPrompt)) << Screen();
  Type("E\r");  // only Q quits here: E continues
  ASSERT_TRUE(WaitRow(6, kListPrompt)) << Screen();
  EXPECT_EQ(Row(3).substr(0, 13), "19     Item T");
  EXPECT_EQ(Row(4).substr(0, 13), "20     Item U");
  Type("q\r");
  WaitMenu();
}

TEST_F(DatabaseTest, ListSplitsIndexLinesAtCommasAndCutsItsColumns) {
  const std::string index = std::string(40, ' ') + ",3,,\r\n" +                          // deleted: not listed
                            "   " + std::string(37, ' ') + ",4,X,Y\r\n" +                // blanks only: not listed
                            Pad("  Alpha", 40) + ",7,,,,x\r\n" +                          // the date after the last comma
                            "An exceedingly long title of forty chars,123456789,A SUBMITTER WITH A LONG NAME,"
                            "01/01/1990\r\n" +
                            Pad("Beta", 40) + ",8,SMITH, JOHN,02/03/1991\r\n";             // a name with a comma
  // The records these lines come from: without them the index would be rebuilt as empty.
  const std::string data = EncodeRecord("", "", "", {}, 3) + EncodeRecord("   ", "X", "Y", {}, 4) +
                           EncodeRecord("  Alpha", ",,", "x", {}, 7) +
                           EncodeRecord("An exceedingly long title of forty chars", "A SUBMITTER WITH A LONG NAME",
                                        "01/01/1990", {}, 123456789) +
                           EncodeRecord("Beta", "SMITH, JOHN", "02/03/1991", {}, 8);
  StartAtMenu({{"DATABASE.DTA", data}, {"DATABASE.IDX", index}});
  Type("L");
  ASSERT_TRUE(WaitRow(7, kListPrompt)) << Screen();
  EXPECT_EQ(Idx(), index);
  EXPECT_EQ(Row(3), "7      " + Pad("Alpha", 30) + "    " + Pad(",,", 20) + "    " + Pad("x", 10) + "     ");
  EXPECT_EQ(Row(4), "123456 An exceedingly long title of f    A SUBMITTER WITH A L    01/01/1990     ");
  EXPECT_EQ(Row(5), "8      " + Pad("Beta", 30) + "    " + Pad("SMITH, JOHN", 20) + "    02/03/1991     ");
  Type("Q\r");
  WaitMenu();
}

TEST_F(DatabaseTest, SearchMatchesWithinARowWithoutRegardToCase) {
  std::vector<Fixture> records = {
      {"Mixed case", "S", "d", {"", "", "", "", "   xAbCx"}},
      {"Ends in column 80", "S", "d", {"", "", "", "", "", "", std::string(74, ' ') + "needle"}},
      {"Split over two rows", "S", "d", {"", "", "", "", "", "", "", std::string(77, ' ') + "nee", "dle"}},
      {"", "", "", {"needle in a deleted record"}},
      {"Upper case", "S", "d", {"NEEDLE NEEDLE"}},
  };
  std::string dta;
  for (size_t n = 0; n < records.size(); ++n) dta += Encode(records[n], static_cast<int32_t>(n));
  StartAtMenu({{"DATABASE.DTA", dta}, {"DATABASE.IDX", IndexFor(records)}});

  Type("S");
  ASSERT_TRUE(WaitRow(1, "Enter text string to search for:")) << Screen();
  Type("Needle\r");
  ASSERT_TRUE(WaitRow(24, "Press Enter to find the next record or Q to Quit")) << Screen();
  EXPECT_NE(Row(2).find("Title:Ends in column 80"), std::string::npos) << Screen();
  EXPECT_EQ(Row(10), std::string(74, ' ') + "needle");
  Type("x ");  // ignored
  EXPECT_FALSE(WaitRow(2, "Title:Upper case", 400));
  Type("\r");
  ASSERT_TRUE(WaitRow(2, "Title:Upper case")) << Screen();
  Type("\r");  // no more hits: back to the menu without a message
  WaitMenu();

  Type("S");
  ASSERT_TRUE(WaitRow(1, "Enter text string to search for:")) << Screen();
  Type("abc\r");
  ASSERT_TRUE(WaitRow(2, "Title:Mixed case")) << Screen();
  Type("Q");
  WaitMenu();
}

TEST_F(DatabaseTest, ChangeTakesTheRecordNumberAsTheConversionReadsIt) {
  std::vector<Fixture> records;
  for (int n = 0; n < 11; ++n) records.push_back({"Rec " + std::to_string(n), "ANN LEE", "01/02/1994", {"Name:"}});
  std::string dta;
  for (size_t n = 0; n < records.size(); ++n) dta += Encode(records[n], static_cast<int32_t>(n));
  StartAtMenu({{"DATABASE.DTA", dta}, {"DATABASE.IDX", IndexFor(records)}});

  struct Case {
    const char* entry;
    const char* opened;  // the old title shown, or nullptr for the refusal
  };
  const Case cases[] = {{" 5", "Old Title:Rec 5"}, {"-5", "Old Title:Rec 5"}, {"$A", "Old Title:Rec 10"}, {"5 ", nullptr},
                        {"11", nullptr}};
  for (const Case& c : cases) {
    Type("C");
    ASSERT_TRUE(WaitRow(18, "Enter the record number:")) << Screen();
    Type(std::string(c.entry) + "\r");
    if (c.opened == nullptr) {
      const char* message = std::string(c.entry) == "11" ? "Error 400:  Invalid record number." : "Error 402:  Invalid record number.";
      ASSERT_TRUE(WaitRow(20, message)) << c.entry << "\n" << Screen();
      WaitPromptGone(18, "Enter the record number:");
      continue;
    }
    ASSERT_TRUE(WaitRow(2, c.opened)) << c.entry << "\n" << Screen();
    Type("\r");
    ASSERT_TRUE(WaitRow(24, kFooter)) << Screen();
    Type("\x01");
    ASSERT_TRUE(WaitRow(24, std::string(34, ' ') + "Abort (Y/N)?")) << Screen();
    Type("y");
    WaitMenu();
  }
  EXPECT_EQ(Dta(), dta) << "aborted changes write nothing";

  // An empty title keeps the old one; the stamps become today's and the caller's.
  Type("C");
  ASSERT_TRUE(WaitRow(18, "Enter the record number:")) << Screen();
  Type("$a\r");
  ASSERT_TRUE(WaitRow(7, "Enter the title <ENTER for Old Title>:")) << Screen();
  Type("\r");
  ASSERT_TRUE(WaitRow(24, kFooter)) << Screen();
  Key("X");
  Type("\x13");
  WaitMenu();
  const std::string changed = Dta();
  ASSERT_EQ(changed.size(), dta.size());
  EXPECT_EQ(TitleOf(changed, 10), "Rec 10");
  EXPECT_EQ(SubmitterOf(changed, 10), kSysop);
  EXPECT_EQ(DateOf(changed, 10), Today());
  EXPECT_EQ(GridRow(changed, 10, 1), Pad("Name:X", 80));
  EXPECT_EQ(changed.substr(0, 10 * kRecord), dta.substr(0, 10 * kRecord));
}

TEST_F(DatabaseTest, EditorKeysMoveTypeAndEditOverTheWholeGrid) {
  // ESC in a layout cell reaches no terminal raw; the record keeps it.
  const std::string layout = "Name:\r\nAge:      Town:\r\nNote\x1b\r\n";
  StartAtMenu({{"DATABASE.LAY", layout}});
  OpenAdd("Keys, commas");
  EXPECT_EQ(Row(6).substr(0, 5), "Note.");
  EXPECT_EQ(Row(1).substr(59, 15), "  6,  1:  0   0") << "column, row, key code, extended code";
  int column = 0, row = 0;
  DoorRunConsoleCursor(run, column, row);
  EXPECT_EQ(column, 6);
  EXPECT_EQ(row, 4);

  Keys("Bob");
  Key("\t");  // next field: Age
  Keys("42");
  Key("\t");  // Town
  Keys("Oslo");
  EXPECT_EQ(Row(1).substr(59, 15), " 20,  2:111   0");
  Key(kShiftTab);  // back to the start of the field it stands in
  Key("L");        // over the O
  Key(kShiftTab);
  Key(kShiftTab);  // Age, then Name
  Key(kEnd);       // after "Bob"
  Key("\x02");     // a control character is kept as "."
  Key(kHome);
  Key(kDelete);  // pulls "ame:Bob." one to the left
  EXPECT_EQ(Row(4), Pad("ame:Bob.", 80));
  Key(kDown);
  Key(kDown);
  Key(kRight);
  Key("\b");  // back to column 1 of row 3, blanked
  Key(kUp);
  Key(kLeft);  // from column 1 to column 80 of the row above
  Key("Z");    // column 80 of row 1; the cursor goes on to column 1 of row 2
  Key("\r");   // Enter: column 1 of row 3
  Key(kRight);
  Key(kRight);
  Key("X");
  Type("\x01");
  ASSERT_TRUE(WaitRow(24, std::string(34, ' ') + "Abort (Y/N)?")) << Screen();
  Type("n");  // the footer comes back and nothing changes
  ASSERT_TRUE(WaitRow(24, kFooter)) << Screen();
  Type("\x12");  // redraw
  // The first field is now after the colon in column 4.
  ASSERT_TRUE(WaitRow(1, "  5,  1: 18   0")) << "Ctrl-R puts the cursor on the first field\n" << Screen();
  EXPECT_EQ(Row(4), Pad("ame:Bob.", 79) + "Z");
  Type("\x11");  // Ctrl-Q saves as Ctrl-S does
  WaitMenu();

  const std::string dta = Dta();
  ASSERT_EQ(dta.size(), kRecord);
  EXPECT_EQ(TitleOf(dta, 0), "Keys commas");
  EXPECT_EQ(GridRow(dta, 0, 1), Pad("ame:Bob.", 79) + "Z");
  EXPECT_EQ(GridRow(dta, 0, 2), Pad("Age:42    Town:Lslo", 80));
  EXPECT_EQ(GridRow(dta, 0, 3), Pad(" oXe\x1b", 80));
  EXPECT_EQ(Idx(), Pad("Keys commas", 40) + ",0," + kSysop + "," + Today() + "\r\n");
}

TEST_F(DatabaseTest, AColonInColumnEightyHasItsFieldInColumnEighty) {
  StartAtMenu({{"DATABASE.LAY", "Only:\r\n" + std::string(79, ' ') + ":\r\n"}});
  OpenAdd("Edge");
  Key("\t");
  EXPECT_EQ(Row(1).substr(59, 15), " 80,  2:  9   0");
  Key("x");  // over the colon itself; typing on goes to the next row
  EXPECT_EQ(Row(1).substr(59, 15), "  1,  3:120   0");
  Key("\t");  // that field is gone: back to the first
  EXPECT_EQ(Row(1).substr(59, 15), "  6,  1:  9   0");
  Key(kShiftTab);  // and from the first field to the last, which is the first again
  EXPECT_EQ(Row(1).substr(59, 15), "  6,  1:  0  15");
  Type("\x13");
  WaitMenu();
  EXPECT_EQ(GridRow(Dta(), 0, 2), std::string(79, ' ') + "x");
}

TEST_F(DatabaseTest, AbortedAddAndRefusedDeletesLeaveTheFilesAsTheyWere) {
  StartAtMenu();
  Add("Kept", "x");
  const std::string dta = Dta(), idx = Idx();
  OpenAdd("Thrown away");
  Keys("zzz");
  Type("\x01");
  ASSERT_TRUE(WaitRow(24, std::string(34, ' ') + "Abort (Y/N)?")) << Screen();
  Type("Y");
  WaitMenu();

  Type("D");
  ASSERT_TRUE(WaitRow(18, "Enter the record number or Q to Quit:")) << Screen();
  struct Case {
    const char* entry;
    const char* message;
  };
  const Case cases[] = {{"", "Error 200:  Not a valid number."},
                        {"-1", "Error 201:  Beyond last record number."},
                        {"1", "Error 201:  Beyond last record number."}};
  for (const Case& c : cases) {
    Type(std::string(c.entry) + "\r");
    ASSERT_TRUE(WaitRow(20, c.message)) << c.entry << "\n" << Screen();
    ASSERT_TRUE(WaitRow(20, std::string(80, ' '))) << Screen();
  }
  Type("Exit\r");
  WaitPromptGone(18, "Enter the record number or Q to Quit:");
  EXPECT_EQ(Dta(), dta);
  EXPECT_EQ(Idx(), idx);
}

// The order of a save's system calls, traced by strace from the door's start: the record is
// written and synced to DATABASE.DTA after the "Saving" line goes out and before the first
// byte of the screen that follows, and before DATABASE.TMP is renamed over the index, which
// itself waits for that screen. A first save (the index made from the records) and a second
// (from the old index) both.
TEST_F(DatabaseTest, ASaveSyncsTheRecordBeforeTheNextScreenAndBeforeTheIndexIsRenamed) {
  const std::string strace = "/usr/bin/strace";
  if (access(strace.c_str(), X_OK) != 0) GTEST_SKIP() << "strace is not installed";
  // The trace lands in the door's directory; -y names each descriptor's file.
  ASSERT_TRUE(DoorRunStartProgram(run, DoorOptions{},
                                  {strace, "-f", "-qq", "-y", "-s", "256", "-o", "save.strace", "-e", "signal=none", "-e",
                                   "trace=write,writev,pwrite64,pwritev,fdatasync,fsync,rename,renameat,renameat2",
                                   TABRINEL_BINARY, "/S"}));
  ASSERT_TRUE(DoorRunWaitConsoleRow(run, 23, "Press SPACE to access the database.", 20000)) << Screen();
  Type(" ");
  WaitMenu();
  Add("First", "x");
  Add("Second", "y");
  Type("Q");
  ASSERT_EQ(DoorRunWaitExit(run, 20000), 0) << Screen();

  std::ifstream in(run.dir + "/save.strace");
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  auto has = [](const std::string& line, const std::string& text) { return line.find(text) != std::string::npos; };
  // A call as strace prints it after the thread id; a call another thread interrupted is
  // counted where it began.
  auto is = [&](const std::string& line, const std::string& call) { return has(line, " " + call + "("); };
  auto console = [&](const std::string& line) {
    return (is(line, "write") || is(line, "writev")) && has(line, "</dev/pts/");
  };
  int saves = 0;
  for (size_t saving = 0; saving < lines.size(); ++saving) {
    if (!console(lines[saving]) || !has(lines[saving], "Saving")) continue;
    ++saves;
    size_t screen = saving + 1;
    while (screen < lines.size() && !console(lines[screen])) ++screen;
    ASSERT_LT(screen, lines.size()) << "no screen after save " << saves;
    size_t record = 0, synced = 0, renamed = 0;
    for (size_t i = saving + 1; i < lines.size() && renamed == 0; ++i) {
      const std::string& line = lines[i];
      if (record == 0 && (is(line, "pwrite64") || is(line, "pwritev")) && has(line, "DATABASE.DTA>") &&
          has(line, ", 2292, ")) {
        record = i;
      }
      if (record != 0 && synced == 0 && (is(line, "fdatasync") || is(line, "fsync")) && has(line, "DATABASE.DTA>")) {
        synced = i;
      }
      if (line.find("rename") != std::string::npos && has(line, "DATABASE.TMP") && has(line, "DATABASE.IDX")) {
        renamed = i;
      }
    }
    ASSERT_NE(record, 0u) << "save " << saves << ": no pwrite of a record";
    ASSERT_NE(synced, 0u) << "save " << saves << ": DATABASE.DTA not synced after the record";
    ASSERT_NE(renamed, 0u) << "save " << saves << ": DATABASE.TMP never renamed";
    EXPECT_LT(synced, screen) << "save " << saves << ": the screen went out before the record was synced\n"
                              << lines[screen];
    EXPECT_LT(synced, renamed) << "save " << saves;
    EXPECT_LT(screen, renamed) << "save " << saves << ": the index was renamed before the screen went out";
  }
  EXPECT_EQ(saves, 2);
}

// A remote caller: the search's progress stays on the sysop's screen; the hit reaches both.
TEST(DatabaseRemoteTest, SearchProgressIsTheSysopsAloneAndTheHitReachesTheCaller) {
  // Enough records before the hit for the sysop's screen to be drawn while searching.
  std::vector<Fixture> records(600, Fixture{"Hay", "S", "d", {"nothing here"}});
  records.back() = {"Needle", "S", "d", {"the needle"}};
  std::string dta;
  for (size_t n = 0; n < records.size(); ++n) dta += Encode(records[n], static_cast<int32_t>(n));
  std::ifstream demo(std::string(TABRINEL_SOURCE_DIR) + "/demo/tabrinel.ctl", std::ios::binary);
  const std::string ctl((std::istreambuf_iterator<char>(demo)), std::istreambuf_iterator<char>());
  DoorOptions options;
  options.caller = DoorOptions::Caller::Fd;
  options.args = {"1", "2400", "30"};
  options.files = {{"tabrinel.ctl", ctl + "BBSTYPE EDIT\r\n"}, {"DATABASE.DTA", dta}, {"DATABASE.IDX", IndexFor(records)}};
  DoorRun run;
  ASSERT_TRUE(DoorRunStart(run, options));
  ASSERT_TRUE(DoorRunWaitCallerRow(run, 23, "Press SPACE to access the database.", 10000)) << DoorRunCallerText(run);
  DoorRunTypeCaller(run, " ");
  ASSERT_TRUE(DoorRunWaitCallerRow(run, 16, kMenuPrompt)) << DoorRunCallerText(run);
  DoorRunTypeCaller(run, "S");
  ASSERT_TRUE(DoorRunWaitCallerRow(run, 1, "Enter text string to search for:")) << DoorRunCallerText(run);
  DoorRunClearCallerBytes(run);
  DoorRunTypeCaller(run, "NEEDLE\r");
  ASSERT_TRUE(DoorRunWaitCallerRow(run, 24, "Press Enter to find the next record or Q to Quit")) << DoorRunCallerText(run);
  EXPECT_TRUE(DoorRunWaitConsoleRow(run, 2, "Title:Needle")) << DoorRunConsoleText(run);
  EXPECT_NE(DoorRunConsoleBytes(run).find("Searching"), std::string::npos);
  EXPECT_NE(DoorRunConsoleBytes(run).find("......."), std::string::npos);
  const std::string caller = DoorRunCallerBytes(run);
  EXPECT_EQ(caller.find("Searching"), std::string::npos);
  EXPECT_EQ(caller.find(".."), std::string::npos);
  EXPECT_EQ(DoorRunCallerRow(run, 4), Pad("the needle", 80));
  for (int row = 2; row <= 24; ++row) EXPECT_EQ(DoorRunCallerRow(run, row), DoorRunConsoleRow(run, row)) << "row " << row;
  DoorRunTypeCaller(run, "q");
  EXPECT_TRUE(DoorRunWaitCallerRow(run, 16, kMenuPrompt)) << DoorRunCallerText(run);
  DoorRunStop(run);
}

}  // namespace

// A save that finds the disk full (the door's files may not grow: RLIMIT_FSIZE, which fails
// the writes a full disk would) is refused before anything is written: the caller is told
// on line 20 and is back in the form as typed; the session goes on and ends as ever.
TEST_F(DatabaseTest, ASaveOnAFullDiskKeepsTheFormAndEveryFile) {
  signal(SIGXFSZ, SIG_IGN);  // inherited by the door, which then sees EFBIG as a write error
  StartAtMenu();
  signal(SIGXFSZ, SIG_DFL);
  Add("Kept", "x");
  const std::string dta = Dta(), idx = Idx(), sta = DoorRunReadFile(run, "DATABASE.STA");
  ASSERT_FALSE(sta.empty());
  const rlimit full{100, RLIM_INFINITY};
  ASSERT_EQ(prlimit(run.pid, RLIMIT_FSIZE, &full, nullptr), 0);
  OpenAdd("Refused");
  Keys("abc");
  Type("\x13");
  ASSERT_TRUE(WaitRow(20, "The database cannot be saved now; your form is kept.")) << Screen();
  ASSERT_TRUE(WaitRow(24, kFooter)) << Screen();
  EXPECT_NE(Row(4).find("abc"), std::string::npos) << Screen();
  EXPECT_EQ(Dta(), dta);
  EXPECT_EQ(Idx(), idx);
  EXPECT_EQ(DoorRunReadFile(run, "DATABASE.STA"), sta);
  EXPECT_FALSE(DoorRunFileExists(run, "DATABASE.TMP"));
  // Room again: the same form, saved as it stands.
  const rlimit room{RLIM_INFINITY, RLIM_INFINITY};
  ASSERT_EQ(prlimit(run.pid, RLIMIT_FSIZE, &room, nullptr), 0);
  Type("\x13");
  WaitMenu();
  EXPECT_NE(Idx().find("Refused"), std::string::npos);
  EXPECT_NE(GridRow(Dta(), 1, 1).find("abc"), std::string::npos);
  Type("Q");
  EXPECT_EQ(DoorRunWaitExit(run), 0) << Screen();
}

// A door killed as soon as the menu is back after a save: the next session lists the record.
TEST_F(DatabaseTest, ARecordSavedBeforeAKillIsListedByTheNextSession) {
  StartAtMenu();
  Add("Before the kill", "x");
  kill(run.pid, SIGKILL);
  DoorRunWaitExit(run);
  const std::string dta = Dta();
  DoorRunStop(run);
  StartAtMenu({{"DATABASE.DTA", dta}});
  Type("L");
  ASSERT_TRUE(WaitRow(5, kListPrompt)) << Screen();
  EXPECT_NE(Row(3).find("Before the kill"), std::string::npos) << Screen();
  Type("Q\r");
  WaitMenu();
}
