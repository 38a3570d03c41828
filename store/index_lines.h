// The lines of DATABASE.IDX gathered in memory for sorting: one text buffer and a span per
// line, about a hundred bytes a record and no allocation per line. Past a few megabytes of
// text the lines so far are sorted and written out as a run to a scratch file beside the
// index, and the runs are merged into DATABASE.TMP at the end, so the memory of a rebuild
// does not grow with the file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/os/os.h"
#include "store/data_file.h"
#include "store/index_format.h"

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
  // Every record's number is its position and every line reads back as it was meant (no
  // CR or LF inside; deleted-looking exactly when deleted): the index may then be updated
  // from itself by the next save.
  bool sound = true;
  int32_t gathered = 0;  // lines so far, the runs' included
  // The sorted runs written out, one after another in file order, and where each ends. A
  // file system without scratch files keeps every line in memory instead.
  DosFile runs;
  std::vector<int64_t> runEnds;
  bool noScratch = false;
};
// The text gathered before a run is written out; tests make it small.
extern size_t indexRunBytes;
void IndexLinesRelease(IndexLines& lines);

// Reads every record of the open, locked DATABASE.DTA in blocks and gathers its line.
// With a record to save (encoded): at `wanted` when that is 0 or more, else at the first
// deleted record, else at the end; its position goes into its number field and its line
// takes the place of the one it replaces. Gives that position (-1 without a record).
int32_t IndexLinesGather(IndexLines& lines, DosFile& data, uint8_t* saved, int32_t wanted);
// Sorts, writes DATABASE.TMP and renames it over DATABASE.IDX; the caller holds the
// exclusive lock on DATABASE.DTA, which guards DATABASE.TMP as well. Then the state that
// lets the next save update the index from itself, when the lines are sound.
void IndexLinesCommit(IndexLines& lines, const DosFile& data);
// Where DATABASE.IDX really is (its links followed), and its DATABASE.TMP beside it.
std::string IndexRealPath();
std::string IndexTempPath(const std::string& indexPath);
// Every few megabytes written to DATABASE.TMP, the disk is set to work on them, so that the
// sync before the rename waits for the last few only; `started` is where the last such
// request ended.
void IndexWriteOutAhead(DosFile& temp, int64_t written, int64_t& started);
// Syncs the written DATABASE.TMP, closes it and renames it over the index.
void IndexInstall(DosFile& temp, const std::string& tempName, const std::string& indexPath);

// index_update.cpp: a save that updates DATABASE.IDX from itself, without reading
// DATABASE.DTA, when DATABASE.STA proves the index is that of the record file.
struct IndexUpdate {
  std::string indexPath;
  int32_t records = 0;  // in DATABASE.DTA before the save
  int32_t slot = -1;
  char line[kIndexLineMax];
  size_t lineLength = 0;
};
// Under the exclusive lock, before anything is written: true when this save may update the
// index from itself; the record's position is then chosen (at `wanted` when that is 0 or
// more, else the first deleted record, else the end) and set in `saved`.
bool IndexUpdatePrepare(IndexUpdate& update, DosFile& data, uint8_t* saved, int32_t wanted);
// After the record is written: the old index streamed into DATABASE.TMP with the record's
// old line dropped and its new line merged in order, renamed over DATABASE.IDX, and the new
// state. False, with nothing renamed, when the old index is not what the state promised.
bool IndexUpdateCommit(IndexUpdate& update, const DosFile& data);
// Which way the last save of this process took to its index, for tests and benchmarks.
enum class IndexPath { None, FromIndex, FromRecords };
extern IndexPath indexLastPath;
