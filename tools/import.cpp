// --import: the whole file read and checked first, each record converted and kept in a
// scratch file; only when no row has an error are they added, all under one exclusive lock,
// each where Add would put it, with one index publication at the end. A node sees all of them
// or none.
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "store/data_file.h"
#include "store/index.h"
#include "store/index_state.h"
#include "store/layout.h"
#include "store/records.h"
#include "tools/tools.h"
#include "util/dates.h"
#include "util/files.h"

namespace {

// Messages past this many are still counted, only not printed: with 130 of them, 100 lines appear
// and then "30 more errors".
constexpr size_t kErrorsShown = 100;

// The records checked and converted, encoded, waiting for the lock: in a file without a name
// beside DATABASE.DTA, or in memory where the file system has no such files.
struct Pending {
  // A negative descriptor sends both PendingAdd and PendingGet to memory, so it must not change
  // between the first record added and the last one fetched.
  DosFile file;
  std::vector<uint8_t> memory;
  int64_t count = 0;
};

// Either store holds the records back to back in the order they came, record n at byte n *
// kRecordSize, which is where PendingGet looks for it.
void PendingAdd(Pending& pending, const uint8_t* record) {
  if (pending.file.fd >= 0) {
    if (!DosWriteAt(pending.file, pending.count * kRecordSize, record, kRecordSize)) IoErrorExit(kErrorWrite);
  } else {
    pending.memory.insert(pending.memory.end(), record, record + kRecordSize);
  }
  ++pending.count;
}

// n counts from 0 and must be below pending.count. A short read from the scratch file ends the
// program like a failed one, since part of a record is no use.
void PendingGet(Pending& pending, int64_t n, uint8_t* record) {
  if (pending.file.fd < 0) {
    std::memcpy(record, pending.memory.data() + n * kRecordSize, kRecordSize);
  } else if (DosReadAt(pending.file, n * kRecordSize, record, kRecordSize) != kRecordSize) {
    IoErrorExit(kErrorRead);
  }
}

// The slots Add would take one after another: each deleted record in file order, then the end.
struct SlotCursor {
  DosFile* data = nullptr;
  RecordBlock block;
  // The block holds the positions from blockFirst to blockFirst + blockCount - 1; with the count
  // at 0 the first look at an existing record has to read.
  int32_t blockFirst = 0;
  int32_t blockCount = 0;
  int32_t next = 0;  // the first position not yet looked at
  int32_t records = 0;
};

int32_t NextSlot(SlotCursor& cursor) {
  while (cursor.next < cursor.records) {
    if (cursor.next >= cursor.blockFirst + cursor.blockCount) {
      cursor.blockFirst = cursor.next;
      cursor.blockCount = DataReadRecords(*cursor.data, cursor.next, kBlockRecords, RecordBlockData(cursor.block));
    }
    const int32_t at = cursor.next++;
    const uint8_t* record = RecordBlockData(cursor.block) + static_cast<size_t>(at - cursor.blockFirst) * kRecordSize;
    if (!EncodedIsLive(record)) return at;
  }
  return cursor.records++;
}

// ImportRun points csv.input at this struct's own input, so a Reader copied after that would still
// read through the first one's stream.
struct Reader {
  ToolsFormat format;
  InputStream input;
  CsvReader csv;
};

// After an Error the caller may ask again and gets what follows the bad row, so one pass can
// report the faults of the whole file. A CSV whose header failed gives End on the next call.
ReadResult NextRow(Reader& reader, ImportRow& row, std::string& error) {
  if (reader.format == ToolsFormat::Json) return JsonReadRow(reader.input, row, error);
  return CsvReadRow(reader.csv, row, error);
}

constexpr int kRangesShown = 20;

// The count includes the runs that are not printed: the 21st call prints the dots once and later
// calls print nothing.
void ReportRange(int32_t first, int32_t last, int& shown) {
  if (++shown > kRangesShown) {
    if (shown == kRangesShown + 1) std::printf(" ...");
    return;
  }
  if (first == last) {
    std::printf(" %d", first);
  } else {
    std::printf(" %d-%d", first, last);
  }
}

}  // namespace

// All reading, checking and converting is done before the data file is opened, so the lock is not
// held while a slow input arrives or the sysop's name is looked up. Faults in the imported content
// return kToolsExitFindings; files that cannot be read or written return kToolsExitTrouble.
int ImportRun(const ImportOptions& options, const std::string& path, std::string (*sysopName)()) {
  const bool fromStdin = path == "-";
  std::FILE* in = fromStdin ? stdin : std::fopen(path.c_str(), "rb");
  if (in == nullptr) {
    std::fprintf(stderr, "tabrinel: cannot read %s: %s\n", path.c_str(), std::strerror(errno));
    return kToolsExitTrouble;
  }
  const std::string shownName = fromStdin ? "standard input" : path;
  Reader reader{options.format};
  InputFromFile(reader.input, in);
  reader.csv.input = &reader.input;

  ImportDefaults defaults;
  defaults.date = DayNumberToText(TodayDayNumber(), kDateMMDDYYYY);
  // Kept apart from the name itself, because sysopName may give an empty one and must still be
  // called only once.
  bool askedName = false;
  if (FileExists(kLayoutFileName)) {
    LoadLayout();
    // ImportMakeRecord starts each form from this template, or from blanks when the pointer is
    // null.
    defaults.form = &layoutTemplate.form;
  }
  Pending pending;
  DosOpenScratch(pending.file, DosFollowLinks(DosResolveName(kDataFileName)));

  ImportNotes notes;
  int64_t errorCount = 0, skipped = 0;
  std::vector<std::string> errors;
  // This counts messages, not rows: a row with three faults adds three.
  auto report = [&](int64_t line, const std::string& what) {
    if (++errorCount <= static_cast<int64_t>(kErrorsShown)) {
      std::fprintf(stderr, "%s:%lld: %s\n", shownName.c_str(), static_cast<long long>(line), what.c_str());
    }
  };
  ImportRow row;
  std::string error;
  for (;;) {
    const ReadResult result = NextRow(reader, row, error);
    if (result == ReadResult::End) break;
    if (result == ReadResult::Error) {
      report(row.line, error);
      continue;
    }
    // Deleted slots leave before ImportMakeRecord, which would refuse them for their missing
    // title.
    if (row.deleted) {
      ++skipped;
      continue;
    }
    if ((!row.hasSubmitter || row.submitter.empty()) && !askedName) {
      askedName = true;
      defaults.submitter = sysopName();
    }
    DbRecord record;
    errors.clear();
    if (!ImportMakeRecord(row, defaults, record, errors, notes)) {
      for (const std::string& what : errors) report(row.line, what);
      continue;
    }
    if (errorCount > 0) continue;  // nothing will be written; the rest is only checked
    uint8_t bytes[kRecordSize];
    // The position is known only once the lock is held; SetEncodedRecordNumber puts it into the
    // encoded bytes then. A number given in the imported file is not used.
    record.recordNumber = 0;
    EncodeRecord(record, bytes);
    PendingAdd(pending, bytes);
  }
  // The readers see a failed read as the end of the input, so without this test a file read
  // halfway would be imported as if it were whole.
  const bool readError = reader.input.readError;
  if (!fromStdin) std::fclose(in);
  if (readError) {
    std::fprintf(stderr, "tabrinel: cannot read %s\n", shownName.c_str());
    return kToolsExitTrouble;
  }
  // A file with nothing but empty slots is refused here too. The line is at least 1, because
  // lineNumber is still 0 when no line was read.
  if (errorCount == 0 && pending.count == 0) report(std::max<int64_t>(reader.input.lineNumber, 1), "no records to import");
  if (errorCount > 0) {
    if (errorCount > static_cast<int64_t>(kErrorsShown)) {
      std::fprintf(stderr, "%s: %lld more errors\n", shownName.c_str(),
                   static_cast<long long>(errorCount - static_cast<int64_t>(kErrorsShown)));
    }
    std::fprintf(stderr, "tabrinel: %s refused; nothing was written\n", shownName.c_str());
    return kToolsExitFindings;
  }
  if (notes.titlesWithCommas > 0) {
    std::printf("%lld titles had commas, removed as Add removes them (line", static_cast<long long>(notes.titlesWithCommas));
    for (int64_t line : notes.commaLines) std::printf(" %lld", static_cast<long long>(line));
    std::printf("%s)\n", notes.titlesWithCommas > static_cast<int64_t>(notes.commaLines.size()) ? " ..." : "");
  }
  if (notes.unmapped > 0) {
    std::printf("%lld characters have no code page 437 form and became \"?\"\n", static_cast<long long>(notes.unmapped));
  }
  if (skipped > 0) std::printf("%lld empty slots passed over\n", static_cast<long long>(skipped));

  DosFile data;
  // The dry run looks under the shared lock; the import takes the exclusive one.
  if (options.dryRun) {
    if (!DataOpen(data, DataAccess::Read)) {
      // With no data file every record would go to the end of a new one, so 5 records take 0-4.
      std::printf("would add %lld records as 0-%lld (no %s yet)\n", static_cast<long long>(pending.count),
                  static_cast<long long>(pending.count - 1), kDataFileName);
      return kToolsExitClean;
    }
  } else {
    DataOpen(data, DataAccess::Write);
    // No proof may outlive the moment the records and the index disagree.
    std::string where, reason;
    // This comes after the lock and before the first record is written, so a failure can still
    // return with no record changed.
    if (!IndexStateForgetDurably(where, reason)) {
      std::fprintf(stderr, "tabrinel: cannot withdraw %s: %s; nothing was written\n", where.c_str(), reason.c_str());
      DataClose(data);
      return kToolsExitTrouble;
    }
  }
  SlotCursor cursor;
  cursor.data = &data;
  cursor.records = DataRecordCount(data);
  // The sum is bounded as if every record went to the end, with deleted slots not counted in its
  // favour. Subtracting on the right in 64 bits keeps the test itself from overflowing.
  if (pending.count > INT32_MAX - static_cast<int64_t>(cursor.records)) {
    std::fprintf(stderr, "tabrinel: %s holds more records than %s can\n", shownName.c_str(), kDataFileName);
    DataClose(data);
    return kToolsExitFindings;
  }
  std::printf("%s %lld records as", options.dryRun ? "would add" : "added", static_cast<long long>(pending.count));
  int32_t runFirst = -1, runLast = -1;
  int ranges = 0;
  uint8_t bytes[kRecordSize];
  for (int64_t n = 0; n < pending.count; ++n) {
    const int32_t slot = NextSlot(cursor);
    if (!options.dryRun) {
      PendingGet(pending, n, bytes);
      SetEncodedRecordNumber(bytes, slot);
      DataWriteRecord(data, slot, bytes);
    }
    // Neighbouring slots are gathered into one run: slots 4, 7, 8 and 9 are printed as " 4 7-9".
    if (runFirst < 0 || slot != runLast + 1) {
      if (runFirst >= 0) ReportRange(runFirst, runLast, ranges);
      runFirst = slot;
    }
    runLast = slot;
  }
  // The last run is still open after the loop. There is one, since an import without records was
  // refused above.
  ReportRange(runFirst, runLast, ranges);
  std::printf("\n");
  RecordBlockRelease(cursor.block);
  if (!options.dryRun) {
    // The records on the disk before an index names them.
    if (!DosSync(data)) IoErrorExit(kErrorWrite);
    // The exclusive lock is still held here, so the new records and their index appear to other
    // nodes together.
    if (!IndexRebuildLocked(data)) {
      const SaveFailure& failure = LastSaveFailure();
      std::fprintf(stderr, "tabrinel: the records are added, but %s cannot be written: %s; the next save rebuilds it\n",
                   failure.file.c_str(), failure.reason.c_str());
      DataClose(data);
      return kToolsExitTrouble;
    }
  }
  DataClose(data);
  DosClose(pending.file);
  return kToolsExitClean;
}
