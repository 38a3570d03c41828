#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "store/records.h"
#include "store/scan.h"
#include "store_fixture.h"

namespace {

FormGrid GridWith(int column, int row, const std::string& text) {
  FormGrid grid;
  std::memset(grid.cells, ' ', kFormCells);
  for (size_t i = 0; i < text.size() && column + static_cast<int>(i) <= kFormColumns; ++i) {
    GridCell(grid, column + static_cast<int>(i), row) = static_cast<uint8_t>(text[i]);
  }
  return grid;
}

TEST(GridContains, MatchesWithinOneRowWithoutRegardToCase) {
  struct Case {
    int column, row;
    std::string cells, search;
    bool found;
  };
  const Case cases[] = {
      {10, 3, "ABC", "ABC", true},
      {10, 3, "Abc", "ABC", true},
      {10, 3, "abc", "ABC", true},
      {10, 3, "abd", "ABC", false},
      {78, 19, "xyz", "XYZ", true},   // ends in column 80 of the last row
      {1, 1, "abc", "ABC", true},
      {79, 4, "abcd", "ABCD", false}, // would go on into the next row
      {1, 5, "[a]", "[A]", true},     // only letters fold
      {1, 5, "{a}", "[A]", false},
      {1, 5, "\x84t", "\x84T", true},
      {1, 5, "Pi\xA4" "ata", "PI\xA5" "ATA", true},  // piñata found by PIÑATA
      {1, 5, "PI\xA5" "ATA", "pi\xA4" "ata", true},  // and the other way round
      {1, 5, "\xA4" "and\x82", "\xA5" "AND\x90", true},  // ñandé: an accented first letter
      {1, 5, "\x90t\x82", "\x82T\x90", true},
      {1, 5, "\x80\x81\x84\x86\x91\x94", "\x87\x9A\x8E\x8F\x92\x99", true},  // Çüäåæö by çÜÄÅÆÖ
      {1, 5, "\x85", "A", false},                     // à has no capital, and is no a
      {1, 5, "\x98", "\xE1", false},                 // nor is ÿ a ß
      {1, 5, "anything", "", true},   // an empty text matches every grid
      {3, 2, "aab", "AB", true},      // a false start just before the match
  };
  for (const Case& c : cases) {
    const FormGrid grid = GridWith(c.column, c.row, c.cells);
    EXPECT_EQ(GridContains(grid.cells, c.search), c.found) << c.cells << " / " << c.search;
  }
}

TEST(GridContains, TextSplitAcrossRowEndAndNextRowStartIsNotFound) {
  FormGrid grid = GridWith(79, 6, "ab");
  GridCell(grid, 1, 7) = 'c';
  EXPECT_FALSE(GridContains(grid.cells, "ABC"));
  EXPECT_TRUE(GridContains(grid.cells, "AB"));
}

TEST_F(StoreDirTest, ScanGivesLiveHitsInFileOrderAndSkipsDeletedRecords) {
  CreateDataFilesIfMissing();
  const struct {
    const char* title;
    const char* text;
  } records[] = {{"one", "needle"}, {"", "needle"}, {"two", "hay"}, {"three", "NEEDLE"}, {"four", "nEeDlE nEeDlE"}};
  std::string bytes;
  int32_t n = 0;
  for (const auto& r : records) {
    DbRecord record = MakeRecord(r.title, "S", "d", n++);
    record.form = GridWith(5, 9, r.text);
    bytes += EncodedBytes(record);
  }
  WriteBytes("DATABASE.DTA", bytes);

  static int live = 0;
  live = 0;
  RecordScan scan;
  ASSERT_TRUE(ScanOpen(scan));
  std::vector<int32_t> hits;
  int32_t position = -1;
  while (ScanNextHit(scan, "NEEDLE", position, [] { ++live; }) != nullptr) {
    hits.push_back(position);
    ScanForget(scan);
  }
  ScanClose(scan);
  EXPECT_EQ(hits, (std::vector<int32_t>{0, 3, 4}));
  EXPECT_EQ(live, 4);
}

TEST_F(StoreDirTest, ScanReadsRecordsAddedDuringAWaitAndNotTheTornTail) {
  CreateDataFilesIfMissing();
  std::string bytes;
  for (int32_t n = 0; n < 3; ++n) bytes += EncodedBytes(MakeRecord("hit", "S", "d", n));
  WriteBytes("DATABASE.DTA", bytes);
  RecordScan scan;
  ASSERT_TRUE(ScanOpen(scan));
  int32_t position = -1;
  ASSERT_NE(ScanNextHit(scan, "H", position, nullptr), nullptr);
  EXPECT_EQ(position, 0);
  // Another node adds a record while this one waits at the hit; a torn tail follows it.
  DbRecord added = MakeRecord("hit");
  AddRecord(added);
  WriteBytes("DATABASE.DTA", ReadBytes("DATABASE.DTA") + std::string(100, 'h'));
  ScanForget(scan);
  std::vector<int32_t> rest;
  while (ScanNextHit(scan, "H", position, nullptr) != nullptr) rest.push_back(position);
  ScanClose(scan);
  EXPECT_EQ(rest, (std::vector<int32_t>{1, 2, 3}));
}

TEST_F(StoreDirTest, ScanOpenFailsWhenTheDataFileIsMissing) {
  RecordScan scan;
  EXPECT_FALSE(ScanOpen(scan));
}

}  // namespace
