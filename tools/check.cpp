// --check: one pass over DATABASE.DTA and one over DATABASE.IDX under the shared lock. The
// record pass keeps a 64-bit digest of the line each record should have (8 bytes a record,
// so memory stays flat whatever the order of the index) and their sum. The index pass sums
// the digests of its lines: with every number there once, equal sums mean every line is its
// record's, and the pass never reaches into the digests in the index's random order, which
// would cost a cache miss a line. Only when the sums differ does a second index pass look
// each line up, to name the lines that do not match; and only the few findings shown are
// read again, to say which field differs.
#include <cstring>

#include "store/data_file.h"
#include "store/index_file.h"
#include "store/index_format.h"
#include "store/index_state.h"
#include "store/records.h"
#include "tools/tools.h"
#include "util/files.h"

namespace {

constexpr size_t kShown = 10;
constexpr size_t kIndexChunk = 1 << 20;
constexpr int32_t kPrefetchAhead = 8;

void Note(FindingKind& kind, const std::string& text) {
  if (kind.shown.size() < kShown) kind.shown.push_back(text);
  ++kind.count;
}
// Only the shown findings pay for their text.
bool WillShow(const FindingKind& kind) { return kind.shown.size() < kShown; }

uint64_t Digest(std::string_view bytes) {
  uint64_t h = 0x9E3779B97F4A7C15ull ^ bytes.size();
  size_t i = 0;
  for (; i + 8 <= bytes.size(); i += 8) {
    uint64_t word;
    std::memcpy(&word, bytes.data() + i, 8);
    h = (h ^ word) * 0xFF51AFD7ED558CCDull;
    h ^= h >> 32;
  }
  uint64_t tail = 0;
  std::memcpy(&tail, bytes.data() + i, bytes.size() - i);
  h = (h ^ tail) * 0xC4CEB9FE1A85EC53ull;
  return h ^ (h >> 29);
}

struct Pass {
  std::vector<uint64_t> digests;
  uint64_t recordSum = 0, lineSum = 0;
  std::vector<uint64_t> seen;     // a bit per record
  std::vector<uint64_t> matched;  // the same, for the second pass
  bool matching = false;       // the second pass: only lines that do not match
};

// Sets the bit of `number`; false when it was set already.
bool See(std::vector<uint64_t>& bits, int32_t number) {
  uint64_t& word = bits[static_cast<size_t>(number) / 64];
  const uint64_t bit = uint64_t{1} << (number % 64);
  if ((word & bit) != 0) return false;
  word |= bit;
  return true;
}

void RecordPass(DosFile& data, Inspection& found, Pass& pass) {
  found.records = DataRecordCount(data);
  found.tornBytes = DosFileSize(data) - static_cast<int64_t>(found.records) * kRecordSize;
  pass.digests.assign(static_cast<size_t>(found.records), 0);
  RecordBlock block;
  const uint8_t* records = nullptr;
  char line[kIndexLineMax];
  for (int32_t first = 0;;) {
    const int32_t got = DataViewRecords(data, first, block, records);
    if (got == 0) break;
    for (int32_t i = 0; i < got; ++i) {
      // The fields sit 2292 bytes apart, beyond the hardware prefetcher's reach.
      if (i + kPrefetchAhead < got) {
        const uint8_t* ahead = records + static_cast<size_t>(i + kPrefetchAhead) * kRecordSize;
        for (int offset : {kTitleOffset, kSubmitterOffset, kDateOffset, kRecordNumberOffset}) {
          __builtin_prefetch(ahead + offset);
        }
      }
      const uint8_t* record = records + static_cast<size_t>(i) * kRecordSize;
      const int32_t n = first + i;
      const bool live = EncodedIsLive(record);
      ++(live ? found.live : found.deleted);
      const int32_t number = EncodedRecordNumber(record);
      if (number != n) {
        Note(found.misnumbered, "record " + std::to_string(n) + ": its number field says " + std::to_string(number));
      }
      const size_t length = EncodeIndexLine(line, record);
      const std::string_view text(line, length);
      const uint64_t digest = Digest(text);
      pass.digests[static_cast<size_t>(n)] = digest;
      pass.recordSum += digest;
      if (live && IndexLineIsDeleted(text)) {
        Note(found.looksDeleted, "record " + std::to_string(n) +
                                     ": live, but with a blank title and no submitter or date its line reads as a "
                                     "deleted record's");
      }
      if (IndexLineHasLineEnd(text)) {
        Note(found.lineEnds, "record " + std::to_string(n) + ": a CR or LF in its texts breaks its index line");
      }
    }
    first += got;
  }
  RecordBlockRelease(block);
}

// Which of the fields of the line differ from the record's own line.
std::string Differences(DosFile& data, int32_t n, std::string_view line) {
  uint8_t record[kRecordSize];
  if (DataReadRecords(data, n, 1, record) != 1) return "?";
  char own[kIndexLineMax];
  const std::string_view expected(own, EncodeIndexLine(own, record));
  std::string fields;
  auto add = [&fields](const char* name) { fields += fields.empty() ? name : std::string(", ") + name; };
  if (line.substr(0, kIndexTitleWidth) != expected.substr(0, kIndexTitleWidth)) add("title");
  // After the number: the submitter and the date, the date after the last comma.
  const size_t lineRest = line.find(kIndexSeparator, kIndexTitleWidth + 1);
  const size_t ownRest = expected.find(kIndexSeparator, kIndexTitleWidth + 1);
  const std::string_view a = lineRest == std::string_view::npos ? "" : line.substr(lineRest + 1);
  const std::string_view b = expected.substr(ownRest + 1);
  const size_t aDate = a.rfind(kIndexSeparator), bDate = b.rfind(kIndexSeparator);
  const std::string_view aSubmitter = aDate == std::string_view::npos ? a : a.substr(0, aDate);
  const std::string_view aDateText = aDate == std::string_view::npos ? "" : a.substr(aDate + 1);
  if (aSubmitter != b.substr(0, bDate)) add("submitter");
  if (aDateText != b.substr(bDate + 1) || aDate == std::string_view::npos) add("date");
  return fields.empty() ? "the line's length" : fields;
}

std::string LineName(int64_t at, const char* record, int32_t number) {
  std::string name = "line " + std::to_string(at);
  if (record != nullptr) name += std::string(record) + std::to_string(number) + (record[1] == '(' ? ")" : "");
  return name;
}

// One line of the index; `previous` is the line before it (empty for the first). This runs
// for every line, so a finding's text is made only when one is found.
void IndexLine(DosFile& data, Inspection& found, Pass& pass, std::string_view line, std::string_view previous) {
  int32_t number = 0;
  if (pass.matching) {
    const int64_t at = ++found.indexLines;
    if (line.size() > kIndexLineMax || !IndexLineNumber(line, number) || number >= found.records ||
        !See(pass.matched, number) || Digest(line) == pass.digests[static_cast<size_t>(number)]) {
      return;
    }
    std::string text = LineName(at, ": does not match record ", number);
    if (WillShow(found.indexMismatch)) text += " (" + Differences(data, number, line) + ")";
    Note(found.indexMismatch, text);
    return;
  }
  const int64_t at = ++found.indexLines;
  if (line.size() > kIndexLineMax) {
    Note(found.indexMalformed, LineName(at, nullptr, 0) + ": longer than any line a save writes");
    return;
  }
  if (!IndexLineNumber(line, number)) {
    Note(found.indexMalformed, LineName(at, nullptr, 0) + ": no record number after the 40 title characters");
    return;
  }
  if (IndexLineHasLineEnd(line)) Note(found.indexLineEnds, LineName(at, " (record ", number) + ": a CR or LF inside it");
  if (!previous.empty() && IndexLineLess(line, previous)) {
    Note(found.indexDisorder, LineName(at, " (record ", number) + ": sorts before the line above it");
  }
  if (number >= found.records) {
    Note(found.indexExtra, LineName(at, ": record ", number) + ", which DATABASE.DTA does not hold");
    return;
  }
  if (!See(pass.seen, number)) {
    Note(found.indexTwice, LineName(at, ": record ", number) + " a second time");
    return;
  }
  pass.lineSum += Digest(line);
}

// Every line of the open index to IndexLine.
void WalkIndex(DosFile& data, DosFile& index, Inspection& found, Pass& pass) {
  // Lines end at CR LF only: a lone CR or LF from a record's text stays inside its line.
  // A line longer than any a save writes is kept only to that length, and found malformed.
  std::vector<char> chunk(kIndexChunk);
  std::string current, previous;
  char last = 0;  // the line's last byte so far, kept or not
  for (int64_t offset = 0;;) {
    const int64_t got = DosReadAt(index, offset, chunk.data(), chunk.size());
    if (got < 0) IoErrorExit(kErrorRead);
    if (got == 0) break;
    offset += got;
    const char* bytes = chunk.data();
    size_t at = 0;
    const size_t size = static_cast<size_t>(got);
    while (at < size) {
      const char* lf = static_cast<const char*>(std::memchr(bytes + at, '\n', size - at));
      const size_t take = lf != nullptr ? static_cast<size_t>(lf - bytes) - at : size - at;
      if (take > 0) {
        const size_t room = kIndexLineMax + 2 > current.size() ? kIndexLineMax + 2 - current.size() : 0;
        current.append(bytes + at, take < room ? take : room);
        last = bytes[at + take - 1];
      }
      at += take;
      if (lf == nullptr) break;
      ++at;
      if (last == '\r') {
        current.pop_back();
        IndexLine(data, found, pass, current, previous);
        std::swap(current, previous);
        current.clear();
      } else if (current.size() < kIndexLineMax + 2) {
        current += '\n';
      }
      last = '\n';
    }
  }
  if (!current.empty()) {
    found.indexUnended = true;
    IndexLine(data, found, pass, current, previous);
  }
}

void IndexPass(DosFile& data, Inspection& found, Pass& pass) {
  pass.seen.assign((static_cast<size_t>(found.records) + 63) / 64, 0);
  DosFile index;
  found.indexFound = DosOpen(index, IndexRealPath(), DosOpenMode::Read);
  if (found.indexFound) {
    WalkIndex(data, index, found, pass);
    // Lines missing or there twice change the sum as well; the matching pass tells them apart.
    if (pass.lineSum != pass.recordSum) {
      const int64_t lines = found.indexLines;
      found.indexLines = 0;
      pass.matching = true;
      pass.matched.assign(pass.seen.size(), 0);
      WalkIndex(data, index, found, pass);
      pass.matching = false;
      found.indexLines = lines;
    }
    DosClose(index);
  }
  for (int32_t n = 0; n < found.records; ++n) {
    if ((pass.seen[static_cast<size_t>(n) / 64] >> (n % 64) & 1) == 0) {
      Note(found.indexMissing, "record " + std::to_string(n) + ": no line in the index");
    }
  }
}

void PrintKind(const char* file, const FindingKind& kind, const char* more) {
  for (const std::string& text : kind.shown) std::printf("%s: %s\n", file, text.c_str());
  if (kind.count > static_cast<int64_t>(kind.shown.size())) {
    std::printf("%s: %lld more %s\n", file, static_cast<long long>(kind.count - static_cast<int64_t>(kind.shown.size())),
                more);
  }
}

}  // namespace

void CheckInspect(DosFile& data, Inspection& found) {
  found = Inspection{};
  Pass pass;
  RecordPass(data, found, pass);
  IndexPass(data, found, pass);
  IndexState proof;
  found.statePresent = IndexStateRead(proof);
  found.stateProves = found.statePresent && IndexStateProves(data);
  found.stateWithdrawn = !found.statePresent && IndexStateWithdrawn();
  // A save holds the exclusive lock for as long as DATABASE.TMP exists, so under any lock
  // one that is there was left by a save that did not finish.
  found.tempPresent = FileExists(IndexTempPath(IndexRealPath()));
}

bool CheckIndexFaulty(const Inspection& f) {
  return !f.indexFound || f.indexMalformed.count + f.indexExtra.count + f.indexTwice.count + f.indexMissing.count +
                                  f.indexDisorder.count + f.indexMismatch.count > 0 ||
         f.indexUnended;
}

int CheckReport(const Inspection& f) {
  const char* dta = kDataFileName;
  const char* idx = kIndexFileName;
  std::printf("%s: %d records, %d live, %d deleted\n", dta, f.records, f.live, f.deleted);
  if (f.tornBytes > 0) {
    std::printf("%s: a torn tail of %lld bytes after record %d; the next addition at the end writes over it\n", dta,
                static_cast<long long>(f.tornBytes), f.records - 1);
  }
  PrintKind(dta, f.misnumbered, "records whose number field is not their position");
  PrintKind(dta, f.looksDeleted, "live records whose line reads as deleted");
  PrintKind(dta, f.lineEnds, "records with a CR or LF in their texts");
  if (!f.indexFound) {
    std::printf("%s: missing\n", idx);
  } else {
    std::printf("%s: %lld lines\n", idx, static_cast<long long>(f.indexLines));
    PrintKind(idx, f.indexMalformed, "malformed lines");
    PrintKind(idx, f.indexLineEnds, "lines with a CR or LF inside");
    PrintKind(idx, f.indexMissing, "records without a line");
    PrintKind(idx, f.indexExtra, "lines for records that are not there");
    PrintKind(idx, f.indexTwice, "lines for a record already listed");
    PrintKind(idx, f.indexDisorder, "lines out of order");
    PrintKind(idx, f.indexMismatch, "lines that do not match their record");
    if (f.indexUnended) std::printf("%s: the last line is not ended by CR LF\n", idx);
  }
  const bool indexFaulty = CheckIndexFaulty(f);
  if (f.stateWithdrawn) {
    std::printf("%s: withdrawn by a save whose index was not written; the next save rebuilds the index from the records\n",
                kIndexStateFileName);
  } else if (!f.statePresent) {
    std::printf("%s: missing; the next save rebuilds the index from the records\n", kIndexStateFileName);
  } else if (!f.stateProves) {
    std::printf("%s: present, but the files have changed since; the next save rebuilds the index\n",
                kIndexStateFileName);
  } else if (indexFaulty) {
    std::printf("%s: vouches for an index that does not match the records\n", kIndexStateFileName);
  } else {
    std::printf("%s: proves the index\n", kIndexStateFileName);
  }
  if (f.tempPresent) std::printf("%s: left by a save that did not finish\n", kSortTempFileName);
  const bool clean = !indexFaulty && f.stateProves && f.tornBytes == 0 && f.misnumbered.count == 0 &&
                     f.looksDeleted.count == 0 && f.lineEnds.count == 0 && !f.tempPresent;
  std::printf("%s\n", clean ? "check: all well" : "check: findings above");
  return clean ? kToolsExitClean : kToolsExitFindings;
}

int CheckRun() {
  DosFile data;
  if (!DataOpen(data, DataAccess::Read)) {
    std::fprintf(stderr, "tabrinel: no %s here\n", kDataFileName);
    return kToolsExitTrouble;
  }
  Inspection found;
  CheckInspect(data, found);
  DataClose(data);
  return CheckReport(found);
}
