// A private directory per test, made the current one: the store works on fixed names
// in the current directory, as the door does.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "store/index.h"
#include "store/index_format.h"
#include "store/record_format.h"
#include "store/records.h"

class StoreDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/tabrinel-store-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
  }
  void TearDown() override {
    std::filesystem::current_path(previous_);
    std::filesystem::remove_all(dir_);
  }

  std::filesystem::path dir_;
  std::filesystem::path previous_;
};

inline std::string ReadBytes(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void WriteBytes(const std::string& name, const std::string& bytes) {
  std::ofstream(name, std::ios::binary | std::ios::trunc) << bytes;
}

// A record with a recognisable grid: every cell holds the title's first character.
inline DbRecord MakeRecord(const std::string& title, const std::string& submitter = "JOHN DOE",
                           const std::string& date = "07/04/1994", int32_t number = 0) {
  DbRecord record{};
  record.title = title;
  record.submitter = submitter;
  record.date = date;
  std::memset(record.form.cells, title.empty() ? ' ' : title[0], kFormCells);
  record.recordNumber = number;
  return record;
}

// What a deletion writes: no title, submitter or date, a blank grid.
inline DbRecord BlankRecord() {
  DbRecord record{};
  std::memset(record.form.cells, ' ', kFormCells);
  return record;
}

// Record n deleted as the sysop deletes it (anyone's record); the verdict is checked.
inline void DeleteAsSysop(int32_t n) {
  EXPECT_EQ(DeleteOwnRecord(n, "", true, BlankRecord()), DeleteVerdict::Deleted) << "record " << n;
}

// The index line of an encoded record, without its CR LF.
inline std::string IndexLineOf(const uint8_t* record) {
  char line[kIndexLineMax];
  return std::string(line, EncodeIndexLine(line, record));
}

inline std::string EncodedBytes(const DbRecord& record) {
  uint8_t bytes[kRecordSize];
  EncodeRecord(record, bytes);
  return std::string(reinterpret_cast<const char*>(bytes), kRecordSize);
}

// DATABASE.DTA of `count` records whose titles are far from sorted ("Title " and n * 7919 mod
// count), so that an index pass over them has work to do.
inline void WriteUnsortedRecords(int count) {
  std::string bytes;
  for (int n = 0; n < count; ++n)
    bytes += EncodedBytes(MakeRecord("Title " + std::to_string(n * 7919 % count), "S", "d", n));
  WriteBytes("DATABASE.DTA", bytes);
}

// The index lines the records of DATABASE.DTA call for, sorted here by a plain stable sort, so
// the store's own passes are checked against something they do not share.
inline std::vector<std::string> IndexFromData() {
  const std::string bytes = ReadBytes("DATABASE.DTA");
  std::vector<std::string> lines;
  for (size_t at = 0; at + kRecordSize <= bytes.size(); at += kRecordSize) {
    lines.push_back(IndexLineOf(reinterpret_cast<const uint8_t*>(bytes.data() + at)));
  }
  std::stable_sort(lines.begin(), lines.end(), IndexLineLess);
  return lines;
}

// DATABASE.IDX split at its CR LF line ends; a last line without one is kept as it is.
inline std::vector<std::string> IndexFileLines(const std::string& name = "DATABASE.IDX") {
  const std::string bytes = ReadBytes(name);
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < bytes.size()) {
    const size_t end = bytes.find("\r\n", start);
    if (end == std::string::npos) {
      lines.push_back(bytes.substr(start) + "<no CR LF>");
      break;
    }
    lines.push_back(bytes.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}
