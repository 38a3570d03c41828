/*
 * Walks the record file through one buffered block: ScanNext hands out records and refills the
 * block when it is used up, and ScanNextHit filters that stream. A returned pointer points into
 * the block, so it holds only until the next refill or ScanClose.
 */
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
    uint8_t* block = RecordBlockData(scan.block);
    scan.records = block;
    DosLock(scan.file, false);
    const int32_t got = DataReadRecords(scan.file, scan.next, kBlockRecords, block);
    DosUnlock(scan.file);
    scan.blockFirst = scan.next;
    scan.blockCount = got;
    if (got == 0) return nullptr;
  }
  position = scan.next++;
  // With blockFirst 100, position 103 lies 3 * 2292 = 6876 bytes into the block.
  return scan.records + static_cast<size_t>(position - scan.blockFirst) * kRecordSize;
}

const uint8_t* ScanNextHit(RecordScan& scan, std::string_view text, int32_t& position,
                           void (*onLiveRecord)()) {
  for (;;) {
    const uint8_t* record = ScanNext(scan, position);
    if (record == nullptr) return nullptr;
    if (!EncodedIsLive(record)) continue;
    if (onLiveRecord != nullptr) onLiveRecord();
    if (GridContains(record + kFormOffset, text)) return record;
  }
}

void ScanForget(RecordScan& scan) {
  // An empty block at next makes the following ScanNext read again from there, skipping nothing.
  scan.blockFirst = scan.next;
  scan.blockCount = 0;
}

void ScanClose(RecordScan& scan) {
  DataClose(scan.file);
  RecordBlockRelease(scan.block);
  scan.records = nullptr;
}
