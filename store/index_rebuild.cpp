// DATABASE.IDX rebuilt from every record: one pass over DATABASE.DTA gathers a line per
// record (and finds a save's slot on the way), the lines are sorted and written to
// DATABASE.TMP, and that is renamed over the index.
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

// Every record's line, the saved record's (when given) at its slot; gives the slot.
int32_t Gather(IndexLines& lines, DosFile& data, uint8_t* saved, int32_t wanted) {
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

// Sorts, writes DATABASE.TMP and renames it over DATABASE.IDX; then the state, when the lines
// are sound.
void Commit(IndexLines& lines, const DosFile& data) {
  // Beside the file the name stands for: nodes that link one shared index keep their links.
  const std::string indexPath = IndexRealPath();
  IndexLinesSort(lines);
  IndexWriter temp;
  IndexWriterCreate(temp, IndexTempPath(indexPath));
  IndexLinesWrite(lines, temp);
  IndexWriterInstall(temp, indexPath);
  IndexState state;
  if (lines.sound && IndexStateNow(data, state)) IndexStateWrite(state);
}

}  // namespace

int32_t IndexRebuildLocked(DosFile& data, uint8_t* saved, int32_t wanted) {
  IndexLines lines;
  const int32_t slot = Gather(lines, data, saved, wanted);
  if (saved != nullptr) DataWriteRecord(data, slot, saved);
  Commit(lines, data);
  IndexLinesRelease(lines);
  return slot;
}

void RebuildIndex() {
  DosFile data;
  DataOpen(data, DataAccess::Write);
  IndexStateForget();
  IndexRebuildLocked(data, nullptr, -1);
  DataClose(data);
}
