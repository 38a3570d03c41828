// Going through DATABASE.DTA in file order, a block of records at a time, for the search.
// The shared lock is held only while a block is read, never while a hit waits for a key.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/os/os.h"
#include "store/data_file.h"

struct RecordScan {
  DosFile file;
  RecordBlock block;
  const uint8_t* records = nullptr;
  int32_t blockFirst = 0;  // position of the block's first record
  int32_t blockCount = 0;
  int32_t next = 0;  // position of the next record handed out
};

// scan.cpp
bool ScanOpen(RecordScan& scan);  // false when DATABASE.DTA is missing
// The next whole record (encoded) and its position; nullptr after the last one.
const uint8_t* ScanNext(RecordScan& scan, int32_t& position);
// The next live record whose grid holds the text (GridContains); onLiveRecord runs for every
// live record looked at. nullptr after the last record.
const uint8_t* ScanNextHit(RecordScan& scan, std::string_view text, int32_t& position,
                           void (*onLiveRecord)());
// Drops the buffered block, so records after a long wait are read afresh.
void ScanForget(RecordScan& scan);
void ScanClose(RecordScan& scan);

// search.cpp
// True when the 80 x 19 grid (encoded column by column) holds the text within one row,
// without regard to letter case (Cp437Upper).
bool GridContains(const uint8_t* form, std::string_view text);
