// DATABASE.DTA opened under the node lock; shared by the store's own files only.
#pragma once

#include <cstdint>

#include "platform/files.h"

// Records per block read: about a megabyte, so memory stays flat however large the file.
constexpr int32_t kBlockRecords = 448;

// Run-time error numbers of the I/O-error exit, as DOS numbered them.
constexpr int kErrorFileNotFound = 2;
constexpr int kErrorAccessDenied = 5;
constexpr int kErrorRead = 100;
constexpr int kErrorWrite = 101;

enum class DataAccess { Read, Write };

// Read: shared lock, false when the file is missing. Write: exclusive lock, the file is
// created when missing. Any other failure is the I/O-error exit.
bool DataOpen(DosFile& file, DataAccess access);
void DataClose(DosFile& file);  // the lock goes with the file
int32_t DataRecordCount(const DosFile& file);
// Up to max whole records from record first on; gives how many (0 at the end).
int32_t DataReadRecords(DosFile& file, int32_t first, int32_t max, uint8_t* buffer);
void DataWriteRecord(DosFile& file, int32_t n, const uint8_t* bytes);
