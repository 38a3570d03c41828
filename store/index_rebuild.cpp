// DATABASE.IDX rebuilt from every record: one pass over DATABASE.DTA gathers a line per
// record (and finds a save's slot on the way); the lines are sorted and written to
// DATABASE.TMP, and that is renamed over the index (index_publish.cpp).
#include <cstring>

#include "store/data_file.h"
#include "store/index.h"
#include "store/index_file.h"
#include "store/index_format.h"
#include "store/index_sort.h"
#include "store/index_state.h"
#include "store/records.h"

namespace {

constexpr int32_t kPrefetchAhead = 8;

// Built in one piece and added once: this runs for every record of every save.
void Add(IndexLines& lines, const uint8_t* record) {
  char line[kIndexLineMax];
  const size_t length = EncodeIndexLine(line, record);
  const std::string_view text(line, length);
  // Lines are gathered in file order, so the count so far is this record's position.
  if (EncodedRecordNumber(record) != lines.gathered++ ||
      IndexLineIsDeleted(text) == EncodedIsLive(record) || IndexLineHasLineEnd(text)) {
    lines.sound = false;
  }
  IndexLinesAdd(lines, line, length);
}

void AddBlock(IndexLines& lines, const uint8_t* block, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    // The four fields sit in cache lines 2292 bytes apart, beyond what the hardware
    // prefetcher follows; asking for them a few records ahead hides most of the wait.
    if (i + kPrefetchAhead < count) {
      const uint8_t* ahead = block + static_cast<size_t>(i + kPrefetchAhead) * kRecordSize;
      __builtin_prefetch(ahead + kTitleOffset);
      __builtin_prefetch(ahead + kSubmitterOffset);
      __builtin_prefetch(ahead + kDateOffset);
      __builtin_prefetch(ahead + kRecordNumberOffset);
    }
    Add(lines, block + static_cast<size_t>(i) * kRecordSize);
  }
}

// The position in the block of its first deleted record; -1 when all are live.
int32_t FirstDeletedRecord(const uint8_t* block, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    if (!EncodedIsLive(block + static_cast<size_t>(i) * kRecordSize)) return i;
  }
  return -1;
}

}  // namespace

int32_t IndexRebuildGather(IndexLines& lines, DosFile& data, uint8_t* saved, int32_t wanted) {
  IndexLinesReserve(lines, DataRecordCount(data));
  const uint8_t* block = nullptr;
  int32_t firstDeleted = -1;
  int32_t count = 0;
  for (;;) {
    const int32_t got = DataViewRecords(data, count, lines.block, block);
    if (got == 0) break;
    if (saved != nullptr && wanted < 0 && firstDeleted < 0) {
      const int32_t at = FirstDeletedRecord(block, got);
      if (at >= 0) firstDeleted = count + at;
    }
    const int32_t slot = saved == nullptr ? -1 : SaveSlot(wanted, firstDeleted, -1);
    if (slot >= count && slot < count + got) {
      const int32_t before = slot - count;
      SetEncodedRecordNumber(saved, slot);
      AddBlock(lines, block, before);
      Add(lines, saved);
      AddBlock(lines, block + static_cast<size_t>(before + 1) * kRecordSize, got - before - 1);
    } else {
      AddBlock(lines, block, got);
    }
    count += got;
    IndexLinesSpillWhenFull(lines);
  }
  if (saved == nullptr) return -1;
  const int32_t slot = SaveSlot(wanted, firstDeleted, count);
  if (slot == count) {  // at the end
    SetEncodedRecordNumber(saved, slot);
    Add(lines, saved);
  }
  return slot;
}

bool IndexRebuildLocked(DosFile& data) {
  IndexPublication publication;
  int32_t slot = -1;
  const bool written = IndexPublicationPrepare(publication, data, nullptr, -1, true, slot) &&
                       IndexPublicationWrite(publication, data);
  if (!written) SaveNoteFailure(publication.failure);
  IndexPublicationRelease(publication);
  return written;
}

void RebuildIndex() {
  DosFile data;
  DataOpen(data, DataAccess::Write);
  IndexStateForget();
  IndexRebuildLocked(data);
  DataClose(data);
}

void IndexMakeCurrent() {
  // A missing index is the list's own case ("no records"): only a save makes one.
  DosFileIdentity index;
  if (!DosIdentifyName(IndexRealPath(), index)) return;
  DosFile data;
  if (!DataOpen(data, DataAccess::Read)) return;
  const bool proven = IndexStateProves(data);
  DataClose(data);
  if (proven || !DataOpen(data, DataAccess::Save)) return;
  // Another node may have rebuilt it while this one waited for the lock.
  if (!IndexStateProves(data)) IndexRebuildLocked(data);
  DataClose(data);
}
