// The lines of DATABASE.IDX gathered in memory and sorted: one text buffer and a span per
// line, about a hundred bytes a record and no allocation per line. Past a few megabytes of
// text the lines so far are sorted and written out as a run to a scratch file beside the
// index, and the runs are merged at the end, so the memory of a rebuild does not grow with
// the file. Shared by the store's own files only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/os/os.h"
#include "store/data_file.h"
#include "store/index_file.h"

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
  // Scratch of the sort and the runs' write.
  std::vector<IndexLineSpan> sorted;
  std::string out;
  // Every record's number is its position and every line reads back as it was meant (no
  // CR or LF inside; deleted-looking exactly when deleted): the index may then be updated
  // from itself by the next save.
  bool sound = true;
  int32_t gathered = 0;  // lines so far, the runs' included
  int64_t bytes = 0;     // the index they make, CR LFs included
  // A run that could not be written (a full disk): the lines are lost, nothing may be
  // published from them.
  bool failed = false;
  std::string reason;
  // The sorted runs written out, one after another in file order, and where each ends. A
  // file system without scratch files keeps every line in memory instead.
  DosFile runs;
  std::vector<int64_t> runEnds;
  bool noScratch = false;
};
// Room for the lines of a file of `records` records, or for a run's worth.
void IndexLinesReserve(IndexLines& lines, int32_t records);
// A line (without its CR LF, at least 40 characters) taken after the ones so far.
void IndexLinesAdd(IndexLines& lines, const char* line, size_t length);
// Once a run's worth of text is gathered, it goes to the scratch file.
void IndexLinesSpillWhenFull(IndexLines& lines);
// Every line sorted: the last run written out and the memory of the lines given back, or,
// without runs, the spans sorted in memory.
void IndexLinesSort(IndexLines& lines);
// Then the sorted lines, each with its CR LF: the runs merged, or the spans in order.
void IndexLinesWrite(IndexLines& lines, IndexWriter& writer);
void IndexLinesRelease(IndexLines& lines);
