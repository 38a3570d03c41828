// Single records of DATABASE.DTA, and the two data files made at start-up.
#include "store/records.h"

#include "platform/os/os.h"
#include "store/data_file.h"
#include "util/files.h"

void CreateDataFilesIfMissing() {
  for (const char* name : {kDataFileName, kIndexFileName}) {
    if (FileExists(name)) continue;
    // Open-or-create: another node may have made the file since the check.
    DosFile file;
    if (!DosOpen(file, name, DosOpenMode::CreateOrOpen)) IoErrorExit(kErrorAccessDenied);
    DosClose(file);
  }
}

int32_t RecordCount() {
  DosFile data;
  if (!DataOpen(data, DataAccess::Read)) IoErrorExit(kErrorFileNotFound);
  const int32_t count = DataRecordCount(data);
  DataClose(data);
  return count;
}

bool ReadRecord(int32_t n, DbRecord& record) {
  if (n < 0) return false;
  DosFile data;
  if (!DataOpen(data, DataAccess::Read)) IoErrorExit(kErrorFileNotFound);
  uint8_t bytes[kRecordSize];
  const int32_t got = DataReadRecords(data, n, 1, bytes);
  DataClose(data);
  if (got == 0) return false;
  DecodeRecord(bytes, record);
  return true;
}
