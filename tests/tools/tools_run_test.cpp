// The built program's data tools on a database in a private directory: each damage --check
// names, made by hand and found; what --repair mends and what it reports; the round trip of
// --export and --import; an import refused whole.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "store/index_state.h"
#include "tests/harness/record_bytes.h"
#include "tests/store/store_fixture.h"

namespace {

// The code stays -1 when the program could not be started or ended without a normal exit, so it
// cannot be mistaken for the tool's own 0, 1 or 2.
struct Ran {
  int code = -1;
  std::string out;
};

// Runs the built program through the shell in the current directory and waits for it. Error output
// joins standard output, so tests can look for messages and data in one text.
Ran RunTool(const std::string& args) {
  Ran ran;
  std::FILE* pipe = popen((std::string(TABRINEL_BINARY) + " " + args + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return ran;
  char buffer[4096];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) ran.out.append(buffer, got);
  const int status = pclose(pipe);
  ran.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return ran;
}

bool Has(const Ran& ran, const std::string& text) { return ran.out.find(text) != std::string::npos; }

// A deleted slot as the record file holds it: empty texts and an empty form, with the slot's
// number kept.
std::string Blank(int32_t n) { return EncodeRecord("", "", "", {}, n); }

// Five records, the fourth deleted, with an index and its proof made by the tool itself.
std::string BaseRecords() {
  // The titles are stored out of order and in mixed case. By byte value "apple" would come last,
  // but the index lists it before "Kiwi", so the base also shows that sorting ignores case.
  return EncodeRecord("Zebra", "JOHN DOE", "07/04/1994", {"Name: Z"}, 0) +
         EncodeRecord("apple", "ANN LEE", "01/02/1995", {"Name: A"}, 1) +
         EncodeRecord("Mango", "JOHN DOE", "03/04/1996", {"Name: M"}, 2) + Blank(3) +
         EncodeRecord("Kiwi", "BO BO", "05/06/1997", {"Name: K"}, 4);
}

class ToolsRunTest : public StoreDirTest {
 public:
  // Writes only the record file and lets --repair make the index and its state, then checks that
  // the start has no damage of its own. A failed ASSERT here returns from this helper only, not
  // from the test that called it.
  void MakeBase() {
    WriteBytes("DATABASE.DTA", BaseRecords());
    const Ran repair = RunTool("--repair");
    ASSERT_EQ(repair.code, 0) << repair.out;
    const Ran check = RunTool("--check");
    ASSERT_EQ(check.code, 0) << check.out;
  }
  // Overwrites slot n in place. The slot must exist and the bytes must be one whole record, or the
  // slots after it would shift. The index is left as it was, so the two files may now disagree.
  void SetRecord(int32_t n, const std::string& bytes) {
    std::string dta = ReadBytes("DATABASE.DTA");
    dta.replace(static_cast<size_t>(n) * kRecord, kRecord, bytes);
    WriteBytes("DATABASE.DTA", dta);
  }
  // Writes the lines as given, each ended by CR LF, without sorting or checking them, so a test
  // can make an index the tool itself would not write.
  void SetIndex(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    WriteBytes("DATABASE.IDX", text);
  }
};

// One kind of damage to the base database and what the tools must say about it.
struct Damage {
  const char* name;
  // A plain function pointer, so the lambdas capture nothing and reach the helpers through the
  // fixture passed in.
  void (*make)(ToolsRunTest&);
  const char* found;      // a line --check prints
  // False for damage in the record file that repair leaves in place: a torn tail, a line end
  // inside a text, a live record with a blank title.
  bool repairMendsIt;     // --check passes after --repair
  const char* remaining;  // what --check still says after the repair, when not mended
};

// The lines of the base index: 0 deleted (record 3), then apple 1, Kiwi 4, Mango 2, Zebra 0.
const Damage kDamages[] = {
    {"torn tail", [](ToolsRunTest&) { WriteBytes("DATABASE.DTA", BaseRecords() + std::string(100, 'x')); },
     "DATABASE.DTA: a torn tail of 100 bytes after record 4", false, "a torn tail of 100 bytes"},
    {"number field", [](ToolsRunTest& t) { t.SetRecord(2, EncodeRecord("Mango", "JOHN DOE", "03/04/1996", {}, 7)); },
     "DATABASE.DTA: record 2: its number field says 7", true, nullptr},
    {"line missing", [](ToolsRunTest& t) { auto l = IndexFileLines(); l.erase(l.begin() + 2); t.SetIndex(l); },
     "DATABASE.IDX: record 4: no line in the index", true, nullptr},
    {"line extra", [](ToolsRunTest& t) { auto l = IndexFileLines(); l.push_back(std::string(40, 'z') + ",9,A,B"); t.SetIndex(l); },
     "DATABASE.IDX: line 6: record 9, which DATABASE.DTA does not hold", true, nullptr},
    {"line twice", [](ToolsRunTest& t) { auto l = IndexFileLines(); l.insert(l.begin() + 2, l[2]); t.SetIndex(l); },
     "DATABASE.IDX: line 4: record 4 a second time", true, nullptr},
    {"out of order", [](ToolsRunTest& t) { auto l = IndexFileLines(); std::swap(l[1], l[4]); t.SetIndex(l); },
     "DATABASE.IDX: line 3 (record 4): sorts before the line above it", true, nullptr},
    {"title differs", [](ToolsRunTest& t) { auto l = IndexFileLines(); l[1][0] = 'b'; t.SetIndex(l); },
     "DATABASE.IDX: line 2: does not match record 1 (title)", true, nullptr},
    {"submitter differs", [](ToolsRunTest& t) { auto l = IndexFileLines(); l[4] = l[4].substr(0, 43) + "JANE DOE,07/04/1994"; t.SetIndex(l); },
     "DATABASE.IDX: line 5: does not match record 0 (submitter)", true, nullptr},
    {"date differs", [](ToolsRunTest& t) { auto l = IndexFileLines(); l[4].back() = '5'; t.SetIndex(l); },
     "DATABASE.IDX: line 5: does not match record 0 (date)", true, nullptr},
    {"no number", [](ToolsRunTest& t) { auto l = IndexFileLines(); l[3] = "short line"; t.SetIndex(l); },
     "DATABASE.IDX: line 4: no record number", true, nullptr},
    {"LF in a record", [](ToolsRunTest& t) { t.SetRecord(1, EncodeRecord("app\nle", "ANN LEE", "01/02/1995", {}, 1)); },
     "DATABASE.DTA: record 1: a CR or LF in its texts breaks its index line", false, "a CR or LF in its texts"},
    {"live but reads deleted", [](ToolsRunTest& t) { t.SetRecord(1, EncodeRecord("   ", "", "", {}, 1)); },
     "record 1: live, but with a blank title", false, "record 1: live, but"},
    {"last line unended", [](ToolsRunTest&) { auto b = ReadBytes("DATABASE.IDX"); WriteBytes("DATABASE.IDX", b.substr(0, b.size() - 2)); },
     "DATABASE.IDX: the last line is not ended by CR LF", true, nullptr},
    {"index missing", [](ToolsRunTest&) { std::filesystem::remove("DATABASE.IDX"); }, "DATABASE.IDX: missing", true, nullptr},
    {"state missing", [](ToolsRunTest&) { std::filesystem::remove("DATABASE.STA"); },
     "DATABASE.STA: missing; the next save rebuilds", true, nullptr},
    {"state withdrawn", [](ToolsRunTest&) { std::string p, r; IndexStateForgetDurably(p, r); },
     "DATABASE.STA: withdrawn by a save whose index was not written", true, nullptr},
    {"state stale", [](ToolsRunTest&) { WriteBytes("DATABASE.DTA", ReadBytes("DATABASE.DTA")); },
     "DATABASE.STA: present, but the files have changed since", true, nullptr},
    {"stale temp", [](ToolsRunTest&) { WriteBytes("DATABASE.TMP", "half an index"); },
     "DATABASE.TMP: left by a save that did not finish", true, nullptr},
};

// Each damage starts from a fresh base and goes through check, repair, check and a second repair.
// Exit code 1 means damage was found or is left, 0 that nothing is wrong any more.
TEST_F(ToolsRunTest, EachDamageIsFoundAndRepairMendsWhatItCan) {
  for (const Damage& damage : kDamages) {
    SCOPED_TRACE(damage.name);
    MakeBase();
    const int64_t sizeBefore = static_cast<int64_t>(ReadBytes("DATABASE.DTA").size());
    // The stale state case writes back the very same bytes: equal contents are not enough for the
    // state to hold once the file has been written again.
    damage.make(*this);
    const int64_t damagedSize = static_cast<int64_t>(ReadBytes("DATABASE.DTA").size());
    const Ran check = RunTool("--check");
    EXPECT_EQ(check.code, 1) << check.out;
    EXPECT_TRUE(Has(check, damage.found)) << check.out;
    const Ran repair = RunTool("--repair");
    EXPECT_EQ(repair.code, damage.repairMendsIt ? 0 : 1) << repair.out;
    // Nothing is ever taken from the record file.
    EXPECT_EQ(static_cast<int64_t>(ReadBytes("DATABASE.DTA").size()), damagedSize);
    // No damage in the table shortens the record file, so a loss seen after the repair could only
    // come from the repair.
    EXPECT_GE(damagedSize, sizeBefore);
    const Ran after = RunTool("--check");
    EXPECT_EQ(after.code, damage.repairMendsIt ? 0 : 1) << after.out;
    if (damage.remaining != nullptr) {
      EXPECT_TRUE(Has(after, damage.remaining)) << after.out;
    }
    // This holds even where the damage stays: the index is brought into line with whatever the
    // records say.
    EXPECT_EQ(IndexFileLines(), IndexFromData());
    EXPECT_FALSE(std::filesystem::exists("DATABASE.TMP"));
    // A second repair finds nothing more to do and leaves the files alone.
    struct stat before {};
    ASSERT_EQ(stat("DATABASE.IDX", &before), 0);
    const Ran again = RunTool("--repair");
    EXPECT_TRUE(Has(again, "repair: nothing to change")) << again.out;
    struct stat later {};
    ASSERT_EQ(stat("DATABASE.IDX", &later), 0);
    // An index replaced by a newly written file would have another inode, so the same number shows
    // that the file was not swapped.
    EXPECT_EQ(later.st_ino, before.st_ino);
    // Clears the directory for the next damage, so its MakeBase does not start from this one's
    // index or state.
    for (const char* name : {"DATABASE.DTA", "DATABASE.IDX", "DATABASE.STA"}) std::filesystem::remove(name);
  }
}

// Repair must name each change it makes and still exit with 0. The rebuilt index has 5 lines for 4
// live records, because the deleted slot keeps a line too.
TEST_F(ToolsRunTest, RepairSetsNumbersAndSaysWhatItChanged) {
  MakeBase();
  SetRecord(1, EncodeRecord("apple", "ANN LEE", "01/02/1995", {"Name: A"}, -5));
  WriteBytes("DATABASE.TMP", "x");
  const Ran repair = RunTool("--repair");
  EXPECT_EQ(repair.code, 0) << repair.out;
  EXPECT_TRUE(Has(repair, "repair: record 1: number field -5 set to 1")) << repair.out;
  EXPECT_TRUE(Has(repair, "repair: the stale DATABASE.TMP removed")) << repair.out;
  EXPECT_TRUE(Has(repair, "repair: DATABASE.IDX rebuilt from the records, 5 lines")) << repair.out;
  EXPECT_EQ(NumberOf(ReadBytes("DATABASE.DTA"), 1), 1);
}

// Code 2 stands for a run that could not start, apart from code 1 for damage or a refused import.
// MakeBase is not called, so the directory has no database, and --repair must not create one.
TEST_F(ToolsRunTest, NoDatabaseAndBadCommandLinesCannotRun) {
  EXPECT_EQ(RunTool("--check").code, 2);
  EXPECT_EQ(RunTool("--repair").code, 2);
  EXPECT_FALSE(std::filesystem::exists("DATABASE.DTA"));
  EXPECT_EQ(RunTool("--export").code, 2);
  EXPECT_EQ(RunTool("--import").code, 2);
  EXPECT_EQ(RunTool("--check --all").code, 2);
  EXPECT_EQ(RunTool("-C . --check").code, 2);  // the mode comes first
  EXPECT_EQ(RunTool("--export --format xml").code, 2);
  EXPECT_EQ(RunTool("--check -C /nonexistent/dir").code, 2);
  EXPECT_EQ(RunTool("--import nothere.csv").code, 2);
}

// Every byte a form can hold, in the forms and in the texts (but the commas and the line
// ends no title of the door holds), and deleted slots between.
std::string VariedRecords() {
  // One form has 19 * 80 = 1520 cells, enough for all 256 byte values. The value carries on from
  // form to form, so form 1 starts at 1520 % 256 = 240 and the same byte falls in other cells.
  std::string dta;
  int32_t n = 0;
  for (int k = 0; k < 8; ++k) {
    std::vector<std::string> rows;
    for (int r = 0; r < 19; ++r) {
      std::string row;
      for (int c = 0; c < 80; ++c) row += static_cast<char>((k * 19 * 80 + r * 80 + c) % 256);
      rows.push_back(row);
    }
    std::string title = "T" + std::to_string(k) + " ";
    // Each title takes a run of 30 byte values: 1 to 30 for k = 0, 32 to 61 for k = 1, up to 218
    // to 247 for k = 7. With the three characters before them a title has at most 33, so the cut
    // at 40 takes nothing away.
    for (int b = 1 + k * 31; b < 1 + k * 31 + 30; ++b) {
      if (b != ',' && b != '\r' && b != '\n' && b < 256) title += static_cast<char>(b);
    }
    // The submitter ends in two spaces and holds a control byte and two high bytes, all of which
    // have to survive the round trip.
    dta += EncodeRecord(title.substr(0, 40), "N\x8E\x99 \x01X  ", "12/31/1999", rows, n++);
    // Deleted slots follow k = 1, 4 and 7, giving 11 slots for 8 live records. They use up numbers
    // as well, so each number still equals its slot.
    if (k % 3 == 1) dta += Blank(n++);
  }
  return dta;
}

// Cuts the file into records and keeps those whose first byte is not 0, in file order. The last
// four bytes are dropped because import closes the gaps: the record of k = 2 is number 3 in the
// source and number 2 in the copy.
std::vector<std::string> LiveRecords(const std::string& dta) {
  std::vector<std::string> live;
  for (size_t at = 0; at + kRecord <= dta.size(); at += kRecord) {
    if (dta[at] != 0) live.push_back(dta.substr(at, kRecord - 4));  // without the number
  }
  return live;
}

TEST_F(ToolsRunTest, ExportThenImportGivesTheSameRecordsByteForByte) {
  WriteBytes("DATABASE.DTA", VariedRecords());
  const std::vector<std::string> original = LiveRecords(ReadBytes("DATABASE.DTA"));
  for (const char* format : {"csv", "json"}) {
    SCOPED_TRACE(format);
    const std::string file = std::string("out.") + format;
    const Ran exported = RunTool("--export " + file);
    ASSERT_EQ(exported.code, 0) << exported.out;
    // Each format is imported into its own empty directory, so import has to create the database
    // there. The file is named with ../ because -C makes that directory the current one.
    std::filesystem::create_directory(format);
    const Ran imported = RunTool("--import -C " + std::string(format) + " ../" + file);
    ASSERT_EQ(imported.code, 0) << imported.out;
    EXPECT_EQ(LiveRecords(ReadBytes(std::string(format) + "/DATABASE.DTA")), original);
    const Ran check = RunTool("--check -C " + std::string(format));
    EXPECT_EQ(check.code, 0) << check.out;
  }
}

TEST_F(ToolsRunTest, ExportAllIncludesDeletedSlotsAndImportPassesThemOver) {
  WriteBytes("DATABASE.DTA", BaseRecords());
  // The dash sends the export to standard output, where its lines can be counted.
  const Ran live = RunTool("--export --format json -");
  EXPECT_EQ(std::count(live.out.begin(), live.out.end(), '\n'), 5);  // four lines and the count
  const Ran all = RunTool("--export --all --format json all.json");
  ASSERT_EQ(all.code, 0);
  const std::string text = ReadBytes("all.json");
  EXPECT_NE(text.find("{\"number\":3,\"deleted\":true,\"title\":\"\""), std::string::npos) << text;
  std::filesystem::create_directory("copy");
  const Ran imported = RunTool("--import -C copy ../all.json");
  EXPECT_EQ(imported.code, 0) << imported.out;
  EXPECT_TRUE(Has(imported, "1 empty slots passed over")) << imported.out;
  // Five slots were exported but only the four live ones were stored, so the copy has no gap.
  EXPECT_EQ(ReadBytes("copy/DATABASE.DTA").size(), 4 * kRecord);
}

TEST_F(ToolsRunTest, ImportFillsDeletedSlotsFirstAndRefusesABadFileWhole) {
  MakeBase();
  // The rows have no submitter column, so the name has to come from this control file as JANE ROE.
  WriteBytes("tabrinel.ctl", "SYSOPFIRST JANE\r\nSYSOPLAST ROE\r\n");
  WriteBytes("good.csv", "title,row1\r\nNew one,\"Name: x\"\r\nNew two,\r\n");
  const Ran dry = RunTool("--import --dry-run good.csv");
  EXPECT_EQ(dry.code, 0) << dry.out;
  // Slot 3 is the deleted one and is filled first. The base uses slots 0 to 4, so the second
  // record is appended as 5.
  EXPECT_TRUE(Has(dry, "would add 2 records as 3 5")) << dry.out;
  EXPECT_EQ(ReadBytes("DATABASE.DTA"), BaseRecords());
  const std::string before = ReadBytes("DATABASE.DTA");
  WriteBytes("bad.csv", "title,row1\r\nfine,\r\n" + std::string(41, 'x') + ",\r\n\"open,\r\n");
  const Ran bad = RunTool("--import bad.csv");
  EXPECT_EQ(bad.code, 1);
  EXPECT_TRUE(Has(bad, "bad.csv:3: the title has 41 characters; 40 at most")) << bad.out;
  EXPECT_TRUE(Has(bad, "bad.csv:4: a quoted field is never closed")) << bad.out;
  EXPECT_TRUE(Has(bad, "nothing was written")) << bad.out;
  EXPECT_EQ(ReadBytes("DATABASE.DTA"), before);
  // Comparing the record file does not cover the index and its state; this check does.
  EXPECT_EQ(RunTool("--check").code, 0);

  const Ran good = RunTool("--import good.csv");
  EXPECT_EQ(good.code, 0) << good.out;
  EXPECT_TRUE(Has(good, "added 2 records as 3 5")) << good.out;
  const std::string dta = ReadBytes("DATABASE.DTA");
  EXPECT_EQ(TitleOf(dta, 3), "New one");
  EXPECT_EQ(SubmitterOf(dta, 3), "JANE ROE");
  EXPECT_EQ(GridRow(dta, 3, 1).substr(0, 7), "Name: x");
  EXPECT_EQ(NumberOf(dta, 5), 5);
  // The rows give no date, so the stored one depends on the day of the run and only its length is
  // compared.
  EXPECT_EQ(DateOf(dta, 5).size(), 10u);
  const Ran check = RunTool("--check");
  EXPECT_EQ(check.code, 0) << check.out;
}

TEST_F(ToolsRunTest, EmptyAndHugeInputsAreRefusedWithALineNumber) {
  MakeBase();
  WriteBytes("empty.csv", "");
  WriteBytes("empty.json", "");
  WriteBytes("header.csv", "title\r\n");
  std::string huge = "{\"title\":\"a\"}\n{\"title\":\"";
  // One line of 100 MiB, far over the limit of 65536 bytes. The line before it is a good record,
  // so the unchanged record file at the end also shows that nothing was stored before the error
  // was met.
  huge.append(100 << 20, 'x');
  huge += "\"}\n";
  WriteBytes("huge.json", huge);
  huge.clear();
  const struct {
    const char* file;
    const char* error;
  } cases[] = {
      {"empty.csv", "empty.csv:1: the file is empty"},
      {"empty.json", "empty.json:1: no records to import"},
      {"header.csv", "header.csv:1: no records to import"},
      {"huge.json", "huge.json:2: a line longer than 65536 bytes"},
  };
  const std::string before = ReadBytes("DATABASE.DTA");
  for (const auto& c : cases) {
    const Ran ran = RunTool(std::string("--import ") + c.file);
    EXPECT_EQ(ran.code, 1) << c.file;
    EXPECT_TRUE(Has(ran, c.error)) << ran.out;
  }
  EXPECT_EQ(ReadBytes("DATABASE.DTA"), before);
}

}  // namespace
