// Every way into DATABASE.DTA. fcntl locks belong to the process and vanish when any of
// its descriptors for the file closes, so each operation holds exactly one descriptor.
#include "store/data_file.h"

#include "platform/exitchain.h"
#include "store/records.h"

bool DataOpen(DosFile& file, DataAccess access) {
  const std::string name = DosResolveName(kDataFileName);
  if (access == DataAccess::Read) {
    if (!DosOpen(file, name, DosOpenMode::Read)) return false;
  } else if (!DosOpen(file, name, DosOpenMode::CreateOrOpen)) {
    IoErrorExit(kErrorAccessDenied);
  }
  // A file system without locks still works for a single node, as the door always did.
  DosLock(file, access == DataAccess::Write);
  return true;
}

void DataClose(DosFile& file) {
  if (file.fd < 0) return;
  DosUnlock(file);
  DosClose(file);
}

int32_t DataRecordCount(const DosFile& file) {
  const int64_t size = DosFileSize(file);
  if (size < 0) IoErrorExit(kErrorRead);
  return static_cast<int32_t>(size / kRecordSize);
}

int32_t DataReadRecords(DosFile& file, int32_t first, int32_t max, uint8_t* buffer) {
  const int32_t count = DataRecordCount(file);
  if (first >= count) return 0;
  const int32_t take = count - first < max ? count - first : max;
  const size_t bytes = static_cast<size_t>(take) * kRecordSize;
  const int64_t got = DosReadAt(file, static_cast<int64_t>(first) * kRecordSize, buffer, bytes);
  if (got != static_cast<int64_t>(bytes)) IoErrorExit(kErrorRead);
  return take;
}

void DataWriteRecord(DosFile& file, int32_t n, const uint8_t* bytes) {
  if (!DosWriteAt(file, static_cast<int64_t>(n) * kRecordSize, bytes, kRecordSize)) IoErrorExit(kErrorWrite);
}
