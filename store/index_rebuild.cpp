// DATABASE.IDX rebuilt from every record: one pass over DATABASE.DTA gathers a line per
// record (and finds a save's slot on the way); the lines are sorted and written to
// DATABASE.TMP, and that is renamed over the index (index_publish.cpp).
#include <algorithm>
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
// Below this many records a part, a worker costs more than it saves.
constexpr int32_t kRecordsPerWorker = 16 * 1024;
constexpr int kMostWorkers = 4;
// Parts start on whole pages of the file, as every view does.
constexpr int32_t kPartAlign = 1024;
constexpr int32_t kPartReadRecords = 256;

int workersForTesting = 0;

// Built in one piece and added once: this runs for every record of every save.
void Add(IndexLinePart& part, const uint8_t* record) {
  char line[kIndexLineMax];
  const size_t length = EncodeIndexLine(line, record);
  const std::string_view text(line, length);
  // Lines are gathered in file order, so the count so far is this record's position.
  if (EncodedRecordNumber(record) != part.gathered++ || IndexLineIsDeleted(text) == EncodedIsLive(record) ||
      IndexLineHasLineEnd(text)) {
    part.sound = false;
  }
  IndexLinesAdd(part, line, length);
}

void AddBlock(IndexLinePart& part, const uint8_t* block, int32_t count) {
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
    Add(part, block + static_cast<size_t>(i) * kRecordSize);
  }
}

// The position in the block of its first deleted record; -1 when all are live.
int32_t FirstDeletedRecord(const uint8_t* block, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    if (!EncodedIsLive(block + static_cast<size_t>(i) * kRecordSize)) return i;
  }
  return -1;
}

// One pass over records first..end-1 into `part`, with the saved record (when given) at its
// slot: at a record of the stretch, or at `end` when the slot is there. The slot, when
// `wanted` and the first deleted record decide it, is found on the way (a single part only).
struct Stretch {
  DosFile* data;
  int32_t first, end;
  uint8_t* saved = nullptr;
  int32_t wanted = -1;
  int32_t slot = -1;  // known beforehand, or found by the pass
};

void GatherStretch(IndexLinePart& part, Stretch& stretch) {
  IndexLinesReserve(part, stretch.end - stretch.first);
  part.gathered = stretch.first;
  const uint8_t* block = nullptr;
  int32_t firstDeleted = -1;
  for (int32_t count = stretch.first;;) {
    const int32_t got = DataViewRange(*stretch.data, count, stretch.end, part.block, block);
    if (got < 0) {
      part.readFailed = true;
      return;
    }
    if (got == 0) break;
    if (stretch.saved != nullptr && stretch.slot < 0) {
      if (stretch.wanted < 0 && firstDeleted < 0) {
        const int32_t at = FirstDeletedRecord(block, got);
        if (at >= 0) firstDeleted = count + at;
      }
      const int32_t slot = SaveSlot(stretch.wanted, firstDeleted, -1);
      if (slot >= 0) stretch.slot = slot;
    }
    const int32_t slot = stretch.saved == nullptr ? -1 : stretch.slot;
    if (slot >= count && slot < count + got) {
      const int32_t before = slot - count;
      SetEncodedRecordNumber(stretch.saved, slot);
      AddBlock(part, block, before);
      Add(part, stretch.saved);
      AddBlock(part, block + static_cast<size_t>(before + 1) * kRecordSize, got - before - 1);
    } else {
      AddBlock(part, block, got);
    }
    count += got;
    IndexLinesSpillWhenFull(part);
  }
  if (stretch.saved == nullptr) return;
  if (stretch.slot < 0) stretch.slot = stretch.end;  // nothing deleted: at the end
  if (stretch.slot == stretch.end) {
    SetEncodedRecordNumber(stretch.saved, stretch.slot);
    Add(part, stretch.saved);
  }
}

struct Gather {
  IndexLines* lines;
  std::vector<Stretch> stretches;
};

void GatherWorker(void* context, int worker) {
  Gather& gather = *static_cast<Gather*>(context);
  IndexLinePart& part = gather.lines->parts[static_cast<size_t>(worker)];
  GatherStretch(part, gather.stretches[static_cast<size_t>(worker)]);
  IndexLinesFinishPart(part);
}

int WorkersFor(int32_t records) {
  if (workersForTesting > 0) return workersForTesting;
  const int byRecords = static_cast<int>(records / kRecordsPerWorker);
  return std::max(1, std::min({WorkersAvailable(), kMostWorkers, byRecords}));
}

}  // namespace

void SetIndexWorkersForTesting(int workers) { workersForTesting = workers; }

int32_t IndexRebuildGather(IndexLines& lines, DosFile& data, uint8_t* saved, int32_t wanted) {
  const int32_t records = DataRecordCount(data);
  // An addition's slot is the first deleted record, which only a pass in file order finds
  // as it goes: that case keeps to one part.
  const int workers = saved != nullptr && wanted < 0 ? 1 : WorkersFor(records);
  if (workers == 1 || !IndexLinesStart(lines, workers)) {
    IndexLinesStart(lines, 1);
    Stretch whole{&data, 0, records, saved, wanted, saved == nullptr ? -1 : wanted};
    GatherStretch(lines.parts.front(), whole);
    IndexLinesTotal(lines);
    return whole.slot;
  }
  Gather gather{&lines, {}};
  for (int w = 0; w < workers; ++w) {
    const int32_t first = static_cast<int32_t>(static_cast<int64_t>(records) * w / workers / kPartAlign * kPartAlign);
    const int32_t end = w + 1 == workers ? records
                                         : static_cast<int32_t>(static_cast<int64_t>(records) * (w + 1) / workers /
                                                                kPartAlign * kPartAlign);
    Stretch stretch{&data, first, end};
    // A change's record goes to the stretch that holds it (an addition took the single pass).
    if (saved != nullptr && wanted >= first && wanted < end) {
      stretch.saved = saved;
      stretch.wanted = wanted;
      stretch.slot = wanted;
    }
    gather.stretches.push_back(stretch);
    RecordBlock& block = lines.parts[static_cast<size_t>(w)].block;
    block.viewRecords = 0;
    // Small enough to stay in the processor's own cache between the read and the pass.
    block.readRecords = kPartReadRecords;
  }
  WorkersRun(workers, GatherWorker, &gather);
  IndexLinesTotal(lines);
  return saved == nullptr ? -1 : wanted;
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
