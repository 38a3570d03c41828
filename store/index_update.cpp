// A save's index from the old index: one streaming pass that drops the record's old line
// and merges its new line in order, instead of reading every record of DATABASE.DTA. It runs
// only while DATABASE.STA proves that the index is the one the last save wrote for the
// record file as it stands, and it checks as it goes that the lines are what that save
// wrote (one line per record, each number once); anything else leaves the save to the full
// rebuild. The result is the same file, byte for byte: the index of sound lines has no two
// lines that compare equal (their numbers differ and no number is the beginning of
// another), so where a line goes is decided by the order alone.
#include <vector>

#include "platform/os/os.h"
#include "store/data_file.h"
#include "store/index.h"
#include "store/index_file.h"
#include "store/index_format.h"
#include "store/index_state.h"

namespace {

constexpr size_t kChunk = 1 << 20;

// The old index, to be read from its beginning.
bool OpenIndex(const IndexUpdate& update, DosFile& index, IndexReader& reader) {
  if (!DosOpen(index, update.indexPath, DosOpenMode::Read)) return false;
  IndexReaderStart(reader, index, 0, kIndexReadToEnd, kChunk);
  return true;
}

// The first deleted record (-1 for none), from the lines of deleted records. They all begin
// with 40 blanks and a comma, so they stand together in the sorted index; the pass stops
// after them.
bool FirstDeletedFromIndex(const IndexUpdate& update, int32_t& firstDeleted) {
  static constexpr std::string_view kDeletedStart = "                                        ,";
  static_assert(kDeletedStart.size() == kIndexTitleWidth + 1);
  DosFile index;
  IndexReader reader;
  if (!OpenIndex(update, index, reader)) return false;
  firstDeleted = -1;
  std::string_view line;
  bool inBlock = false;
  while (IndexReaderNext(reader, line)) {
    const bool deletedStart = line.substr(0, kDeletedStart.size()) == kDeletedStart;
    if (!deletedStart && (inBlock || IndexLineLess(kDeletedStart, line))) break;
    if (!deletedStart) continue;
    inBlock = true;
    int32_t number = 0;
    if (!IndexLineNumber(line, number) || number >= update.records) {
      reader.failed = true;
      break;
    }
    if (IndexLineIsDeleted(line) && (firstDeleted < 0 || number < firstDeleted)) firstDeleted = number;
  }
  DosClose(index);
  return !reader.failed;
}

}  // namespace

bool IndexUpdatePrepare(IndexUpdate& update, DosFile& data, uint8_t* saved, int32_t wanted) {
  IndexState proof, now;
  if (!IndexStateRead(proof) || !IndexStateNow(data, now)) return false;
  if (!(proof.data == now.data) || !(proof.index == now.index)) return false;
  update.indexPath = IndexRealPath();
  update.records = DataRecordCount(data);
  int32_t firstDeleted = -1;
  if (wanted < 0 && !FirstDeletedFromIndex(update, firstDeleted)) return false;
  update.slot = SaveSlot(wanted, firstDeleted, update.records);
  SetEncodedRecordNumber(saved, update.slot);
  update.lineLength = EncodeIndexLine(update.line, saved);
  const std::string_view line(update.line, update.lineLength);
  // A line the next pass could not read back as written keeps the index to full rebuilds.
  return IndexLineIsDeleted(line) != EncodedIsLive(saved) && !IndexLineHasLineEnd(line);
}

bool IndexUpdateCommit(IndexUpdate& update, const DosFile& data) {
  const std::string_view added(update.line, update.lineLength);
  const int32_t records = update.slot == update.records ? update.records + 1 : update.records;
  DosFile index;
  IndexReader reader;
  if (!OpenIndex(update, index, reader)) return false;
  IndexWriter writer;
  IndexWriterCreate(writer, IndexTempPath(update.indexPath));
  std::vector<uint64_t> seen((static_cast<size_t>(records) + 63) / 64);
  auto see = [&seen, records](int32_t number) {
    if (number < 0 || number >= records) return false;
    uint64_t& word = seen[static_cast<size_t>(number) / 64];
    const uint64_t bit = uint64_t{1} << (number % 64);
    if ((word & bit) != 0) return false;
    word |= bit;
    return true;
  };
  bool placed = false;
  bool sound = true;
  int32_t lines = 0;
  std::string_view line;
  reader.copyTo = &writer;
  while (sound && IndexReaderNext(reader, line)) {
    const size_t lineStart = reader.at - line.size() - kIndexLineEnd.size();
    int32_t number = 0;
    if (!IndexLineNumber(line, number)) {
      sound = false;
      break;
    }
    if (number == update.slot) {  // the record's old line
      IndexReaderCopyRun(reader, lineStart);
      reader.runStart = reader.at;
      continue;
    }
    if (!placed && IndexLineLess(added, line)) {
      IndexReaderCopyRun(reader, lineStart);
      IndexWriterLine(writer, added);
      placed = true;
      ++lines;
    }
    sound = see(number);
    ++lines;
  }
  if (sound) IndexReaderCopyRun(reader, reader.at);
  if (!placed) {
    IndexWriterLine(writer, added);
    ++lines;
  }
  sound = sound && !reader.failed && see(update.slot) && lines == records;
  DosClose(index);
  if (!sound) {
    IndexWriterDiscard(writer);
    return false;
  }
  IndexWriterInstall(writer, update.indexPath);
  IndexState state;
  if (IndexStateNow(data, state)) IndexStateWrite(state);
  return true;
}
