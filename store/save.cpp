// Saving a record: the slot search, the write and the index rebuild under one exclusive
// lock, so two nodes saving at once can neither take the same free slot nor interleave
// their index rebuilds. One pass over the file serves both the slot search and the index.
#include "store/data_file.h"
#include "store/index_lines.h"
#include "store/records.h"

namespace {

// wanted < 0: the first deleted record, else the end.
int32_t SaveRecord(int32_t wanted, DbRecord& record) {
  DosFile data;
  DataOpen(data, DataAccess::Write);
  uint8_t bytes[kRecordSize];
  EncodeRecord(record, bytes);
  IndexLines& lines = IndexLinesScratch();
  const int32_t slot = IndexLinesGather(lines, data, bytes, wanted);
  record.recordNumber = slot;
  DataWriteRecord(data, slot, bytes);
  IndexLinesCommit(lines);
  DataClose(data);
  return slot;
}

}  // namespace

int32_t AddRecord(DbRecord& record) { return SaveRecord(-1, record); }

void ReplaceRecord(int32_t n, DbRecord& record) { SaveRecord(n, record); }

int32_t FindFreeSlot() {
  DosFile data;
  DataOpen(data, DataAccess::Write);
  IndexLines& scratch = IndexLinesScratch();
  const uint8_t* block = nullptr;
  int32_t count = 0;
  for (;;) {
    const int32_t got = DataViewRecords(data, count, scratch.block, block);
    if (got == 0) break;
    for (int32_t i = 0; i < got; ++i) {
      if (!EncodedIsLive(block + static_cast<size_t>(i) * kRecordSize)) {
        RecordBlockDropView(scratch.block);
        DataClose(data);
        return count + i;
      }
    }
    count += got;
  }
  DataClose(data);
  return count;
}
