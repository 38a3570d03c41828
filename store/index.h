// DATABASE.IDX's operations: the full rebuild from every record of DATABASE.DTA, and the
// update of a save from the old index while DATABASE.STA proves it current. Both write the
// same file, byte for byte, as docs/database-files.md and store/index_format.h describe it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/os/os.h"
#include "store/index_format.h"

// Where a save writes its record: at `wanted` when that is 0 or more (a whole record of the
// file), else at the first deleted record (`firstDeleted`, -1 for none), else at the end,
// `records` (-1 while the pass has not reached it).
inline int32_t SaveSlot(int32_t wanted, int32_t firstDeleted, int32_t records) {
  return wanted >= 0 ? wanted : firstDeleted >= 0 ? firstDeleted : records;
}

// index_rebuild.cpp. The index from every record of the open DATABASE.DTA, under its
// exclusive lock, which guards DATABASE.TMP as well. With a record to save (encoded), the
// pass finds its slot (SaveSlot), sets its number, writes it there and gives the slot (-1
// without a record); its line takes the place of the one it replaces. Then the state that
// lets the next save update the index from itself, when the lines are sound.
int32_t IndexRebuildLocked(DosFile& data, uint8_t* saved, int32_t wanted);
// The same under a lock of its own, with no record to save and any state forgotten first.
void RebuildIndex();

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
// index from itself; the record's position is then chosen (SaveSlot) and set in `saved`.
bool IndexUpdatePrepare(IndexUpdate& update, DosFile& data, uint8_t* saved, int32_t wanted);
// After the record is written: the old index streamed into DATABASE.TMP with the record's
// old line dropped and its new line merged in order, renamed over DATABASE.IDX, and the new
// state. False, with nothing renamed, when the old index is not what the state promised.
bool IndexUpdateCommit(IndexUpdate& update, const DosFile& data);

// Which way the last save of this process took to its index (save.cpp).
enum class IndexPath { None, FromIndex, FromRecords };
IndexPath IndexLastPathForTesting();
// The text a rebuild gathers before it sorts a run out to the scratch file (index_sort.cpp;
// 4 MB); tests make it small. Gives the value it replaces.
size_t SetIndexRunBytesForTesting(size_t bytes);
