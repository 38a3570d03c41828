// The lines of DATABASE.IDX gathered in memory and sorted: one text buffer and a span per
// line, about a hundred bytes a record and no allocation per line. Past a few megabytes of
// text the lines so far are sorted and written out as a run to a scratch file beside the
// index, and the runs are merged at the end, so the memory of a rebuild does not grow with
// the file. A large file is gathered in parts, one a worker, each part's records a stretch
// of the file; the merge is split the same way, each worker writing the lines of one range
// of the order to its place in the new index. Shared by the store's own files only.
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
// The key of a line (at least 24 bytes).
void IndexLineKey(uint64_t (&key)[kIndexKeyWords], const char* line);

// Every few hundredth line of a sorted run and where it starts in the scratch file: what the
// merge splits the order by, and where it starts looking for a split in each run.
struct IndexRunSample {
  std::string line;
  int64_t offset;
};

// The lines of one stretch of the file, gathered by one worker.
struct IndexLinePart {
  std::string text;
  std::vector<IndexLineSpan> spans;
  RecordBlock block;  // the records being read
  // Scratch of the sort and the runs' write.
  std::vector<IndexLineSpan> sorted;
  std::string out;
  size_t runBytes = 0;  // the text gathered before a run goes out
  // Every record's number is its position and every line reads back as it was meant (no
  // CR or LF inside; deleted-looking exactly when deleted): the index may then be updated
  // from itself by the next save.
  bool sound = true;
  int32_t gathered = 0;  // the position of the next record, the runs' included
  int64_t bytes = 0;     // the index its lines make, CR LFs included
  // A run that could not be written (a full disk): the lines are lost, nothing may be
  // published from them.
  bool failed = false;
  std::string reason;
  bool readFailed = false;  // DATABASE.DTA could not be read: the door's I/O-error exit
  // The sorted runs written out, one after another in file order, where each ends, and each
  // one's samples. A file system without scratch files keeps every line in memory instead.
  DosFile runs;
  std::vector<int64_t> runEnds;
  std::vector<std::vector<IndexRunSample>> samples;
  bool noScratch = false;
};

struct IndexLines {
  std::vector<IndexLinePart> parts;  // in file order
  // The parts' summed up by IndexLinesTotal.
  bool sound = true;
  int64_t bytes = 0;
  bool failed = false;
  std::string reason;
};
// `count` parts; more than one only with a scratch file for each, else false and none.
bool IndexLinesStart(IndexLines& lines, int count);
// Room for the lines of a part of `records` records, or for a run's worth.
void IndexLinesReserve(IndexLinePart& part, int32_t records);
// A line (without its CR LF, at least 40 characters) taken after the ones so far.
void IndexLinesAdd(IndexLinePart& part, const char* line, size_t length);
// Once a run's worth of text is gathered, it goes to the scratch file.
void IndexLinesSpillWhenFull(IndexLinePart& part);
// A worker's part, when there are several, ends as runs: the last one written out and the
// memory of the lines given back.
void IndexLinesFinishPart(IndexLinePart& part);
// The parts summed up into `lines`; the I/O-error exit for a record file that could not
// be read, on the calling thread.
void IndexLinesTotal(IndexLines& lines);
// Every line sorted: the last run written out and the memory of the lines given back, or,
// for one part without runs, the spans sorted in memory.
void IndexLinesSort(IndexLines& lines);
// Then the sorted lines, each with its CR LF: the runs merged, or the spans in order.
void IndexLinesWrite(IndexLines& lines, IndexWriter& writer);
void IndexLinesRelease(IndexLines& lines);

// index_merge.cpp: the runs of every part merged into `writer`, by `workers` workers at once
// (one range of the order each). The same lines in the same order as one sort of all.
void IndexRunsMerge(IndexLines& lines, IndexWriter& writer, int workers);
