// Every way into DATABASE.DTA. fcntl locks belong to the process and vanish when any of
// its descriptors for the file closes, so each operation holds exactly one descriptor.
#include "store/data_file.h"

#include "platform/os/os.h"
#include "store/records.h"

namespace {

// Opens the data file under a lock, serves its fixed-size records by zero-based position and
// closes it again. A pass calls DataOpen, then DataViewRecords with one RecordBlock, advancing by
// each count returned until it gets 0, then DataClose. Records come from a mapped view or, failing
// that, from the block's buffer.
constexpr size_t kPageSize = 4096;

bool mapping = true;
DosFile retired;

void DropView(RecordBlock& block) {
  DosUnmapRead(block.view, block.viewLength);
  block.view = nullptr;
  block.viewLength = 0;
}

}  // namespace

void SetDataFileMappingForTesting(bool on) { mapping = on; }

// The spare page leaves room for the shift: an address 16 bytes past a page boundary moves on by
// 4080, and the outer remainder turns a shift of 4096 into 0. The buffer is sized once, so raising
// readRecords later does not enlarge it.
uint8_t* RecordBlockData(RecordBlock& block) {
  if (block.storage.empty()) block.storage.resize(static_cast<size_t>(block.readRecords) * kRecordSize + kPageSize);
  const uintptr_t at = reinterpret_cast<uintptr_t>(block.storage.data());
  return block.storage.data() + (kPageSize - at % kPageSize) % kPageSize;
}

void RecordBlockRelease(RecordBlock& block) {
  DropView(block);
  block.storage.clear();
  block.storage.shrink_to_fit();
}

// Any earlier view is dropped first, even when the range is empty, so pointers into it end here.
// For records 0 to 5000 with the default sizes, mapping gives 4096 and then 904, while reading
// gives at most 1024 a call.
int32_t DataViewRange(DosFile& file, int32_t first, int32_t end, RecordBlock& block, const uint8_t*& records) {
  DropView(block);
  if (first >= end) return 0;
  if (mapping && block.viewRecords > 0) {
    const int32_t take = end - first < block.viewRecords ? end - first : block.viewRecords;
    const size_t length = static_cast<size_t>(take) * kRecordSize;
    block.view = DosMapRead(file, static_cast<int64_t>(first) * kRecordSize, length);
    if (block.view != nullptr) {
      block.viewLength = length;
      records = block.view;
      return take;
    }
  }
  uint8_t* buffer = RecordBlockData(block);
  records = buffer;
  const int32_t take = end - first < block.readRecords ? end - first : block.readRecords;
  const size_t bytes = static_cast<size_t>(take) * kRecordSize;
  // A short read counts as a failure, so a caller never gets a partly filled buffer as records.
  const bool whole = DosReadAt(file, static_cast<int64_t>(first) * kRecordSize, buffer, bytes) == static_cast<int64_t>(bytes);
  return whole ? take : -1;
}

int32_t DataViewRecords(DosFile& file, int32_t first, RecordBlock& block, const uint8_t*& records) {
  const int32_t got = DataViewRange(file, first, DataRecordCount(file), block, records);
  if (got < 0) IoErrorExit(kErrorRead);
  return got;
}

bool DataOpen(DosFile& file, DataAccess access) {
  SavePublishPending();
  const std::string name = DosResolveName(kDataFileName);
  if (access == DataAccess::Read) {
    if (!DosOpen(file, name, DosOpenMode::Read)) return false;
  } else if (!DosOpen(file, name, DosOpenMode::CreateOrOpen)) {
    if (access == DataAccess::Save) return false;
    IoErrorExit(kErrorAccessDenied);
  }
  // A file system without locks still works for a single node, as the door always did.
  DosLock(file, access != DataAccess::Read);
  return true;
}

void DataClose(DosFile& file) {
  if (file.fd < 0) return;
  DosUnlock(file);
  DosClose(file);
  if (retired.fd < 0) return;
  std::vector<DosFile> behind{retired};
  // Emptied before the handover, so the next DataClose cannot pass the same descriptor on again.
  retired = DosFile{};
  WorkersCloseBehind(behind);
}

void DataCloseAfterUnlock(DosFile& file) {
  DosClose(retired);  // never more than one: each lock ends the publication that retired it
  retired = file;
  // The caller's handle is reset because the descriptor now belongs to `retired`.
  file = DosFile{};
}

int32_t DataRecordCount(const DosFile& file) {
  const int64_t size = DosFileSize(file);
  if (size < 0) IoErrorExit(kErrorRead);
  // The division drops an incomplete record at the end: a file of two and a half records counts as
  // 2.
  return static_cast<int32_t>(size / kRecordSize);
}

// The buffer must have room for max records. With 10 in the file, first 8 and max 5 give 2.
int32_t DataReadRecords(DosFile& file, int32_t first, int32_t max, uint8_t* buffer) {
  const int32_t count = DataRecordCount(file);
  if (first >= count) return 0;
  const int32_t take = count - first < max ? count - first : max;
  const size_t bytes = static_cast<size_t>(take) * kRecordSize;
  const int64_t got = DosReadAt(file, static_cast<int64_t>(first) * kRecordSize, buffer, bytes);
  if (got != static_cast<int64_t>(bytes)) IoErrorExit(kErrorRead);
  return take;
}

bool DataWriteRecord(DosFile& file, int32_t n, const uint8_t* bytes) {
  return DosWriteAt(file, static_cast<int64_t>(n) * kRecordSize, bytes, kRecordSize);
}
