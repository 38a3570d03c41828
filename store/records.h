// Reading and writing DATABASE.DTA and rebuilding DATABASE.IDX.
//
// Several nodes may share one directory, so every operation takes an advisory lock on
// DATABASE.DTA for as long as it works on the file: shared to read, exclusive to write or
// to rebuild the index (DATABASE.TMP is shared by all nodes too). A file whose size is not
// a multiple of 2292 ends with a torn record from an interrupted write: it is never read as
// a record, and the next addition at the end writes a whole record over it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "store/index_format.h"
#include "store/record_format.h"

constexpr const char* kDataFileName = "DATABASE.DTA";
constexpr const char* kIndexFileName = "DATABASE.IDX";
constexpr const char* kLayoutFileName = "DATABASE.LAY";
constexpr const char* kSortTempFileName = "DATABASE.TMP";

// records.cpp
void CreateDataFilesIfMissing();  // empty DATABASE.DTA and DATABASE.IDX
int32_t RecordCount();            // whole records only; a torn tail does not count
// False when n is not a whole record of the file.
bool ReadRecord(int32_t n, DbRecord& record);

// save.cpp. A save is a commit and then a publication, under one exclusive lock held from
// the look for the free slot to the end of the publication:
//   before the commit, everything that can fail is tried (DATABASE.DTA opened for writing,
//   DATABASE.TMP made and its whole size claimed on the disk, the record's own room): a
//   failure there refuses the save with nothing written;
//   the commit: DATABASE.STA withdrawn durably (unless the record goes at the end), the
//   record written and synced. From here the save has succeeded;
//   the publication: the new index written (from the old one when DATABASE.STA proved it,
//   else from every record), synced, renamed over DATABASE.IDX, DATABASE.STA written.
// The result on disk is that of finding the slot, the write and RebuildIndex (store/index.h)
// one after another.
//
// Add: the first deleted record, else the end; sets recordNumber and gives the position.
constexpr int32_t kSaveRefused = -1;
int32_t AddRecord(DbRecord& record);
// Change: the record at n when the slot still holds `asRead`, the record the change began
// from; otherwise (deleted, reused or changed meanwhile) added as Add adds. Gives the
// position it was written at.
int32_t ChangeRecord(int32_t n, const DbRecord& asRead, DbRecord& record);
// Delete: the checks and the write of `deleted` at n under one lock, so the record judged
// is the record deleted. Nothing is written unless the verdict is Deleted.
enum class DeleteVerdict { Beyond, AlreadyDeleted, NotAllowed, Deleted, Refused };
DeleteVerdict DeleteOwnRecord(int32_t n, std::string_view callerName, bool mayDeleteAny, const DbRecord& deleted);

// Why a save was refused (kSaveRefused, DeleteVerdict::Refused) or its index not published.
struct SaveFailure {
  std::string file;    // the path that failed
  std::string reason;  // the system's message
};
const SaveFailure& LastSaveFailure();
// Whether this process can save at all: DATABASE.DTA and the directories of the files a save
// writes are writable. False with the first that is not.
bool SaveProbe(SaveFailure& failure);

// By default a save publishes its index before it returns. Deferred, it returns right after
// its commit, still holding the lock, and the publication runs at the first of: the next
// wait or pause (after the screen that follows the save has been sent), the next operation
// of the store, the end of the program. A publication that fails is handed to `onFailure`;
// DATABASE.STA then stays withdrawn and the next reader rebuilds.
void SetSavePublicationDeferred(void (*onFailure)(const SaveFailure&));
void SavePublishPending();

// index_rebuild.cpp. Before an answer from DATABASE.IDX: the index rebuilt when DATABASE.STA
// does not prove it current (a node died between a save's commit and its publication, an
// older program wrote the files), so a committed record is never missing from it. Nothing
// happens when DATABASE.DTA is missing or cannot be written.
void IndexMakeCurrent();
