// Saving a record: a commit and then a publication under one exclusive lock, so two nodes
// saving at once can neither take the same free slot nor interleave their index writes. The
// record is the truth and the index is derived from it, so the record reaches the disk before
// anything names it; whatever can fail is tried before the commit, so a refused save leaves
// the files as they were. The buffers are given back after each save, so a session's memory
// stays flat.
#include "platform/os/os.h"
#include "store/data_file.h"
#include "store/index.h"
#include "store/index_state.h"
#include "store/records.h"

namespace {

IndexPath lastPath = IndexPath::None;
SaveFailure lastFailure;

// A committed save whose index is not published yet; it holds the lock.
struct PendingSave {
  bool active = false;
  DosFile data;
  IndexPublication publication;
};
PendingSave pending;
bool deferred = false;
void (*onPublishFailure)(const SaveFailure&) = nullptr;

bool Refuse(const std::string& file, const std::string& reason) {
  lastFailure = SaveFailure{file, reason};
  return false;
}

// The record at n as the file holds it now; false when n is not a whole record.
bool ReadLocked(DosFile& data, int32_t n, DbRecord& record) {
  uint8_t bytes[kRecordSize];
  if (n < 0 || DataReadRecords(data, n, 1, bytes) == 0) return false;
  DecodeRecord(bytes, record);
  return true;
}

// The proof withdrawn durably, then the record written and synced. A write or sync that fails
// puts back the bytes that stood there (an addition: the file's old length), as far as the
// disk still lets it.
bool Commit(DosFile& data, int32_t slot, const uint8_t* bytes) {
  const std::string dataPath = DosResolveName(kDataFileName);
  const int64_t oldSize = DosFileSize(data);
  const int64_t at = static_cast<int64_t>(slot) * kRecordSize;
  const bool grows = at + kRecordSize > oldSize;
  // An addition's room, claimed without growing the file, so a full disk refuses it here.
  if (grows && !DosReserve(data, at, kRecordSize, true)) return Refuse(dataPath, DosErrorText());
  // The proof names the file's size. An addition at the end makes it longer, and its sync
  // carries the new size to the disk with the record (fdatasync writes what reading the data
  // needs), so from then on the proof proves nothing there either: only a record written
  // inside the file, whose times the sync leaves behind, needs the proof withdrawn first.
  std::string statePath, reason;
  if (!grows && !IndexStateForgetDurably(statePath, reason)) return Refuse(statePath, reason);
  uint8_t before[kRecordSize];
  const int64_t kept = oldSize > at ? DosReadAt(data, at, before, kRecordSize) : 0;
  if (DataWriteRecord(data, slot, bytes) && DosSyncData(data)) return true;
  Refuse(dataPath, DosErrorText());
  if (kept > 0) DosWriteAt(data, at, before, static_cast<size_t>(kept));
  DosTruncate(data, oldSize);
  DosSyncData(data);
  return false;
}

void Publish(PendingSave& save) {
  if (!IndexPublicationWrite(save.publication, save.data)) {
    lastFailure = save.publication.failure;
    if (onPublishFailure != nullptr) onPublishFailure(save.publication.failure);
  }
  IndexPublicationRelease(save.publication);
  DataClose(save.data);
}

// wanted: a whole record of the file, or < 0 for the first deleted record, else the end
// (SaveSlot). The file is open and locked; it is closed (and the lock given up) here, or
// when the publication is over. kSaveRefused when nothing could be written.
int32_t SaveLocked(DosFile& data, int32_t wanted, DbRecord& record) {
  uint8_t bytes[kRecordSize];
  EncodeRecord(record, bytes);
  pending.publication = IndexPublication{};
  IndexPublication& publication = pending.publication;
  int32_t slot = -1;
  if (!IndexPublicationPrepare(publication, data, bytes, wanted, false, slot)) {
    lastFailure = publication.failure;
    slot = kSaveRefused;
  } else if (!Commit(data, slot, bytes)) {
    slot = kSaveRefused;
  }
  if (slot == kSaveRefused) {
    IndexPublicationRelease(publication);
    DataClose(data);
    return slot;
  }
  lastPath = publication.fromIndex ? IndexPath::FromIndex : IndexPath::FromRecords;
  record.recordNumber = slot;
  pending.data = data;
  pending.active = true;
  if (!deferred) SavePublishPending();
  return slot;
}

bool OpenForSave(DosFile& data) {
  if (DataOpen(data, DataAccess::Save)) return true;
  return Refuse(DosResolveName(kDataFileName), DosErrorText());
}

}  // namespace

IndexPath IndexLastPathForTesting() { return lastPath; }
const SaveFailure& LastSaveFailure() { return lastFailure; }
void SaveNoteFailure(const SaveFailure& failure) { lastFailure = failure; }

void SavePublishPending() {
  if (!pending.active) return;
  // Cleared first: an end of the program during the publication must not start it again.
  pending.active = false;
  Publish(pending);
}

void SetSavePublicationDeferred(void (*onFailure)(const SaveFailure&)) {
  onPublishFailure = onFailure;
  if (deferred) return;
  deferred = true;
  // After the flush hooks: the screen that follows the save is out before the index is written.
  WaitSource source{};
  source.prepare = SavePublishPending;
  WaitAddSource(source);
  ExitChainInstall(SavePublishPending);
}

bool SaveProbe(SaveFailure& failure) {
  const std::string dataPath = DosFollowLinks(DosResolveName(kDataFileName));
  const std::string indexPath = IndexRealPath();
  auto directoryOf = [](const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
  };
  DosFileIdentity data;
  const bool dataThere = DosIdentifyName(dataPath, data);  // else the first save makes it
  for (const std::string& path : {dataPath, directoryOf(dataPath), directoryOf(indexPath)}) {
    if ((dataThere || path != dataPath) && !DosWritable(path)) {
      failure = SaveFailure{path, DosErrorText()};
      return false;
    }
  }
  return true;
}

int32_t AddRecord(DbRecord& record) {
  DosFile data;
  if (!OpenForSave(data)) return kSaveRefused;
  return SaveLocked(data, -1, record);
}

int32_t ChangeRecord(int32_t n, const DbRecord& asRead, DbRecord& record) {
  DosFile data;
  if (!OpenForSave(data)) return kSaveRefused;
  DbRecord now{};
  // Deleted, reused or saved by another node since the change began: the edit must not
  // land on top of it, so it becomes a record of its own.
  const bool unchanged = ReadLocked(data, n, now) && SameRecord(now, asRead);
  return SaveLocked(data, unchanged ? n : -1, record);
}

DeleteVerdict DeleteOwnRecord(int32_t n, std::string_view callerName, bool mayDeleteAny, const DbRecord& deleted) {
  DosFile data;
  if (!OpenForSave(data)) return DeleteVerdict::Refused;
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
    return SaveLocked(data, n, blank) == kSaveRefused ? DeleteVerdict::Refused : DeleteVerdict::Deleted;
  }
  DataClose(data);
  return verdict;
}
