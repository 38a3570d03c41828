// Saving a record: the slot search, the write and the index rebuild under one exclusive
// lock, so two nodes saving at once can neither take the same free slot nor interleave
// their index rebuilds. One pass over the file serves both the slot search and the index.
#include <vector>

#include "store/data_file.h"
#include "store/index_lines.h"
#include "store/records.h"

namespace {

// wanted < 0: the first deleted record, else the end.
int32_t SaveRecord(int32_t wanted, DbRecord& record) {
  DosFile data;
  DataOpen(data, DataAccess::Write);
  IndexLines lines;
  IndexLinesReserve(lines, DataRecordCount(data));
  std::vector<uint8_t> block(static_cast<size_t>(kBlockRecords) * kRecordSize);
  int32_t slot = wanted;
  int32_t count = 0;
  for (;;) {
    const int32_t got = DataReadRecords(data, count, kBlockRecords, block.data());
    if (got == 0) break;
    for (int32_t i = 0; i < got; ++i) {
      const uint8_t* bytes = block.data() + static_cast<size_t>(i) * kRecordSize;
      if (slot < 0 && !EncodedIsLive(bytes)) slot = count + i;
      IndexLinesAdd(lines, bytes);
    }
    count += got;
  }
  if (slot < 0) slot = count;

  record.recordNumber = slot;
  uint8_t bytes[kRecordSize];
  EncodeRecord(record, bytes);
  DataWriteRecord(data, slot, bytes);
  if (slot < count) {
    IndexLinesReplace(lines, slot, bytes);
  } else if (slot == count) {
    IndexLinesAdd(lines, bytes);
  } else {
    // A write past the end leaves a gap of zero records, which the index lists too.
    lines = IndexLines{};
    IndexLinesGather(lines, data);
  }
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
  std::vector<uint8_t> block(static_cast<size_t>(kBlockRecords) * kRecordSize);
  int32_t count = 0;
  for (;;) {
    const int32_t got = DataReadRecords(data, count, kBlockRecords, block.data());
    if (got == 0) break;
    for (int32_t i = 0; i < got; ++i) {
      if (!EncodedIsLive(block.data() + static_cast<size_t>(i) * kRecordSize)) {
        DataClose(data);
        return count + i;
      }
    }
    count += got;
  }
  DataClose(data);
  return count;
}
