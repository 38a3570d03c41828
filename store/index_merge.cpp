// The sorted runs of a rebuild merged into the new index. The order is cut into as many
// ranges as there are workers, at lines taken from the runs' samples; each run is split at
// the first line of each range, so every range's size, and so its place in the new index, is
// known before a line is merged, and the workers write their ranges side by side at once.
// Lines that compare equal all fall into one range, where the runs' order settles them.
#include <algorithm>

#include "platform/os/os.h"
#include "store/index.h"
#include "store/index_format.h"
#include "store/index_sort.h"

namespace {

// What the run readers of one merge may hold, all workers together.
constexpr size_t kReadBudget = 4 << 20;
constexpr size_t kLeastRead = 16 * 1024;

struct Run {
  DosFile* file;
  int64_t start, end;
  const std::vector<IndexRunSample>* samples;
};

// One run's share of a range, read line by line.
struct RunReader {
  IndexReader reader;
  std::string_view line;  // the current line, without its CR LF (which follows it in the buffer)
  uint64_t key[kIndexKeyWords] = {};
  size_t order = 0;  // the run's place in file order
};

struct Merge {
  std::vector<Run> runs;
  std::vector<std::string_view> splits;  // the first line of every range but the first
  std::vector<std::vector<int64_t>> cuts;  // [range][run]: where the range starts in the run
  size_t readChunk = 0;
  std::vector<IndexWriter> parts;
  std::vector<uint8_t> broken;  // [range]: a run that did not read back whole (one byte each: workers)
};

// False at the run's end, and at a line that did not read back as written.
bool RunNext(RunReader& run, bool& broken) {
  if (!IndexReaderNext(run.reader, run.line)) {
    // Every line was written here whole, with its CR LF.
    if (run.reader.failed || run.reader.offset != run.reader.limit) broken = true;
    return false;
  }
  IndexLineKey(run.key, run.line.data());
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

// Where in `run` the first line that does not sort before `split` starts. The samples
// bound the search to the stretch between two of them.
int64_t Cut(const Run& run, std::string_view split, bool& broken) {
  const std::vector<IndexRunSample>& samples = *run.samples;
  const auto after = std::partition_point(samples.begin(), samples.end(), [split](const IndexRunSample& sample) {
    return IndexLineLess(sample.line, split);
  });
  const int64_t from = after == samples.begin() ? run.start : std::prev(after)->offset;
  const int64_t to = after == samples.end() ? run.end : after->offset;
  IndexReader reader;
  IndexReaderStart(reader, *run.file, from, to, kLeastRead);
  std::string_view line;
  while (IndexReaderNext(reader, line)) {
    if (!IndexLineLess(line, split)) {
      return reader.offset - static_cast<int64_t>(reader.end) + (line.data() - reader.buffer.data());
    }
  }
  if (reader.failed || reader.offset != to) broken = true;
  return to;
}

void MergeRange(Merge& merge, size_t range) {
  const size_t count = merge.runs.size();
  std::vector<RunReader> readers(count);
  std::vector<RunReader*> heap;
  bool broken = false;
  for (size_t r = 0; r < count; ++r) {
    const int64_t from = merge.cuts[range][r];
    const int64_t to = range + 1 < merge.cuts.size() ? merge.cuts[range + 1][r] : merge.runs[r].end;
    if (from == to) continue;
    IndexReaderStart(readers[r].reader, *merge.runs[r].file, from, to, merge.readChunk);
    readers[r].order = r;
    if (RunNext(readers[r], broken)) heap.push_back(&readers[r]);
  }
  for (size_t at = heap.size() / 2; at-- > 0;) SiftDown(heap, at);
  IndexWriter& writer = merge.parts[range];
  while (!heap.empty() && !broken) {
    RunReader& best = *heap.front();
    IndexWriterSpan(writer, best.line.data(), best.line.size() + kIndexLineEnd.size());
    if (!RunNext(best, broken)) {
      heap.front() = heap.back();
      heap.pop_back();
      if (heap.empty()) break;
    }
    SiftDown(heap, 0);
  }
  IndexWriterFlush(writer);
  // The disk set to work on the range now, not when the sync before the rename asks for it.
  if (writer.written > writer.startedOut) DosStartWriteOut(writer.file, writer.startedOut, writer.written - writer.startedOut);
  merge.broken[range] = broken ? 1 : 0;
}

void MergeWorker(void* context, int worker) { MergeRange(*static_cast<Merge*>(context), static_cast<size_t>(worker)); }

// The lines the ranges begin with: evenly spaced among all the runs' samples.
std::vector<std::string_view> Splits(const std::vector<Run>& runs, size_t ranges) {
  std::vector<std::string_view> all;
  for (const Run& run : runs) {
    for (const IndexRunSample& sample : *run.samples) all.push_back(sample.line);
  }
  std::sort(all.begin(), all.end(), IndexLineLess);
  std::vector<std::string_view> splits;
  if (all.size() < ranges) return splits;
  for (size_t k = 1; k < ranges; ++k) splits.push_back(all[k * all.size() / ranges]);
  return splits;
}

}  // namespace

void IndexRunsMerge(IndexLines& lines, IndexWriter& writer, int workers) {
  IndexWriterFlush(writer);
  Merge merge;
  for (IndexLinePart& part : lines.parts) {
    int64_t start = 0;
    for (size_t r = 0; r < part.runEnds.size(); ++r) {
      merge.runs.push_back(Run{&part.runs, start, part.runEnds[r], &part.samples[r]});
      start = part.runEnds[r];
    }
  }
  merge.splits = Splits(merge.runs, static_cast<size_t>(workers < 1 ? 1 : workers));
  const size_t ranges = merge.splits.size() + 1;
  bool broken = false;
  merge.cuts.assign(ranges, std::vector<int64_t>(merge.runs.size()));
  for (size_t r = 0; r < merge.runs.size(); ++r) {
    merge.cuts[0][r] = merge.runs[r].start;
    for (size_t k = 1; k < ranges; ++k) merge.cuts[k][r] = Cut(merge.runs[r], merge.splits[k - 1], broken);
  }
  if (broken) IoErrorExit(kErrorRead);
  int64_t base = writer.written;
  for (size_t k = 0; k < ranges; ++k) {
    IndexWriter part;
    part.file = writer.file;  // shared, never closed through the part
    part.name = writer.name;
    part.written = part.startedOut = base;
    part.out.reserve(kIndexWriteChunk + kIndexLineMax + 2);
    merge.parts.push_back(std::move(part));
    for (size_t r = 0; r < merge.runs.size(); ++r) {
      const int64_t end = k + 1 < ranges ? merge.cuts[k + 1][r] : merge.runs[r].end;
      base += end - merge.cuts[k][r];
    }
  }
  merge.readChunk = std::max(kLeastRead, kReadBudget / std::max<size_t>(1, ranges * merge.runs.size()));
  merge.broken.assign(ranges, 0);
  WorkersRun(static_cast<int>(ranges), MergeWorker, &merge);
  for (size_t k = 0; k < ranges; ++k) {
    if (merge.broken[k]) IoErrorExit(kErrorRead);
    const IndexWriter& part = merge.parts[k];
    if (part.failed && !writer.failed) {
      writer.failed = true;
      writer.reason = part.reason;
    }
  }
  writer.written = base;
  writer.startedOut = base;
}
