#include "store/scan.h"

#include "store/data_file.h"
#include "store/record_format.h"

bool ScanOpen(RecordScan& scan) {
  scan = RecordScan{};
  if (!DataOpen(scan.file, DataAccess::Read)) return false;
  DosUnlock(scan.file);
  return true;
}

const uint8_t* ScanNext(RecordScan& scan, int32_t& position) {
  if (scan.next >= scan.blockFirst + scan.blockCount) {
    if (scan.block.empty()) scan.block.resize(static_cast<size_t>(kBlockRecords) * kRecordSize);
    DosLock(scan.file, false);
    const int32_t got = DataReadRecords(scan.file, scan.next, kBlockRecords, scan.block.data());
    DosUnlock(scan.file);
    scan.blockFirst = scan.next;
    scan.blockCount = got;
    if (got == 0) return nullptr;
  }
  position = scan.next++;
  return scan.block.data() + static_cast<size_t>(position - scan.blockFirst) * kRecordSize;
}

void ScanForget(RecordScan& scan) {
  scan.blockFirst = scan.next;
  scan.blockCount = 0;
}

void ScanClose(RecordScan& scan) {
  DataClose(scan.file);
  scan.block.clear();
  scan.block.shrink_to_fit();
}
