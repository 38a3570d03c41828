// The lines of DATABASE.IDX gathered in memory for sorting: one text buffer and a span per
// line, about a hundred bytes a record and no allocation per line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/files.h"
#include "store/data_file.h"

constexpr int kIndexKeyWords = 3;

struct IndexLineSpan {
  // The first 24 bytes folded, as big-endian numbers: titles that share a long beginning
  // sit side by side late in the sort, and these settle nearly every comparison there.
  uint64_t key[kIndexKeyWords];
  uint32_t offset;  // lines are gathered in file order, so this orders equal lines
  uint32_t length;
};

struct IndexLines {
  std::string text;
  std::vector<IndexLineSpan> spans;
  RecordBlock block;  // the records being read
  // Scratch of the sort and the write.
  std::vector<IndexLineSpan> sorted;
  std::string out;
};

// The process's one set, emptied; its buffers keep their size from save to save, so a
// save does not take (and fault in) ten fresh megabytes each time.
IndexLines& IndexLinesScratch();
// Reads every record of the open, locked DATABASE.DTA in blocks and gathers its line.
// With a record to save (encoded): at `wanted` when that is 0 or more, else at the first
// deleted record, else at the end; its position goes into its number field and its line
// takes the place of the one it replaces. Gives that position (-1 without a record).
int32_t IndexLinesGather(IndexLines& lines, DosFile& data, uint8_t* saved, int32_t wanted);
// Sorts, writes DATABASE.TMP and renames it over DATABASE.IDX; the caller holds the
// exclusive lock on DATABASE.DTA, which guards DATABASE.TMP as well.
void IndexLinesCommit(IndexLines& lines);
// Where DATABASE.IDX really is (its links followed), and its DATABASE.TMP beside it.
std::string IndexRealPath();
std::string IndexTempPath(const std::string& indexPath);
// Syncs the written DATABASE.TMP, closes it and renames it over the index.
void IndexInstall(DosFile& temp, const std::string& tempName, const std::string& indexPath);
