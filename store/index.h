// DATABASE.IDX's operations: the full rebuild from every record of DATABASE.DTA, and the
// update of a save from the old index while DATABASE.STA proves it current. Both write the
// same file, byte for byte, as docs/database-files.md and store/index_format.h describe it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/os/os.h"
#include "store/index_file.h"
#include "store/index_format.h"
#include "store/index_sort.h"
#include "store/records.h"

// Where a save writes its record: at `wanted` when that is 0 or more (a whole record of the
// file), else at the first deleted record (`firstDeleted`, -1 for none), else at the end,
// `records` (-1 while the pass has not reached it).
inline int32_t SaveSlot(int32_t wanted, int32_t firstDeleted, int32_t records) {
  return wanted >= 0 ? wanted : firstDeleted >= 0 ? firstDeleted : records;
}

// index_rebuild.cpp. The index from every record of the open DATABASE.DTA, under its
// exclusive lock, which guards DATABASE.TMP as well; then the state that lets the next save
// update the index from itself, when the lines are sound. False (LastSaveFailure says why)
// when it cannot be written; the old index then stays.
bool IndexRebuildLocked(DosFile& data);
// The same under a lock of its own, with any state forgotten first.
void RebuildIndex();
// The pass of a rebuild: every record's line gathered into `lines`, the saved record's (when
// given) at its slot (SaveSlot), whose number it sets; gives the slot (-1 without a record).
int32_t IndexRebuildGather(IndexLines& lines, DosFile& data, uint8_t* saved, int32_t wanted);

// index_update.cpp: a save's index from the old index, without reading DATABASE.DTA, when
// DATABASE.STA proves the index is that of the record file. The old index is mapped and the
// places of the record's old line and of its new one found by binary search; the new index
// is the old one copied around them in large blocks.
struct IndexUpdate {
  std::string indexPath;
  DosFile index;
  const uint8_t* view = nullptr;
  int64_t size = 0;
  int32_t records = 0;  // in DATABASE.DTA before the save
  int32_t slot = -1;
  char line[kIndexLineMax];
  size_t lineLength = 0;
  int64_t oldStart = -1, oldEnd = -1;  // the record's old line with its CR LF; -1: none
  int64_t newAt = 0;                   // where the new line goes in the old index
};
// Under the exclusive lock, before anything is written: true when this save may update the
// index from itself; the record's position is then chosen (SaveSlot) and set in `saved`, and
// both places found. The old index stays open (and mapped) until IndexUpdateRelease.
bool IndexUpdatePrepare(IndexUpdate& update, DosFile& data, uint8_t* saved, int32_t wanted);
int64_t IndexUpdateSize(const IndexUpdate& update);  // of the new index
// After the commit: the new index into `writer`.
void IndexUpdateWrite(IndexUpdate& update, IndexWriter& writer);
void IndexUpdateRelease(IndexUpdate& update);
// The offset of the first line of a sorted index (whole lines ended by CR LF) that does not
// sort before `line`; the index's size when every line does.
int64_t IndexLowerBound(std::string_view index, std::string_view line);

// save.cpp and index_rebuild.cpp: a save's index, prepared before the commit so that
// nothing fails after it for want of room, written after it.
struct IndexPublication {
  std::string indexPath;
  bool fromIndex = false;
  IndexUpdate update;
  IndexLines lines;
  IndexWriter temp;
  DosFile oldIndex;  // held open, so the old index's blocks are freed only after the lock
  SaveFailure failure;
};
// DATABASE.TMP made and claimed for the new index's size, and the slot of `saved` (or -1).
// False, with the failure, when any of it cannot be done; nothing is written then.
// `fromRecords`: never from the old index.
bool IndexPublicationPrepare(IndexPublication& publication, DosFile& data, uint8_t* saved, int32_t wanted,
                             bool fromRecords, int32_t& slot);
// After the commit: DATABASE.TMP written and renamed over the index, then DATABASE.STA.
bool IndexPublicationWrite(IndexPublication& publication, const DosFile& data);
// Before the lock is released: the old index's own descriptors and mapping go while the one
// DataCloseAfterUnlock holds keeps it, so that the thread closing that one frees its blocks.
void IndexPublicationRelease(IndexPublication& publication);

// save.cpp: what LastSaveFailure gives from now on.
void SaveNoteFailure(const SaveFailure& failure);

// Which way the last save of this process took to its index (save.cpp).
enum class IndexPath { None, FromIndex, FromRecords };
IndexPath IndexLastPathForTesting();
// The text a rebuild gathers before it sorts a run out to the scratch file (index_sort.cpp;
// 4 MB); tests make it small. Gives the value it replaces.
size_t SetIndexRunBytesForTesting(size_t bytes);
// The parts a rebuild is gathered and merged in, whatever the file's size (0: as many as the
// processors and the size call for; index_rebuild.cpp).
void SetIndexWorkersForTesting(int workers);
