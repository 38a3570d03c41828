// A save's index from the old index, instead of reading every record of DATABASE.DTA. It
// runs only while DATABASE.STA proves that the index is the one a save wrote for the record
// file as it stands: its lines are then exactly a full rebuild's, sorted, each number once,
// no CR or LF inside a line. So the record's old line is found where its old record's line
// sorts, and the new line goes where it sorts: two binary searches, then the old index copied
// around them. The result is the file a full rebuild writes, byte for byte: no two lines of
// such an index compare equal (their numbers differ and no number is the beginning of
// another), so where a line goes is decided by the order alone.
#include <cstring>

#include "platform/os/os.h"
#include "store/data_file.h"
#include "store/index.h"
#include "store/index_file.h"
#include "store/index_format.h"
#include "store/index_state.h"

namespace {

constexpr std::string_view kDeletedStart = "                                        ,";
static_assert(kDeletedStart.size() == kIndexTitleWidth + 1);

// The line starting at `at`, without its CR LF; its end (past the CR LF) in `next`. False
// when no CR LF ends it.
bool LineAt(std::string_view index, int64_t at, std::string_view& line, int64_t& next) {
  const size_t from = static_cast<size_t>(at);
  const size_t lf = index.find('\n', from);
  if (lf == std::string_view::npos || lf == from || index[lf - 1] != '\r') return false;
  line = index.substr(from, lf - 1 - from);
  next = static_cast<int64_t>(lf + 1);
  return true;
}

std::string_view View(const IndexUpdate& update) {
  return std::string_view(reinterpret_cast<const char*>(update.view), static_cast<size_t>(update.size));
}

// The first deleted record (-1 for none), from the lines of deleted records. They all begin
// with 40 blanks and a comma, so they stand together in the sorted index.
bool FirstDeletedFromIndex(const IndexUpdate& update, int32_t& firstDeleted) {
  const std::string_view index = View(update);
  firstDeleted = -1;
  std::string_view line;
  for (int64_t at = IndexLowerBound(index, kDeletedStart), next = 0; at < update.size; at = next) {
    if (!LineAt(index, at, line, next)) return false;
    if (line.substr(0, kDeletedStart.size()) != kDeletedStart) break;
    int32_t number = 0;
    if (!IndexLineNumber(line, number) || number >= update.records) return false;
    if (IndexLineIsDeleted(line) && (firstDeleted < 0 || number < firstDeleted)) firstDeleted = number;
  }
  return true;
}

// Where the record's old line stands: where the line of the record the file holds at the
// slot sorts, and it must be there.
bool FindOldLine(IndexUpdate& update, DosFile& data) {
  if (update.slot >= update.records) return true;  // an addition at the end has none
  uint8_t old[kRecordSize];
  if (DataReadRecords(data, update.slot, 1, old) != 1) return false;
  char text[kIndexLineMax];
  const std::string_view oldLine(text, EncodeIndexLine(text, old));
  const std::string_view index = View(update);
  const int64_t at = IndexLowerBound(index, oldLine);
  std::string_view found;
  int64_t next = 0;
  if (at >= update.size || !LineAt(index, at, found, next) || found != oldLine) return false;
  update.oldStart = at;
  update.oldEnd = next;
  return true;
}

}  // namespace

int64_t IndexLowerBound(std::string_view index, std::string_view line) {
  int64_t low = 0, high = static_cast<int64_t>(index.size());  // both at line starts
  std::string_view probe;
  int64_t next = 0;
  while (low < high) {
    // The first line that starts at or after the middle.
    const int64_t middle = low + (high - low) / 2;
    int64_t start = middle;
    if (middle > low && index[static_cast<size_t>(middle - 1)] != '\n') {
      const size_t lf = index.find('\n', static_cast<size_t>(middle));
      start = lf == std::string_view::npos ? high : static_cast<int64_t>(lf + 1);
    }
    // No line starts in the upper half: the lines left all start before the middle.
    if (start >= high) start = low;
    if (!LineAt(index, start, probe, next)) return high;
    if (IndexLineLess(probe, line)) {
      low = next;
    } else {
      high = start;
    }
  }
  return low;
}

bool IndexUpdatePrepare(IndexUpdate& update, DosFile& data, uint8_t* saved, int32_t wanted) {
  IndexState proof, now;
  if (!IndexStateRead(proof) || !IndexStateNow(data, now)) return false;
  if (!(proof.data == now.data) || !(proof.index == now.index)) return false;
  update.indexPath = IndexRealPath();
  update.records = DataRecordCount(data);
  if (!DosOpen(update.index, update.indexPath, DosOpenMode::Read)) return false;
  update.size = DosFileSize(update.index);
  if (update.size < 0 || update.size != proof.index.size) return false;
  if (update.size > 0) {
    update.view = DosMapRead(update.index, 0, static_cast<size_t>(update.size));
    if (update.view == nullptr) return false;
  }
  int32_t firstDeleted = -1;
  if (wanted < 0 && !FirstDeletedFromIndex(update, firstDeleted)) return false;
  update.slot = SaveSlot(wanted, firstDeleted, update.records);
  SetEncodedRecordNumber(saved, update.slot);
  update.lineLength = EncodeIndexLine(update.line, saved);
  const std::string_view line(update.line, update.lineLength);
  // A line the next save could not read back as written keeps the index to full rebuilds.
  if (IndexLineIsDeleted(line) == EncodedIsLive(saved) || IndexLineHasLineEnd(line)) return false;
  if (!FindOldLine(update, data)) return false;
  update.newAt = IndexLowerBound(View(update), line);
  return true;
}

int64_t IndexUpdateSize(const IndexUpdate& update) {
  const int64_t dropped = update.oldStart < 0 ? 0 : update.oldEnd - update.oldStart;
  return update.size - dropped + static_cast<int64_t>(update.lineLength + kIndexLineEnd.size());
}

void IndexUpdateWrite(IndexUpdate& update, IndexWriter& writer) {
  const std::string_view line(update.line, update.lineLength);
  DosFile& old = update.index;
  if (update.oldStart < 0) {
    IndexWriterCopy(writer, old, 0, update.newAt);
    IndexWriterLine(writer, line);
    IndexWriterCopy(writer, old, update.newAt, update.size - update.newAt);
  } else if (update.newAt <= update.oldStart) {
    IndexWriterCopy(writer, old, 0, update.newAt);
    IndexWriterLine(writer, line);
    IndexWriterCopy(writer, old, update.newAt, update.oldStart - update.newAt);
    IndexWriterCopy(writer, old, update.oldEnd, update.size - update.oldEnd);
  } else {  // after the old line: the new one sorts past it
    IndexWriterCopy(writer, old, 0, update.oldStart);
    IndexWriterCopy(writer, old, update.oldEnd, update.newAt - update.oldEnd);
    IndexWriterLine(writer, line);
    IndexWriterCopy(writer, old, update.newAt, update.size - update.newAt);
  }
  IndexWriterFlush(writer);
}

void IndexUpdateRelease(IndexUpdate& update) {
  DosUnmapRead(update.view, static_cast<size_t>(update.size));
  update.view = nullptr;
  DosClose(update.index);
}
