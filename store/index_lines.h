// The lines of DATABASE.IDX gathered in memory for sorting: one text buffer and a span per
// line, about a hundred bytes a record and no allocation per line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/files.h"

struct IndexLineSpan {
  uint32_t offset;
  uint32_t length;
};

struct IndexLines {
  std::string text;
  std::vector<IndexLineSpan> spans;  // in file order until sorted
};

void IndexLinesReserve(IndexLines& lines, int32_t records);
void IndexLinesAdd(IndexLines& lines, const uint8_t* record);
void IndexLinesReplace(IndexLines& lines, int32_t n, const uint8_t* record);
// Every record of the open, locked DATABASE.DTA, read in blocks.
void IndexLinesGather(IndexLines& lines, DosFile& data);
// Sorts, writes DATABASE.TMP and renames it over DATABASE.IDX; the caller holds the
// exclusive lock on DATABASE.DTA, which guards DATABASE.TMP as well.
void IndexLinesCommit(IndexLines& lines);
