// Saving a record: the slot search, the write and the index under one exclusive lock, so
// two nodes saving at once can neither take the same free slot nor interleave their index
// writes. The index comes from the old index when DATABASE.STA proves it current, else from
// one pass over the record file that serves the slot search as well. The buffers of either
// way are given back after the save, so a session's memory stays flat.
#include "store/data_file.h"
#include "store/index.h"
#include "store/index_state.h"
#include "store/records.h"

namespace {

IndexPath lastPath = IndexPath::None;

// wanted: a whole record of the file, or < 0 for the first deleted record, else the end
// (SaveSlot). The file is open and locked.
int32_t SaveLocked(DosFile& data, int32_t wanted, DbRecord& record) {
  uint8_t bytes[kRecordSize];
  EncodeRecord(record, bytes);
  IndexUpdate update;
  const bool fromIndex = IndexUpdatePrepare(update, data, bytes, wanted);
  // No proof may outlive the moment the record file and the index disagree: a node killed
  // after the record's write leaves none, and the next save rebuilds.
  IndexStateForget();
  int32_t slot = update.slot;
  lastPath = IndexPath::FromRecords;
  if (!fromIndex) {
    slot = IndexRebuildLocked(data, bytes, wanted);
  } else {
    DataWriteRecord(data, slot, bytes);
    // An old index that is not what the proof promised: the record file, which holds the
    // saved record already, gives the index.
    if (IndexUpdateCommit(update, data)) {
      lastPath = IndexPath::FromIndex;
    } else {
      IndexRebuildLocked(data, nullptr, -1);
    }
  }
  record.recordNumber = slot;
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

IndexPath IndexLastPathForTesting() { return lastPath; }

int32_t AddRecord(DbRecord& record) {
  DosFile data;
  DataOpen(data, DataAccess::Write);
  const int32_t slot = SaveLocked(data, -1, record);
  DataClose(data);
  return slot;
}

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
