// --repair: what --check finds, mended under the exclusive lock a save takes: numbers set to
// the records' positions, the index rebuilt from the records by the door's own rebuild (which
// writes DATABASE.STA and replaces a stale DATABASE.TMP). Nothing is taken away: a torn tail
// is kept for the next addition to write over, and a record that only another program could
// have made is reported, not changed. A database that needs nothing is left as it is.
#include "store/data_file.h"
#include "store/index.h"
#include "store/index_file.h"
#include "store/index_state.h"
#include "store/records.h"
#include "tools/tools.h"
#include "util/files.h"

namespace {

constexpr int64_t kShown = 10;

int64_t Renumber(DosFile& data, int32_t records) {
  int64_t changed = 0;
  RecordBlock block;
  uint8_t* buffer = RecordBlockData(block);
  for (int32_t first = 0; first < records;) {
    const int32_t got = DataReadRecords(data, first, kBlockRecords, buffer);
    if (got == 0) break;
    for (int32_t i = 0; i < got; ++i) {
      uint8_t* record = buffer + static_cast<size_t>(i) * kRecordSize;
      const int32_t n = first + i;
      const int32_t number = EncodedRecordNumber(record);
      if (number == n) continue;
      if (++changed <= kShown) std::printf("repair: record %d: number field %d set to %d\n", n, number, n);
      SetEncodedRecordNumber(record, n);
      DataWriteRecord(data, n, record);
    }
    first += got;
  }
  if (changed > kShown) std::printf("repair: %lld more number fields set\n", static_cast<long long>(changed - kShown));
  RecordBlockRelease(block);
  return changed;
}

}  // namespace

int RepairRun() {
  if (!FileExists(kDataFileName)) {
    std::fprintf(stderr, "tabrinel: no %s here\n", kDataFileName);
    return kToolsExitTrouble;
  }
  DosFile data;
  DataOpen(data, DataAccess::Write);
  Inspection found;
  CheckInspect(data, found);
  bool changed = false;
  if (found.misnumbered.count > 0) {
    // As a save's commit: no proof may stand beside records it does not cover.
    std::string where, reason;
    if (!IndexStateForgetDurably(where, reason)) {
      std::fprintf(stderr, "tabrinel: cannot withdraw %s: %s; nothing was changed\n", where.c_str(), reason.c_str());
      DataClose(data);
      return kToolsExitTrouble;
    }
    changed = Renumber(data, found.records) > 0;
    if (changed && !DosSync(data)) IoErrorExit(kErrorWrite);
  }
  // Records only another program makes keep a rebuild from writing the proof, so without
  // them a missing proof is a reason to rebuild, and with them it is not.
  const bool provable = found.looksDeleted.count == 0 && found.lineEnds.count == 0;
  if (changed || CheckIndexFaulty(found) || (!found.stateProves && provable) || found.tempPresent) {
    // Removed, not written through: whatever stands at that name now is not a save's.
    if (found.tempPresent && DosRemove(IndexTempPath(IndexRealPath()))) {
      std::printf("repair: the stale %s removed\n", kSortTempFileName);
    }
    IndexStateForget();
    if (!IndexRebuildLocked(data)) {
      const SaveFailure& failure = LastSaveFailure();
      std::fprintf(stderr, "tabrinel: cannot write %s: %s\n", failure.file.c_str(), failure.reason.c_str());
      DataClose(data);
      return kToolsExitTrouble;
    }
    std::printf("repair: %s rebuilt from the records, %d lines\n", kIndexFileName, found.records);
    changed = true;
  }
  Inspection after;
  CheckInspect(data, after);
  DataClose(data);
  if (after.statePresent && after.stateProves && changed) std::printf("repair: %s written\n", kIndexStateFileName);
  if (!changed) std::printf("repair: nothing to change\n");
  std::printf("after the repair:\n");
  return CheckReport(after);
}
