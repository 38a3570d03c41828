// Reading and writing DATABASE.DTA and rebuilding DATABASE.IDX.
#pragma once

#include <cstdint>

#include "store/record_format.h"

constexpr const char* kDataFileName = "DATABASE.DTA";
constexpr const char* kIndexFileName = "DATABASE.IDX";
constexpr const char* kLayoutFileName = "DATABASE.LAY";
constexpr const char* kSortTempFileName = "DATABASE.TMP";

void CreateDataFilesIfMissing();  // empty DATABASE.DTA and DATABASE.IDX
int32_t RecordCount();            // whole records only; a torn tail does not count
bool ReadRecord(int32_t n, DbRecord& record);
void WriteRecord(int32_t n, const DbRecord& record);
// Add: finds the slot and writes the record there under one lock; gives the position.
int32_t AddRecord(DbRecord& record);
int32_t FindFreeSlot();
void RebuildIndex();
