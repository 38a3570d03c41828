/*
 * Checks how records are placed in DATABASE.DTA and how the sorted text index in DATABASE.IDX
 * follows from them. Tests that touch files run in the private directory of StoreDirTest, while
 * line comparison and splitting are tested on plain strings. Records reach the data file either
 * through AddRecord, which also updates the index, or as encoded bytes written straight to disk
 * for states a save would not produce. After such a direct write the index is stale until
 * RebuildIndex or the next save, so one of these comes before an index check. Results are mostly
 * compared as raw file bytes, so the store's own readers are not the sole witness.
 */
#include "store/records.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "store/data_file.h"
#include "store/layout.h"
#include "store_fixture.h"

namespace {

// Pads with spaces to the index's title width: "Swap" gets 36. The title must not exceed 40
// characters, because the unsigned subtraction would wrap to a huge count.
std::string Title40(const std::string& title) { return title + std::string(40 - title.size(), ' '); }

TEST_F(StoreDirTest, CreateDataFilesMakesEmptyFilesAndKeepsExistingOnes) {
  CreateDataFilesIfMissing();
  EXPECT_TRUE(std::filesystem::exists("DATABASE.DTA"));
  EXPECT_TRUE(std::filesystem::exists("DATABASE.IDX"));
  EXPECT_EQ(std::filesystem::file_size("DATABASE.DTA"), 0u);
  EXPECT_EQ(std::filesystem::file_size("DATABASE.IDX"), 0u);

  WriteBytes("DATABASE.DTA", EncodedBytes(MakeRecord("kept")));
  // The upper-case file made above has to go first, so that the lower-case one is the sole index
  // when the second call looks for it.
  std::filesystem::remove("DATABASE.IDX");
  WriteBytes("database.idx", "old\r\n");
  CreateDataFilesIfMissing();
  EXPECT_EQ(RecordCount(), 1);
  EXPECT_EQ(ReadBytes("database.idx"), "old\r\n");
  EXPECT_FALSE(std::filesystem::exists("DATABASE.IDX")) << "a second spelling of an existing file";
}

TEST_F(StoreDirTest, AddedRecordsGoAtTheirPositionTimes2292) {
  CreateDataFilesIfMissing();
  DbRecord first = MakeRecord("First");
  DbRecord second = MakeRecord("Second");
  // AddRecord stores the chosen position in the record passed to it. The byte comparisons below
  // depend on that, since they encode first and second after the calls.
  EXPECT_EQ(AddRecord(first), 0);
  EXPECT_EQ(AddRecord(second), 1);
  EXPECT_EQ(first.recordNumber, 0);
  EXPECT_EQ(second.recordNumber, 1);
  const std::string bytes = ReadBytes("DATABASE.DTA");
  ASSERT_EQ(bytes.size(), 2u * kRecordSize);
  EXPECT_EQ(bytes.substr(0, kRecordSize), EncodedBytes(first));
  EXPECT_EQ(bytes.substr(kRecordSize), EncodedBytes(second));
  // The comparisons above use the same encoder for both sides, so this looks at the number's first
  // byte directly, at its fixed offset inside the second record.
  EXPECT_EQ(static_cast<uint8_t>(bytes[kRecordSize + kRecordNumberOffset]), 1);

  DbRecord back{};
  ASSERT_TRUE(ReadRecord(1, back));
  EXPECT_EQ(back.title, "Second");
  // Two records make 0 and 1 the valid positions; one past the end and a negative position both
  // fail.
  EXPECT_FALSE(ReadRecord(2, back));
  EXPECT_FALSE(ReadRecord(-1, back));
}

TEST_F(StoreDirTest, FreeSlotIsReusedAfterDeletingRecordOneOfThree) {
  CreateDataFilesIfMissing();
  for (const char* title : {"A", "B", "C"}) {
    DbRecord record = MakeRecord(title);
    AddRecord(record);
  }
  // Deletion blanks the slot in place and the file keeps its three records. "D" therefore takes
  // position 1 without growing the file, and "E", finding no free slot, is appended at 3.
  DeleteAsSysop(1);
  DbRecord fourth = MakeRecord("D");
  EXPECT_EQ(AddRecord(fourth), 1);
  EXPECT_EQ(RecordCount(), 3);
  EXPECT_EQ(std::filesystem::file_size("DATABASE.DTA"), 3u * kRecordSize);
  DbRecord back{};
  ASSERT_TRUE(ReadRecord(1, back));
  EXPECT_EQ(back.title, "D");
  EXPECT_EQ(back.recordNumber, 1);
  DbRecord fifth = MakeRecord("E");
  EXPECT_EQ(AddRecord(fifth), 3) << "no deleted record left: the end";
}

TEST_F(StoreDirTest, IndexLinesHoldTitleNumberSubmitterAndDate) {
  CreateDataFilesIfMissing();
  DbRecord live = MakeRecord("Swap", "JOHN DOE", "07/04/1994");
  AddRecord(live);
  DbRecord gone = MakeRecord("Gone");
  AddRecord(gone);
  DeleteAsSysop(1);
  // Only the stored file can hold a title longer than 40.
  DbRecord longTitle = MakeRecord(std::string(45, 'L') + "xyz", "ANN LEE", "12/31/1999", 2);
  // The record carries number 2 to match the position it gets by being appended after records 0
  // and 1. This write goes around the store, so the index must be rebuilt explicitly.
  WriteBytes("DATABASE.DTA", ReadBytes("DATABASE.DTA") + EncodedBytes(longTitle));
  RebuildIndex();

  // The deleted record keeps its number but has a blank title, submitter and date. The
  // 48-character title is cut to 40, which drops its last five L's and "xyz".
  EXPECT_EQ(ReadBytes("DATABASE.IDX"), std::string(40, ' ') + ",1,,\r\n" +
                                           std::string(40, 'L') + ",2,ANN LEE,12/31/1999\r\n" +
                                           Title40("Swap") + ",0,JOHN DOE,07/04/1994\r\n");
  EXPECT_FALSE(std::filesystem::exists("DATABASE.TMP"));
}

TEST(IndexOrder, AsDosSortOrdersLines) {
  struct Case {
    std::string lower, higher;
  };
  // Letters fold to upper case before bytes are compared: "a" counts as 0x41 and so sorts before
  // "_" (0x5F), although its own byte, 0x61, is higher.
  const Case cases[] = {
      {Title40("") + ",9,,", Title40("Alpha") + ",0,X,01/01/2000"},  // deleted records first
      {Title40("apple"), Title40("Banana")},                          // case does not count
      {Title40("Apple"), Title40("banana")},
      {Title40("same") + ",10,X,d", Title40("SAME") + ",2,X,d"},      // 10 before 2, as text
      {"a", "_"},                                                     // a-z compare as A-Z
      {"Z", "["},
      {"z", std::string("\x80")},                                     // bytes are unsigned
      {"\xA4", "\xA5"},  // code page 437's own letters keep their bytes: n-tilde before N-tilde
      {"ab", "abc"},
  };
  // Both directions are checked, since a comparison that called each line less than the other
  // would break sorting.
  for (const Case& c : cases) {
    EXPECT_TRUE(IndexLineLess(c.lower, c.higher)) << c.lower << " < " << c.higher;
    EXPECT_FALSE(IndexLineLess(c.higher, c.lower)) << c.higher << " !< " << c.lower;
  }
  // Lines that differ only in case are equivalent, neither being less, which leaves their order to
  // the stability of the sort.
  EXPECT_FALSE(IndexLineLess("Same,1", "SAME,1"));
  EXPECT_FALSE(IndexLineLess("SAME,1", "Same,1"));
}

// The number runs to the next comma after its own first character, and what follows is split at
// its last comma. "SMITH, JOHN,07/04/1994" thus gives "SMITH, JOHN" and the date; with no comma
// left, as in "JOHN", all of it is the submitter and the date is empty.
TEST(IndexSplit, DateFollowsTheLastCommaAndTheSubmitterKeepsItsCommas) {
  struct Case {
    std::string line, title, number, submitter, date;
  } const cases[] = {
      {"Swap,12,JOHN DOE,07/04/1994", "Swap", "12", "JOHN DOE", "07/04/1994"},
      {"Swap,12,SMITH, JOHN,07/04/1994", "Swap", "12", "SMITH, JOHN", "07/04/1994"},
      {"Swap,12,A,B,C,07/04/1994", "Swap", "12", "A,B,C", "07/04/1994"},
      {"Swap,12,,07/04/1994", "Swap", "12", "", "07/04/1994"},
      {Title40("") + ",3,,", Title40(""), "3", "", ""},
      {"Swap,12,JOHN", "Swap", "12", "JOHN", ""},
      {"Swap,12", "Swap", "12", "", ""},
      {"Swap,,5,X,D", "Swap", ",5", "X", "D"},  // the number's first character is taken as it is
  };
  for (const Case& c : cases) {
    const IndexLineFields f = SplitIndexLine(c.line);
    EXPECT_EQ(f.title, c.title) << c.line;
    EXPECT_EQ(f.number, c.number) << c.line;
    EXPECT_EQ(f.submitter, c.submitter) << c.line;
    EXPECT_EQ(f.date, c.date) << c.line;
  }
}

TEST_F(StoreDirTest, IndexHasOneSortedLinePerRecordDeletedOnesFirst) {
  CreateDataFilesIfMissing();
  // Twelve records, so that record 10 meets record 2 under titles equal but for case.
  const char* titles[] = {"beta", "Alpha", "ALPHA", "x", "gamma", "x", "delta", "x", "x", "y", "alpha", "x"};
  for (const char* title : titles) {
    DbRecord record = MakeRecord(title, "S", "01/02/2003");
    AddRecord(record);
  }
  // Records 6 ("delta") and 9 ("y") lose their titles, so their lines move to the front, but they
  // still count: twelve records, twelve lines.
  DeleteAsSysop(6);
  DeleteAsSysop(9);

  const std::vector<std::string> lines = IndexFileLines();
  ASSERT_EQ(static_cast<int32_t>(lines.size()), RecordCount());
  // Among the three alphas the text after the title decides: "1," comes before "10," because a
  // comma (0x2C) is lower than "0" (0x30), and "10," comes before "2,".
  const std::vector<std::string> expected = {
      Title40("") + ",6,,",
      Title40("") + ",9,,",
      Title40("Alpha") + ",1,S,01/02/2003",  // equal titles but for case: by number as text
      Title40("alpha") + ",10,S,01/02/2003",
      Title40("ALPHA") + ",2,S,01/02/2003",
      Title40("beta") + ",0,S,01/02/2003",
      Title40("gamma") + ",4,S,01/02/2003",
      Title40("x") + ",11,S,01/02/2003",
      Title40("x") + ",3,S,01/02/2003",
      Title40("x") + ",5,S,01/02/2003",
      Title40("x") + ",7,S,01/02/2003",
      Title40("x") + ",8,S,01/02/2003",
  };
  EXPECT_EQ(lines, expected);
}

TEST_F(StoreDirTest, EqualLinesKeepTheirFileOrder) {
  CreateDataFilesIfMissing();
  // Only the stored file can give two records the same number.
  WriteBytes("DATABASE.DTA", EncodedBytes(MakeRecord("twin", "ONE", "d", 5)) +
                                 EncodedBytes(MakeRecord("TWIN", "ONE", "D", 5)) +
                                 EncodedBytes(MakeRecord("Twin", "one", "d", 5)));
  RebuildIndex();
  const std::vector<std::string> expected = {Title40("twin") + ",5,ONE,d", Title40("TWIN") + ",5,ONE,D",
                                             Title40("Twin") + ",5,one,d"};
  EXPECT_EQ(IndexFileLines(), expected);
}

TEST_F(StoreDirTest, TruncatedTrailingRecordIsIgnored) {
  CreateDataFilesIfMissing();
  DbRecord a = MakeRecord("A");
  DbRecord b = MakeRecord("B");
  AddRecord(a);
  AddRecord(b);
  // A write cut short: the first 1000 bytes of a third record.
  const std::string torn = EncodedBytes(MakeRecord("Torn", "X", "Y", 2)).substr(0, 1000);
  WriteBytes("DATABASE.DTA", ReadBytes("DATABASE.DTA") + torn);

  // The file holds 2 * 2292 + 1000 = 5584 bytes, which is two whole records; the remainder does
  // not count as a third.
  EXPECT_EQ(RecordCount(), 2);
  DbRecord back{};
  EXPECT_FALSE(ReadRecord(2, back));
  RebuildIndex();
  EXPECT_EQ(IndexFileLines().size(), 2u);

  DbRecord c = MakeRecord("C");
  // The new record starts at byte 4584, over the torn tail. Being longer than the 1000 bytes
  // there, it covers them all, and the file ends exactly at three records.
  EXPECT_EQ(AddRecord(c), 2);
  const std::string bytes = ReadBytes("DATABASE.DTA");
  ASSERT_EQ(bytes.size(), 3u * kRecordSize);
  EXPECT_EQ(bytes.substr(2 * kRecordSize), EncodedBytes(c));
  EXPECT_EQ(IndexFileLines().size(), 3u);
}

TEST_F(StoreDirTest, SaveReadsAndWritesFilesFoundWithoutRegardToCase) {
  WriteBytes("database.dta", EncodedBytes(MakeRecord("Old", "S", "d", 0)));
  // The index starts empty although the data file already has a record. Two lines after one
  // addition show that the save indexed the old record too, not just the new one.
  WriteBytes("database.idx", "");
  DbRecord record = MakeRecord("New");
  EXPECT_EQ(AddRecord(record), 1);
  EXPECT_EQ(std::filesystem::file_size("database.dta"), 2u * kRecordSize);
  EXPECT_EQ(IndexFileLines("database.idx").size(), 2u);
  EXPECT_FALSE(std::filesystem::exists("DATABASE.DTA"));
  EXPECT_FALSE(std::filesystem::exists("DATABASE.IDX"));
}

TEST_F(StoreDirTest, DeletionWritesTheLayoutTemplateWithItsNumber) {
  WriteBytes("DATABASE.LAY", "Item:\r\n");
  // Must run before the deletion, which is handed layoutTemplate as the content to write.
  LoadLayout();
  CreateDataFilesIfMissing();
  DbRecord a = MakeRecord("A");
  DbRecord b = MakeRecord("B");
  AddRecord(a);
  AddRecord(b);
  EXPECT_EQ(DeleteOwnRecord(1, "", true, layoutTemplate), DeleteVerdict::Deleted);
  DbRecord expected = layoutTemplate;
  // The deleted slot holds the template stamped with the slot's own number; the shared template
  // itself must keep number 0, as checked below.
  expected.recordNumber = 1;
  EXPECT_EQ(ReadBytes("DATABASE.DTA").substr(kRecordSize), EncodedBytes(expected));
  EXPECT_EQ(layoutTemplate.recordNumber, 0);
}

}  // namespace

namespace {

// Past the first read block and the first mapped view, with the free slot beyond both.
TEST_F(StoreDirTest, SaveFindsTheSlotAndIndexesAlikeMappedOrRead) {
  constexpr int kRecords = 30000;
  constexpr int kFree = 29500;
  std::string bytes;
  bytes.reserve(static_cast<size_t>(kRecords) * kRecordSize);
  for (int n = 0; n < kRecords; ++n) {
    // 7 shares no factor with 30000, so n * 7 % 30000 gives each record a different title in
    // unsorted order: record 1 is "T7", record 2 "T14".
    bytes += EncodedBytes(n == kFree ? BlankRecord() : MakeRecord("T" + std::to_string(n * 7 % kRecords), "S", "d", n));
  }
  for (const bool mapping : {true, false}) {
    // Written anew for each mode, because the first pass fills the free slot and appends a record.
    WriteBytes("DATABASE.DTA", bytes);
    SetDataFileMappingForTesting(mapping);
    DbRecord record = MakeRecord("zz last");
    EXPECT_EQ(AddRecord(record), kFree) << mapping;
    DbRecord second = MakeRecord("aa first");
    EXPECT_EQ(AddRecord(second), kRecords) << mapping;
    // Set back before ASSERT_EQ, which can leave the test early and would otherwise leave mapping
    // off for later tests.
    SetDataFileMappingForTesting(true);
    const std::vector<std::string> lines = IndexFileLines();
    // One addition filled the slot and the other extended the file, giving 30001 lines and no
    // deleted ones. "aa first" and "zz last" enclose the T titles once case is folded.
    ASSERT_EQ(lines.size(), static_cast<size_t>(kRecords) + 1);
    EXPECT_EQ(lines.front(), Title40("aa first") + ",30000,JOHN DOE,07/04/1994");
    EXPECT_EQ(lines.back(), Title40("zz last") + ",29500,JOHN DOE,07/04/1994");
    EXPECT_TRUE(std::is_sorted(lines.begin(), lines.end(), IndexLineLess));
  }
}

}  // namespace

namespace {

// Titles made of every byte value, in the places the sort keys come from, sort exactly as
// the line comparison orders them.
TEST_F(StoreDirTest, IndexOrderHoldsForEveryByteValue) {
  std::string bytes, expected;
  std::vector<std::string> lines;
  uint32_t seed = 7;
  for (int n = 0; n < 3000; ++n) {
    std::string title;
    // Lengths cycle from 1 to 40, so no title is empty and none is cut in the index.
    const int length = 1 + n % 40;
    for (int i = 0; i < length; ++i) {
      // The fixed start value gives the same titles on every run; unsigned arithmetic wraps by
      // definition. The byte is taken from bit 16 up because the low bits of such a generator
      // repeat after short cycles.
      seed = seed * 1103515245 + 12345;
      // Mostly letters of either case and their neighbours, so that lines meet often.
      const uint8_t pick = static_cast<uint8_t>(seed >> 16);
      title += static_cast<char>(pick < 160 ? "AaBbZz@[`{ \x80\xE1\xFA"[pick % 14] : pick);
    }
    const DbRecord record = MakeRecord(title, "S", "d", n);
    bytes += EncodedBytes(record);
    // The pointer is taken after the append, as growth may move the buffer. IndexLineOf returns
    // its own string, so later growth does not affect it.
    lines.push_back(IndexLineOf(reinterpret_cast<const uint8_t*>(bytes.data() + static_cast<size_t>(n) * kRecordSize)));
  }
  WriteBytes("DATABASE.DTA", bytes);
  RebuildIndex();
  std::stable_sort(lines.begin(), lines.end(), IndexLineLess);
  for (const std::string& line : lines) expected += line + "\r\n";
  EXPECT_EQ(ReadBytes("DATABASE.IDX"), expected);
}

}  // namespace

namespace {

// Judged under the save's lock, a refused deletion writes nothing: not the record, not the index.
TEST_F(StoreDirTest, DeleteIsJudgedOnTheRecordAsTheFileHoldsIt) {
  CreateDataFilesIfMissing();
  for (const char* title : {"Mine", "Theirs"}) {
    // The std::string makes this a comparison of text; two char pointers would be compared by
    // address.
    DbRecord record = MakeRecord(title, title == std::string("Mine") ? "ANN LEE" : "BOB ROE");
    AddRecord(record);
  }
  DbRecord gone = MakeRecord("Gone");
  AddRecord(gone);
  DeleteAsSysop(2);
  // Taken after the setup, these copies are what the files must still equal after each refusal.
  const std::string dta = ReadBytes("DATABASE.DTA"), idx = ReadBytes("DATABASE.IDX");
  struct Case {
    int32_t n;
    bool mayDeleteAny;
    DeleteVerdict verdict;
  };
  // Positions 0 to 2 exist. The first three cases pass true, so the right to delete any record
  // does not override the range check or the deleted check; record 1 is BOB ROE's, so ANN LEE is
  // refused without that right.
  const Case refused[] = {{-1, true, DeleteVerdict::Beyond},
                          {3, true, DeleteVerdict::Beyond},
                          {2, true, DeleteVerdict::AlreadyDeleted},
                          {1, false, DeleteVerdict::NotAllowed}};
  for (const Case& c : refused) {
    EXPECT_EQ(DeleteOwnRecord(c.n, "ANN LEE", c.mayDeleteAny, BlankRecord()), c.verdict) << c.n;
    EXPECT_EQ(ReadBytes("DATABASE.DTA"), dta) << c.n;
    EXPECT_EQ(ReadBytes("DATABASE.IDX"), idx) << c.n;
  }
  EXPECT_EQ(DeleteOwnRecord(0, "ANN LEE", false, BlankRecord()), DeleteVerdict::Deleted);
  EXPECT_EQ(DeleteOwnRecord(1, "ANN LEE", true, BlankRecord()), DeleteVerdict::Deleted);
  DbRecord back{};
  for (int32_t n : {0, 1}) {
    ASSERT_TRUE(ReadRecord(n, back));
    EXPECT_EQ(back.title, "") << n;
    // BlankRecord carries number 0, so finding 1 in record 1 shows that the deletion sets the
    // number itself.
    EXPECT_EQ(back.recordNumber, n);
  }
  // 46 bytes are one whole line: 40 spaces, the four characters ",0,," and CR LF. All three
  // records are deleted now, and 0 sorts first.
  EXPECT_EQ(ReadBytes("DATABASE.IDX").substr(0, 46), std::string(40, ' ') + ",0,,\r\n");
}

// A change lands on its record only while the record is as the change read it.
TEST_F(StoreDirTest, ChangeOfARecordChangedMeanwhileIsAddedInstead) {
  CreateDataFilesIfMissing();
  DbRecord original = MakeRecord("Original");
  AddRecord(original);
  DbRecord edit = MakeRecord("Edit one");
  EXPECT_EQ(ChangeRecord(0, original, edit), 0);
  EXPECT_EQ(RecordCount(), 1);

  DbRecord stale = MakeRecord("Edit two");
  // Record 0 now holds "Edit one", which differs from original, so overwriting it would lose that
  // edit. With no free slot the change is appended at 1.
  EXPECT_EQ(ChangeRecord(0, original, stale), 1) << "record 0 is no longer what was read";
  EXPECT_EQ(stale.recordNumber, 1);
  DbRecord back{};
  ASSERT_TRUE(ReadRecord(0, back));
  EXPECT_EQ(back.title, "Edit one");
  ASSERT_TRUE(ReadRecord(1, back));
  EXPECT_EQ(back.title, "Edit two");

  // Gone from the file altogether (cut short from outside): added at the first free slot.
  DeleteAsSysop(0);
  DbRecord far = MakeRecord("Far");
  // Position 5 lies beyond the two records, so the change becomes an addition and takes slot 0,
  // just freed; the count stays at 2.
  EXPECT_EQ(ChangeRecord(5, original, far), 0);
  EXPECT_EQ(RecordCount(), 2);
}

}  // namespace
