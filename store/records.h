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

// save.cpp. Each save is one exclusive lock and one pass over the file: the pass that
// finds the free slot also gathers the index, so the result on disk is that of finding the
// slot, the write and RebuildIndex (store/index.h) one after another.
// Add: the first deleted record, else the end; sets recordNumber and gives the position.
int32_t AddRecord(DbRecord& record);
// Change: the record at n when the slot still holds `asRead`, the record the change began
// from; otherwise (deleted, reused or changed meanwhile) added as Add adds. Gives the
// position it was written at.
int32_t ChangeRecord(int32_t n, const DbRecord& asRead, DbRecord& record);
// Delete: the checks and the write of `deleted` at n under one lock, so the record judged
// is the record deleted. Nothing is written unless the verdict is Deleted.
enum class DeleteVerdict { Beyond, AlreadyDeleted, NotAllowed, Deleted };
DeleteVerdict DeleteOwnRecord(int32_t n, std::string_view callerName, bool mayDeleteAny, const DbRecord& deleted);
