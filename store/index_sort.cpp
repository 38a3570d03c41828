// The sort of DATABASE.IDX's lines, as the DOS SORT filter sorted them: a radix sort over
// folded keys in memory, and runs of it through a scratch file merged into one order.
#include "store/index_sort.h"

#include <algorithm>
#include <cstring>

#include "platform/os/os.h"
#include "store/index.h"
#include "store/index_format.h"

namespace {

size_t runBytes = 4 << 20;

constexpr size_t kSmallBucket = 24;
constexpr size_t kPrefetchLines = 32;
constexpr size_t kRunBuffer = 256 * 1024;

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
void SetKey(uint64_t (&key)[kIndexKeyWords], const char* line) {
  static_assert(8 * kIndexKeyWords <= kIndexTitleWidth);
  for (int word = 0; word < kIndexKeyWords; ++word) {
    uint64_t bytes;
    std::memcpy(&bytes, line + 8 * word, 8);
    key[word] = __builtin_bswap64(FoldWord(bytes));
  }
}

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

// The sorted lines, each with its CR LF, appended to `out`; `flush` takes `out` whenever
// it has grown past a chunk.
template <typename Flush>
void AppendSorted(const IndexLines& lines, std::string& out, Flush flush) {
  const size_t count = lines.spans.size();
  for (size_t i = 0; i < count; ++i) {
    // Sorted, the lines are scattered over the text buffer: fetch a few ahead.
    if (i + kPrefetchLines < count) {
      const IndexLineSpan& ahead = lines.spans[i + kPrefetchLines];
      __builtin_prefetch(lines.text.data() + ahead.offset);
      __builtin_prefetch(lines.text.data() + ahead.offset + ahead.length - 1);
    }
    // Each line is gathered with its CR LF after it: one piece a line.
    const IndexLineSpan& span = lines.spans[i];
    out.append(lines.text.data() + span.offset, span.length + kIndexLineEnd.size());
    if (out.size() >= kIndexWriteChunk) flush();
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
    if (!lines.failed && !DosWriteAt(lines.runs, written, out.data(), out.size())) {
      lines.failed = true;
      lines.reason = DosErrorText();
    }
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
  IndexReader reader;
  std::string_view line;  // the current line, without its CR LF (which follows it in the buffer)
  uint64_t key[kIndexKeyWords] = {};
  size_t order = 0;  // the run's place in the file
};

// False at the run's end.
bool RunNext(RunReader& run) {
  if (!IndexReaderNext(run.reader, run.line)) {
    // Every line was written here whole, with its CR LF.
    if (run.reader.failed || run.reader.offset != run.reader.limit) IoErrorExit(kErrorRead);
    return false;
  }
  SetKey(run.key, run.line.data());
  return true;
}

// Whether a's line goes before b's; equal lines go in the order of their runs, which is
// the file order, as within a run.
bool RunBefore(const RunReader& a, const RunReader& b) {
  for (int i = 0; i < kIndexKeyWords; ++i) {
    if (a.key[i] != b.key[i]) return a.key[i] < b.key[i];
  }
  if (IndexLineLess(a.line, b.line)) return true;
  if (IndexLineLess(b.line, a.line)) return false;
  return a.order < b.order;
}

// The run at heap[at] moved down to its place: a min-heap of the runs by their current lines.
void SiftDown(std::vector<RunReader*>& heap, size_t at) {
  const size_t count = heap.size();
  RunReader* const moving = heap[at];
  for (;;) {
    size_t child = 2 * at + 1;
    if (child >= count) break;
    if (child + 1 < count && RunBefore(*heap[child + 1], *heap[child])) ++child;
    if (!RunBefore(*heap[child], *moving)) break;
    heap[at] = heap[child];
    at = child;
  }
  heap[at] = moving;
}

// The runs merged: the same lines in the same order as one sort of all. A heap keeps the
// choice of the next line to a few comparisons however many runs there are.
void MergeRuns(IndexLines& lines, IndexWriter& writer) {
  std::vector<RunReader> runs(lines.runEnds.size());
  std::vector<RunReader*> heap;
  int64_t start = 0;
  for (size_t r = 0; r < runs.size(); ++r) {
    IndexReaderStart(runs[r].reader, lines.runs, start, lines.runEnds[r], kRunBuffer);
    start = lines.runEnds[r];
    runs[r].order = r;
    if (RunNext(runs[r])) heap.push_back(&runs[r]);
  }
  for (size_t at = heap.size() / 2; at-- > 0;) SiftDown(heap, at);
  while (!heap.empty()) {
    RunReader& best = *heap.front();
    IndexWriterSpan(writer, best.line.data(), best.line.size() + kIndexLineEnd.size());
    if (!RunNext(best)) {
      heap.front() = heap.back();
      heap.pop_back();
      if (heap.empty()) break;
    }
    SiftDown(heap, 0);
  }
}

}  // namespace

size_t SetIndexRunBytesForTesting(size_t bytes) {
  const size_t previous = runBytes;
  runBytes = bytes;
  return previous;
}

void IndexLinesReserve(IndexLines& lines, int32_t records) {
  // A typical line: 40 title characters, a number, two names and a date.
  lines.text.reserve(std::min(static_cast<size_t>(records) * 80, runBytes + 64 * 1024));
  lines.spans.reserve(std::min(static_cast<size_t>(records) + 1, runBytes / 40));
}

void IndexLinesAdd(IndexLines& lines, const char* line, size_t length) {
  IndexLineSpan span;
  SetKey(span.key, line);
  span.offset = static_cast<uint32_t>(lines.text.size());
  span.length = static_cast<uint32_t>(length);
  lines.bytes += static_cast<int64_t>(length + kIndexLineEnd.size());
  lines.text.append(line, length);
  lines.text.append(kIndexLineEnd);
  lines.spans.push_back(span);
}

void IndexLinesSpillWhenFull(IndexLines& lines) {
  if (lines.text.size() >= runBytes) SpillRun(lines);
}

void IndexLinesSort(IndexLines& lines) {
  if (lines.runEnds.empty()) {
    SortSpans(lines);
    return;
  }
  SpillRun(lines);  // the last run
  // The lines are all in the runs now: their buffers go before the merge.
  lines.text = std::string();
  lines.spans = std::vector<IndexLineSpan>();
  lines.sorted = std::vector<IndexLineSpan>();
  lines.out = std::string();
  RecordBlockRelease(lines.block);
}

void IndexLinesWrite(IndexLines& lines, IndexWriter& writer) {
  if (!lines.runEnds.empty()) {
    MergeRuns(lines, writer);
    return;
  }
  AppendSorted(lines, writer.out, [&writer] { IndexWriterFlush(writer); });
}

void IndexLinesRelease(IndexLines& lines) {
  RecordBlockRelease(lines.block);
  DosClose(lines.runs);
  lines = IndexLines{};  // a cleared string or vector keeps its memory
}
