// Saving a record: the slot search, the write and the index rebuild under one exclusive
// lock, so two nodes saving at once can neither take the same free slot nor interleave
// their index rebuilds. One pass over the file serves both the slot search and the index.
#include "store/data_file.h"
#include "store/index_lines.h"
#include "store/records.h"

namespace {

// wanted < 0: the first deleted record, else the end. The file is open and locked.
int32_t SaveLocked(DosFile& data, int32_t wanted, DbRecord& record) {
  uint8_t bytes[kRecordSize];
  EncodeRecord(record, bytes);
  IndexLines& lines = IndexLinesScratch();
  const int32_t slot = IndexLinesGather(lines, data, bytes, wanted);
  record.recordNumber = slot;
  DataWriteRecord(data, slot, bytes);
  IndexLinesCommit(lines);
  return slot;
}

int32_t SaveRecord(int32_t wanted, DbRecord& record) {
  DosFile data;
  DataOpen(data, DataAccess::Write);
  const int32_t slot = SaveLocked(data, wanted, record);
  DataClose(data);
  return slot;
}

// The record at n as the file holds it now; false when n is not a whole record.
bool ReadLocked(DosFile& data, int32_t n, DbRecord& record) {
  uint8_t bytes[kRecordSize];
  if (n < 0 || DataReadRecords(data, n, 1, bytes) == 0) return false;
  DecodeRecord(bytes, record);
  return true;
}

}  // namespace

int32_t AddRecord(DbRecord& record) { return SaveRecord(-1, record); }

void ReplaceRecord(int32_t n, DbRecord& record) { SaveRecord(n, record); }

int32_t ChangeRecord(int32_t n, const DbRecord& asRead, DbRecord& record) {
  DosFile data;
  DataOpen(data, DataAccess::Write);
  DbRecord now{};
  // Deleted, reused or saved by another node since the change began: the edit must not
  // land on top of it, so it becomes a record of its own.
  const bool unchanged = ReadLocked(data, n, now) && SameRecord(now, asRead);
  const int32_t slot = SaveLocked(data, unchanged ? n : -1, record);
  DataClose(data);
  return slot;
}

DeleteVerdict DeleteOwnRecord(int32_t n, std::string_view callerName, bool mayDeleteAny, const DbRecord& deleted) {
  DosFile data;
  DataOpen(data, DataAccess::Write);
  DbRecord now{};
  DeleteVerdict verdict = DeleteVerdict::Deleted;
  if (!ReadLocked(data, n, now)) {
    verdict = DeleteVerdict::Beyond;
  } else if (now.title.empty()) {
    verdict = DeleteVerdict::AlreadyDeleted;
  } else if (now.submitter != callerName && !mayDeleteAny) {
    verdict = DeleteVerdict::NotAllowed;
  } else {
    DbRecord blank = deleted;
    SaveLocked(data, n, blank);
  }
  DataClose(data);
  return verdict;
}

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
