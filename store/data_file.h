// DATABASE.DTA opened under the node lock; shared by the store's own files only.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/os/os.h"

// Records per block read: about a megabyte, so memory stays flat however large the file.
constexpr int32_t kBlockRecords = 1024;

// Records per mapped view in the full passes: 9 MB of address space. The pages a view
// touches are the page cache's, yet they count in the door's resident size while it is
// mapped, and larger views are no faster. 1024 records are a whole number of pages, so
// every view starts on a page.
constexpr int32_t kViewRecords = 4 * 1024;
static_assert(kBlockRecords % 1024 == 0 && kViewRecords % 1024 == 0);

// Where a pass finds its records: a mapped view of the file, or a buffer read into. The
// buffer is page-aligned: the kernel copies from the page cache several times slower into
// one that sits a few bytes off a page boundary, which is where a plain large allocation
// lands.
struct RecordBlock {
  std::vector<uint8_t> storage;
  const uint8_t* view = nullptr;
  size_t viewLength = 0;
  // A multiple of 1024, or 0 to read instead: a view given up while other threads of the
  // process run costs every processor they run on a flush of its address cache.
  int32_t viewRecords = kViewRecords;
  int32_t readRecords = kBlockRecords;  // at most: the buffer's size
};
uint8_t* RecordBlockData(RecordBlock& block);  // readRecords records; made on first use
void RecordBlockRelease(RecordBlock& block);  // the buffer and any view
// Off in tests, to run the passes through the reading path.
void SetDataFileMappingForTesting(bool mapping);

enum class DataAccess { Read, Write, Save };

// Read: shared lock, false when the file is missing. Write: exclusive lock, the file is
// created when missing; any other failure is the I/O-error exit. Save: as Write, but a file
// that cannot be opened for writing gives false (DosErrorText says why). A save of this
// process still waiting for its publication is published first: the lock it holds would
// go with any other descriptor of the file closed.
bool DataOpen(DosFile& file, DataAccess access);
void DataClose(DosFile& file);  // the lock goes with the file
// `file` closed by the next DataClose, once the lock is given up, and on a thread of its own:
// the last descriptor of a replaced index frees its blocks, tens of milliseconds for a large one.
void DataCloseAfterUnlock(DosFile& file);
int32_t DataRecordCount(const DosFile& file);
// Up to max whole records from record first on; gives how many (0 at the end).
int32_t DataReadRecords(DosFile& file, int32_t first, int32_t max, uint8_t* buffer);
// The records from `first` (a multiple of 1024) on, for a pass under the exclusive lock:
// mapped when the system allows, else read. Gives how many (0 at the end); the previous
// view of the block is given up first.
int32_t DataViewRecords(DosFile& file, int32_t first, RecordBlock& block, const uint8_t*& records);
// The same up to record `end` (at most the file's count), for a worker: -1 when they cannot
// be read, since the I/O-error exit belongs to the door's own thread.
int32_t DataViewRange(DosFile& file, int32_t first, int32_t end, RecordBlock& block, const uint8_t*& records);
bool DataWriteRecord(DosFile& file, int32_t n, const uint8_t* bytes);  // false: DosErrorText
