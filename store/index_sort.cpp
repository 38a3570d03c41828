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
// A run goes out in pieces this size: every worker holds one.
constexpr size_t kRunWriteChunk = 256 * 1024;

std::string_view SpanText(const IndexLinePart& lines, const IndexLineSpan& span) {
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

bool SpanLess(const IndexLinePart& lines, const IndexLineSpan& a, const IndexLineSpan& b) {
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
void RadixSort(const IndexLinePart& lines, IndexLineSpan* in, IndexLineSpan* out, size_t count, int depth, bool intoOut) {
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

void SortSpans(IndexLinePart& lines) {
  lines.sorted.resize(lines.spans.size());
  RadixSort(lines, lines.spans.data(), lines.sorted.data(), lines.spans.size(), 0, false);
}

// The sorted lines, each with its CR LF, appended to `out`; `flush` takes `out` whenever
// it has grown past a chunk.
template <typename Flush>
void AppendSorted(const IndexLinePart& lines, std::string& out, size_t chunk, Flush flush) {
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
    if (out.size() >= chunk) flush();
  }
}

constexpr size_t kSampleEvery = 256;

bool OpenScratch(IndexLinePart& part) {
  if (!part.noScratch && part.runs.fd < 0) part.noScratch = !DosOpenScratch(part.runs, IndexRealPath());
  return !part.noScratch;
}

// The lines so far, sorted, to the end of the scratch file; their memory is kept for the
// next run. Scratch data stays in the page cache: nothing asks the disk to write it.
void SpillRun(IndexLinePart& part) {
  if (!OpenScratch(part)) return;
  SortSpans(part);
  const int64_t start = part.runEnds.empty() ? 0 : part.runEnds.back();
  int64_t written = start;
  std::string& out = part.out;
  out.clear();
  auto flush = [&] {
    if (!part.failed && !DosWriteAt(part.runs, written, out.data(), out.size())) {
      part.failed = true;
      part.reason = DosErrorText();
    }
    written += static_cast<int64_t>(out.size());
    out.clear();
  };
  std::vector<IndexRunSample>& samples = part.samples.emplace_back();
  samples.reserve(part.spans.size() / kSampleEvery + 1);
  int64_t at = start;
  for (size_t i = 0; i < part.spans.size(); ++i) {
    const IndexLineSpan& span = part.spans[i];
    if (i % kSampleEvery == 0) samples.push_back(IndexRunSample{std::string(SpanText(part, span)), at});
    at += static_cast<int64_t>(span.length + kIndexLineEnd.size());
  }
  AppendSorted(part, out, kRunWriteChunk, flush);
  if (!out.empty()) flush();
  part.runEnds.push_back(written);
  part.text.clear();
  part.spans.clear();
}

void ReleaseGathered(IndexLinePart& part) {
  part.text = std::string();
  part.spans = std::vector<IndexLineSpan>();
  part.sorted = std::vector<IndexLineSpan>();
  part.out = std::string();
  RecordBlockRelease(part.block);
}

}  // namespace

// Every line starts with the 40 characters of its title, so the key always has its bytes.
void IndexLineKey(uint64_t (&key)[kIndexKeyWords], const char* line) {
  static_assert(8 * kIndexKeyWords <= kIndexTitleWidth);
  for (int word = 0; word < kIndexKeyWords; ++word) {
    uint64_t bytes;
    std::memcpy(&bytes, line + 8 * word, 8);
    key[word] = __builtin_bswap64(FoldWord(bytes));
  }
}

size_t SetIndexRunBytesForTesting(size_t bytes) {
  const size_t previous = runBytes;
  runBytes = bytes;
  return previous;
}

bool IndexLinesStart(IndexLines& lines, int count) {
  lines.parts.assign(static_cast<size_t>(count < 1 ? 1 : count), IndexLinePart{});
  for (IndexLinePart& part : lines.parts) part.runBytes = runBytes / lines.parts.size();
  if (lines.parts.size() > 1) {
    // The parts end as runs, so every part needs its scratch file.
    for (IndexLinePart& part : lines.parts) {
      if (OpenScratch(part)) continue;
      IndexLinesRelease(lines);
      return false;
    }
  }
  return true;
}

void IndexLinesReserve(IndexLinePart& part, int32_t records) {
  // A typical line: 40 title characters, a number, two names and a date.
  part.text.reserve(std::min(static_cast<size_t>(records) * 80, part.runBytes + 64 * 1024));
  part.spans.reserve(std::min(static_cast<size_t>(records) + 1, part.runBytes / 40));
}

void IndexLinesAdd(IndexLinePart& part, const char* line, size_t length) {
  IndexLineSpan span;
  IndexLineKey(span.key, line);
  span.offset = static_cast<uint32_t>(part.text.size());
  span.length = static_cast<uint32_t>(length);
  part.bytes += static_cast<int64_t>(length + kIndexLineEnd.size());
  part.text.append(line, length);
  part.text.append(kIndexLineEnd);
  part.spans.push_back(span);
}

void IndexLinesSpillWhenFull(IndexLinePart& part) {
  if (part.text.size() >= part.runBytes) SpillRun(part);
}

void IndexLinesFinishPart(IndexLinePart& part) {
  if (!part.spans.empty()) SpillRun(part);
  ReleaseGathered(part);
}

void IndexLinesTotal(IndexLines& lines) {
  lines.sound = true;
  lines.bytes = 0;
  for (IndexLinePart& part : lines.parts) {
    if (part.readFailed) IoErrorExit(kErrorRead);
    lines.sound = lines.sound && part.sound;
    lines.bytes += part.bytes;
    if (part.failed && !lines.failed) {
      lines.failed = true;
      lines.reason = part.reason;
    }
  }
}

void IndexLinesSort(IndexLines& lines) {
  if (lines.parts.size() != 1) return;  // the workers' parts are runs already
  IndexLinePart& part = lines.parts.front();
  if (part.runEnds.empty()) {
    SortSpans(part);
    return;
  }
  SpillRun(part);  // the last run
  // The lines are all in the runs now: their buffers go before the merge.
  ReleaseGathered(part);
  IndexLinesTotal(lines);
}

void IndexLinesWrite(IndexLines& lines, IndexWriter& writer) {
  if (lines.parts.size() == 1 && lines.parts.front().runEnds.empty()) {
    IndexLinePart& part = lines.parts.front();
    AppendSorted(part, writer.out, kIndexWriteChunk, [&writer] { IndexWriterFlush(writer); });
    return;
  }
  IndexRunsMerge(lines, writer, static_cast<int>(lines.parts.size()));
}

void IndexLinesRelease(IndexLines& lines) {
  // The scratch files hold the whole index in the page cache until they go.
  std::vector<DosFile> scratch;
  for (IndexLinePart& part : lines.parts) {
    RecordBlockRelease(part.block);
    scratch.push_back(part.runs);
    part.runs = DosFile{};
  }
  WorkersCloseBehind(scratch);
  const bool workers = lines.parts.size() > 1;
  lines = IndexLines{};  // a cleared string or vector keeps its memory
  if (workers) WorkersGiveBackMemory();
}
