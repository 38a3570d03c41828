// DATABASE.IDX, rebuilt from every record and sorted as the DOS SORT filter sorted it.
// The new index is written beside the old one and renamed over it, so a reader (or a
// node killed halfway) only ever finds a complete index.
#include <algorithm>
#include <cstring>

#include "platform/exitchain.h"
#include "store/data_file.h"
#include "store/index_format.h"
#include "store/index_lines.h"
#include "store/index_state.h"
#include "store/records.h"

namespace {

constexpr int32_t kPrefetchAhead = 8;

std::string_view SpanText(const IndexLines& lines, const IndexLineSpan& span) {
  return std::string_view(lines.text.data() + span.offset, span.length);
}

// Eight characters at once, a-z to A-Z: a byte below 80h whose low seven bits lie in
// 61h-7Ah loses 20h. No addition carries into the next byte.
uint64_t FoldWord(uint64_t word) {
  constexpr uint64_t kHigh = 0x8080808080808080ULL;
  const uint64_t low = word & ~kHigh;
  const uint64_t atLeastA = low + 0x1F1F1F1F1F1F1F1FULL;  // bit 7 set from 61h up
  const uint64_t pastZ = low + 0x0505050505050505ULL;     // bit 7 set from 7Bh up
  return word - ((atLeastA & ~pastZ & ~word & kHigh) >> 2);
}

// Every line starts with the 40 characters of its title, so the key always has its bytes.
void SetKey(IndexLineSpan& span, const char* line) {
  static_assert(8 * kIndexKeyWords <= kIndexTitleWidth);
  for (int word = 0; word < kIndexKeyWords; ++word) {
    uint64_t bytes;
    std::memcpy(&bytes, line + 8 * word, 8);
    span.key[word] = __builtin_bswap64(FoldWord(bytes));
  }
}

}  // namespace

void IndexLinesRelease(IndexLines& lines) {
  RecordBlockRelease(lines.block);
  DosClose(lines.runs);
  lines = IndexLines{};  // a cleared string or vector keeps its memory
}

size_t indexRunBytes = 4 << 20;

IndexPath indexLastPath = IndexPath::None;

namespace {

// Built in one piece and appended once: this runs for every record of every save.
void Add(IndexLines& lines, const uint8_t* record) {
  char line[kIndexLineMax];
  const size_t length = EncodeIndexLine(line, record);
  const std::string_view text(line, length);
  // Lines are gathered in file order, so the count so far is this record's position.
  if (EncodedRecordNumber(record) != lines.gathered++ ||
      IndexLineIsDeleted(text) == EncodedIsLive(record) || IndexLineHasLineEnd(text)) {
    lines.sound = false;
  }
  IndexLineSpan span;
  SetKey(span, line);
  span.offset = static_cast<uint32_t>(lines.text.size());
  span.length = static_cast<uint32_t>(length);
  lines.text.append(line, length);
  lines.spans.push_back(span);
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

}  // namespace

namespace {
void SpillRun(IndexLines& lines);
}  // namespace

int32_t IndexLinesGather(IndexLines& lines, DosFile& data, uint8_t* saved, int32_t wanted) {
  const int32_t records = DataRecordCount(data);
  // A typical line: 40 title characters, a number, two names and a date.
  lines.text.reserve(std::min(static_cast<size_t>(records) * 80, indexRunBytes + 64 * 1024));
  lines.spans.reserve(std::min(static_cast<size_t>(records) + 1, indexRunBytes / 40));
  const uint8_t* block = nullptr;
  int32_t slot = saved != nullptr && wanted >= 0 ? wanted : -1;
  int32_t count = 0;
  for (;;) {
    const int32_t got = DataViewRecords(data, count, lines.block, block);
    if (got == 0) break;
    if (saved != nullptr && slot < 0) {
      for (int32_t i = 0; i < got && slot < 0; ++i) {
        if (!EncodedIsLive(block + static_cast<size_t>(i) * kRecordSize)) slot = count + i;
      }
    }
    if (saved != nullptr && slot >= count && slot < count + got) {
      const int32_t before = slot - count;
      SetEncodedRecordNumber(saved, slot);
      AddBlock(lines, block, before);
      Add(lines, saved);
      AddBlock(lines, block + static_cast<size_t>(before + 1) * kRecordSize, got - before - 1);
    } else {
      AddBlock(lines, block, got);
    }
    count += got;
    if (lines.text.size() >= indexRunBytes) SpillRun(lines);
  }
  if (saved == nullptr) return -1;
  if (slot < 0) slot = count;
  // Records between the end and a write beyond it read back as zeros.
  static const uint8_t kZeroRecord[kRecordSize] = {};
  for (int32_t n = count; n < slot; ++n) Add(lines, kZeroRecord);
  if (slot >= count) {
    SetEncodedRecordNumber(saved, slot);
    Add(lines, saved);
  }
  return slot;
}

namespace {

constexpr size_t kSmallBucket = 24;
constexpr size_t kWriteChunk = 1 << 20;

bool SpanLess(const IndexLines& lines, const IndexLineSpan& a, const IndexLineSpan& b) {
  for (int i = 0; i < kIndexKeyWords; ++i) {
    if (a.key[i] != b.key[i]) return a.key[i] < b.key[i];
  }
  const std::string_view lineA = SpanText(lines, a), lineB = SpanText(lines, b);
  if (IndexLineLess(lineA, lineB)) return true;
  if (IndexLineLess(lineB, lineA)) return false;
  // Equal lines keep their file order, which makes the order total: an unstable sort
  // then gives what a stable one would.
  return a.offset < b.offset;
}

uint8_t KeyByte(const IndexLineSpan& span, int depth) {
  return static_cast<uint8_t>(span.key[depth / 8] >> (56 - 8 * (depth % 8)));
}

// Most significant byte first over the folded keys, stable, with the small buckets and
// the lines whose keys are equal left to a comparison sort. Titles share long beginnings
// ("Commodore 64 ..."): the bytes a whole bucket shares are skipped in one pass.
// The spans are in `in`; the sorted result goes to `out` when intoOut, else back to `in`.
// Each level scatters from one array into the other, so nothing is copied back.
void RadixSort(const IndexLines& lines, IndexLineSpan* in, IndexLineSpan* out, size_t count, int depth, bool intoOut) {
  for (;;) {
    if (count <= kSmallBucket || depth == 8 * kIndexKeyWords) {
      std::sort(in, in + count,
                [&lines](const IndexLineSpan& a, const IndexLineSpan& b) { return SpanLess(lines, a, b); });
      if (intoOut) std::copy(in, in + count, out);
      return;
    }
    // Skip at once the bytes that every line here shares from this depth on.
    const int word = depth / 8;
    uint64_t differ = 0;
    for (size_t i = 1; i < count; ++i) differ |= in[i].key[word] ^ in[0].key[word];
    differ &= ~uint64_t{0} >> (8 * (depth % 8));
    if (differ == 0) {
      depth = 8 * (word + 1);
      continue;
    }
    depth = 8 * word + __builtin_clzll(differ) / 8;
    size_t start[257] = {};
    for (size_t i = 0; i < count; ++i) ++start[KeyByte(in[i], depth) + 1];
    for (int b = 1; b <= 256; ++b) start[b] += start[b - 1];
    size_t next[256];
    std::copy(start, start + 256, next);
    for (size_t i = 0; i < count; ++i) out[next[KeyByte(in[i], depth)]++] = in[i];
    for (int b = 0; b < 256; ++b) {
      const size_t size = start[b + 1] - start[b];
      if (size == 1 && !intoOut) in[start[b]] = out[start[b]];
      if (size > 1) RadixSort(lines, out + start[b], in + start[b], size, depth + 1, !intoOut);
    }
    return;
  }
}

void SortSpans(IndexLines& lines) {
  lines.sorted.resize(lines.spans.size());
  RadixSort(lines, lines.spans.data(), lines.sorted.data(), lines.spans.size(), 0, false);
}

void WriteChunk(DosFile& file, int64_t& written, int64_t& startedOut, std::string& out, const std::string& name) {
  if (!DosWriteAt(file, written, out.data(), out.size())) {
    DosClose(file);
    DosRemove(name);
    IoErrorExit(kErrorWrite);
  }
  written += static_cast<int64_t>(out.size());
  out.clear();
  IndexWriteOutAhead(file, written, startedOut);
}

// The sorted lines, each with its CR LF, appended to `out`; `flush` takes `out` whenever
// it has grown past a chunk.
template <typename Flush>
void AppendSorted(const IndexLines& lines, std::string& out, Flush flush) {
  const size_t count = lines.spans.size();
  for (size_t i = 0; i < count; ++i) {
    // Sorted, the lines are scattered over the text buffer: fetch a few ahead.
    if (i + kPrefetchAhead * 4 < count) {
      const IndexLineSpan& ahead = lines.spans[i + kPrefetchAhead * 4];
      __builtin_prefetch(lines.text.data() + ahead.offset);
      __builtin_prefetch(lines.text.data() + ahead.offset + ahead.length - 1);
    }
    const IndexLineSpan& span = lines.spans[i];
    out.append(SpanText(lines, span));
    out.append(kIndexLineEnd);
    if (out.size() >= kWriteChunk) flush();
  }
}

// The lines so far, sorted, to the end of the scratch file; their memory is kept for the
// next run. Scratch data stays in the page cache: nothing asks the disk to write it.
void SpillRun(IndexLines& lines) {
  if (!lines.noScratch && lines.runs.fd < 0) lines.noScratch = !DosOpenScratch(lines.runs, IndexRealPath());
  if (lines.noScratch) return;
  SortSpans(lines);
  int64_t written = lines.runEnds.empty() ? 0 : lines.runEnds.back();
  std::string& out = lines.out;
  out.clear();
  auto flush = [&] {
    if (!DosWriteAt(lines.runs, written, out.data(), out.size())) IoErrorExit(kErrorWrite);
    written += static_cast<int64_t>(out.size());
    out.clear();
  };
  AppendSorted(lines, out, flush);
  if (!out.empty()) flush();
  lines.runEnds.push_back(written);
  lines.text.clear();
  lines.spans.clear();
}

// One run of the scratch file read line by line.
struct RunReader {
  int64_t at = 0, end = 0;  // what is still to be read of the run
  std::vector<char> buffer;
  size_t start = 0, filled = 0;
  std::string_view line;  // the current line, without its CR LF
  uint64_t key[kIndexKeyWords] = {};
  bool done = false;
};

constexpr size_t kRunBuffer = 256 * 1024;

void RunNext(DosFile& runs, RunReader& reader) {
  for (;;) {
    const char* begin = reader.buffer.data() + reader.start;
    const size_t left = reader.filled - reader.start;
    const char* lf = static_cast<const char*>(std::memchr(begin, '\n', left));
    if (lf != nullptr) {
      // Every line was written here with its CR LF and starts with the 40 title characters.
      const size_t length = static_cast<size_t>(lf - begin);
      reader.line = std::string_view(begin, length - 1);
      reader.start += length + 1;
      IndexLineSpan span;
      SetKey(span, begin);
      std::copy(span.key, span.key + kIndexKeyWords, reader.key);
      return;
    }
    if (reader.at >= reader.end) {
      reader.done = true;
      return;
    }
    std::memmove(reader.buffer.data(), begin, left);
    const size_t room = reader.buffer.size() - left;
    const size_t want = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(room), reader.end - reader.at));
    const int64_t got = DosReadAt(runs, reader.at, reader.buffer.data() + left, want);
    if (got <= 0) IoErrorExit(kErrorRead);
    reader.at += got;
    reader.start = 0;
    reader.filled = left + static_cast<size_t>(got);
  }
}

// Whether a's line goes before b's; equal lines go in the order of their runs, which is
// the file order, as within a run.
bool RunBefore(const RunReader& a, const RunReader& b) {
  for (int i = 0; i < kIndexKeyWords; ++i) {
    if (a.key[i] != b.key[i]) return a.key[i] < b.key[i];
  }
  return IndexLineLess(a.line, b.line);
}

// The runs merged into DATABASE.TMP: the same lines in the same order as one sort of all.
void MergeRuns(IndexLines& lines, DosFile& temp, const std::string& tempName) {
  std::vector<RunReader> readers(lines.runEnds.size());
  int64_t start = 0;
  for (size_t r = 0; r < readers.size(); ++r) {
    readers[r].at = start;
    readers[r].end = lines.runEnds[r];
    readers[r].buffer.resize(kRunBuffer + kIndexLineMax + 2);
    start = lines.runEnds[r];
    RunNext(lines.runs, readers[r]);
  }
  std::string& out = lines.out;
  out.clear();
  int64_t written = 0, startedOut = 0;
  for (;;) {
    RunReader* best = nullptr;
    for (RunReader& reader : readers) {
      if (!reader.done && (best == nullptr || RunBefore(reader, *best))) best = &reader;
    }
    if (best == nullptr) break;
    out.append(best->line);
    out.append(kIndexLineEnd);
    if (out.size() >= kWriteChunk) WriteChunk(temp, written, startedOut, out, tempName);
    RunNext(lines.runs, *best);
  }
  if (!out.empty()) WriteChunk(temp, written, startedOut, out, tempName);
}

}  // namespace

std::string IndexTempPath(const std::string& indexPath) {
  const size_t slash = indexPath.rfind('/');
  const std::string directory = slash == std::string::npos ? "" : indexPath.substr(0, slash + 1);
  return DosResolveName(directory + kSortTempFileName);
}

void IndexWriteOutAhead(DosFile& temp, int64_t written, int64_t& started) {
  constexpr int64_t kStep = 4 << 20;
  if (written - started < kStep) return;
  DosStartWriteOut(temp, started, written - started);
  started = written;
}

std::string IndexRealPath() { return DosFollowLinks(DosResolveName(kIndexFileName)); }

void IndexInstall(DosFile& temp, const std::string& tempName, const std::string& indexPath) {
  // On disk before the rename, so a power loss leaves the old index or the whole new one.
  if (!DosSync(temp)) {
    DosClose(temp);
    DosRemove(tempName);
    IoErrorExit(kErrorWrite);
  }
  DosClose(temp);
  if (!DosRename(tempName, indexPath)) IoErrorExit(kErrorWrite);
  // The rename is made; a directory that cannot be synced still holds it.
  DosSyncDirectory(indexPath);
}

void IndexLinesCommit(IndexLines& lines, const DosFile& data) {
  // Beside the file the name stands for: nodes that link one shared index keep their links.
  const std::string indexPath = IndexRealPath();
  const std::string tempName = IndexTempPath(indexPath);
  std::string& out = lines.out;
  out.reserve(kWriteChunk + 1024);
  if (!lines.runEnds.empty()) {
    SpillRun(lines);  // the last run
    // The lines are all in the runs now: their buffers go before the merge.
    lines.text = std::string();
    lines.spans = std::vector<IndexLineSpan>();
    lines.sorted = std::vector<IndexLineSpan>();
    RecordBlockRelease(lines.block);
  } else {
    SortSpans(lines);
  }
  DosFile temp;
  if (!DosOpen(temp, tempName, DosOpenMode::Create)) IoErrorExit(kErrorAccessDenied);
  int64_t written = 0, startedOut = 0;
  if (!lines.runEnds.empty()) {
    MergeRuns(lines, temp, tempName);
  } else {
    out.clear();
    AppendSorted(lines, out, [&] { WriteChunk(temp, written, startedOut, out, tempName); });
    if (!out.empty()) WriteChunk(temp, written, startedOut, out, tempName);
  }
  IndexInstall(temp, tempName, indexPath);
  indexLastPath = IndexPath::FromRecords;
  IndexState state;
  if (lines.sound && IndexStateNow(data, state)) IndexStateWrite(state);
}

void RebuildIndex() {
  DosFile data;
  DataOpen(data, DataAccess::Write);
  IndexStateForget();
  IndexLines lines;
  IndexLinesGather(lines, data, nullptr, -1);
  IndexLinesCommit(lines, data);
  IndexLinesRelease(lines);
  DataClose(data);
}
