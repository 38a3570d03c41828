// A save's index from the old index: one streaming pass that drops the record's old line
// and merges its new line in order, instead of reading every record of DATABASE.DTA. It runs
// only while DATABASE.STA proves that the index is the one the last save wrote for the
// record file as it stands, and it checks as it goes that the lines are what that save
// wrote (one line per record, each number once); anything else leaves the save to the full
// rebuild. The result is the same file, byte for byte: the index of sound lines has no two
// lines that compare equal (their numbers differ and no number is the beginning of
// another), so where a line goes is decided by the order alone.
#include <cstring>
#include <vector>

#include "platform/os/os.h"
#include "store/data_file.h"
#include "store/index_format.h"
#include "store/index_lines.h"
#include "store/index_state.h"
#include "store/records.h"

namespace {

constexpr size_t kChunk = 1 << 20;

struct LineWriter {
  DosFile file;
  std::string name;
  std::string out;
  int64_t written = 0;
  int64_t startedOut = 0;
  bool failed = false;
};

void WriterFlush(LineWriter& writer) {
  if (writer.out.empty() || writer.failed) return;
  if (!DosWriteAt(writer.file, writer.written, writer.out.data(), writer.out.size())) {
    DosClose(writer.file);
    DosRemove(writer.name);
    IoErrorExit(kErrorWrite);
  }
  writer.written += static_cast<int64_t>(writer.out.size());
  writer.out.clear();
  IndexWriteOutAhead(writer.file, writer.written, writer.startedOut);
}

// Bytes for DATABASE.TMP: small pieces gathered, a long run of unchanged lines written
// straight from where it was read.
void WriterSpan(LineWriter& writer, const char* bytes, size_t size) {
  if (size < kChunk / 16) {
    writer.out.append(bytes, size);
    if (writer.out.size() >= kChunk) WriterFlush(writer);
    return;
  }
  WriterFlush(writer);
  if (!DosWriteAt(writer.file, writer.written, bytes, size)) {
    DosClose(writer.file);
    DosRemove(writer.name);
    IoErrorExit(kErrorWrite);
  }
  writer.written += static_cast<int64_t>(size);
  IndexWriteOutAhead(writer.file, writer.written, writer.startedOut);
}

void WriterLine(LineWriter& writer, std::string_view line) {
  WriterSpan(writer, line.data(), line.size());
  WriterSpan(writer, kIndexLineEnd.data(), kIndexLineEnd.size());
}

struct LineReader {
  DosFile file;
  std::vector<char> buffer;
  size_t at = 0;
  size_t end = 0;
  int64_t offset = 0;  // of the byte after the buffer's last
  bool failed = false;
  // Lines read and not yet handed on: copied to `copyTo` (when set) from `runStart` on.
  LineWriter* copyTo = nullptr;
  size_t runStart = 0;
};

// Hands on the lines read before `upTo` (an offset in the buffer) unchanged.
void ReaderCopyRun(LineReader& reader, size_t upTo) {
  if (reader.copyTo != nullptr && upTo > reader.runStart) {
    WriterSpan(*reader.copyTo, reader.buffer.data() + reader.runStart, upTo - reader.runStart);
  }
  reader.runStart = upTo;
}

bool ReaderOpen(LineReader& reader, const std::string& path) {
  if (!DosOpen(reader.file, path, DosOpenMode::Read)) return false;
  reader.buffer.resize(kChunk + kIndexLineMax + 2);
  return true;
}

// The next line without its CR LF. False at the end, and (with failed set) at a read error
// or at a line that is not ended by CR LF within the longest line the writer makes.
bool ReaderNext(LineReader& reader, std::string_view& line) {
  for (;;) {
    const char* start = reader.buffer.data() + reader.at;
    const size_t left = reader.end - reader.at;
    const char* lf = static_cast<const char*>(std::memchr(start, '\n', left));
    if (lf != nullptr) {
      const size_t length = static_cast<size_t>(lf - start);
      if (length == 0 || start[length - 1] != '\r') {
        reader.failed = true;
        return false;
      }
      line = std::string_view(start, length - 1);
      reader.at += length + 1;
      return true;
    }
    if (left > kIndexLineMax + 1) {
      reader.failed = true;
      return false;
    }
    ReaderCopyRun(reader, reader.at);
    std::memmove(reader.buffer.data(), start, left);
    reader.runStart = 0;
    reader.at = 0;
    reader.end = left;
    const int64_t got = DosReadAt(reader.file, reader.offset, reader.buffer.data() + left, kChunk);
    if (got <= 0) {
      reader.failed = got < 0 || left != 0;
      return false;
    }
    reader.offset += got;
    reader.end += static_cast<size_t>(got);
  }
}

// The first deleted record, from the lines of deleted records. They all begin with 40 blanks
// and a comma, so they stand together in the sorted index; the pass stops after them.
bool FreeSlotFromIndex(const IndexUpdate& update, int32_t& slot) {
  static constexpr std::string_view kDeletedStart = "                                        ,";
  static_assert(kDeletedStart.size() == kIndexTitleWidth + 1);
  LineReader reader;
  if (!ReaderOpen(reader, update.indexPath)) return false;
  slot = update.records;
  std::string_view line;
  bool inBlock = false;
  while (ReaderNext(reader, line)) {
    const bool deletedStart = line.substr(0, kDeletedStart.size()) == kDeletedStart;
    if (!deletedStart && (inBlock || IndexLineLess(kDeletedStart, line))) break;
    if (!deletedStart) continue;
    inBlock = true;
    int32_t number = 0;
    if (!IndexLineNumber(line, number) || number >= update.records) {
      reader.failed = true;
      break;
    }
    if (IndexLineIsDeleted(line) && number < slot) slot = number;
  }
  DosClose(reader.file);
  return !reader.failed;
}

}  // namespace

bool IndexUpdatePrepare(IndexUpdate& update, DosFile& data, uint8_t* saved, int32_t wanted) {
  IndexState proof, now;
  if (!IndexStateRead(proof) || !IndexStateNow(data, now)) return false;
  if (!(proof.data == now.data) || !(proof.index == now.index)) return false;
  update.indexPath = IndexRealPath();
  update.records = DataRecordCount(data);
  if (wanted > update.records) return false;  // the gap would need records of its own
  if (wanted >= 0) {
    update.slot = wanted;
  } else if (!FreeSlotFromIndex(update, update.slot)) {
    return false;
  }
  SetEncodedRecordNumber(saved, update.slot);
  update.lineLength = EncodeIndexLine(update.line, saved);
  const std::string_view line(update.line, update.lineLength);
  // A line the next pass could not read back as written keeps the index to full rebuilds.
  return IndexLineIsDeleted(line) != EncodedIsLive(saved) && !IndexLineHasLineEnd(line);
}

bool IndexUpdateCommit(IndexUpdate& update, const DosFile& data) {
  const std::string_view added(update.line, update.lineLength);
  const int32_t records = update.slot == update.records ? update.records + 1 : update.records;
  LineReader reader;
  if (!ReaderOpen(reader, update.indexPath)) return false;
  LineWriter writer;
  writer.name = IndexTempPath(update.indexPath);
  if (!DosOpen(writer.file, writer.name, DosOpenMode::Create)) IoErrorExit(kErrorAccessDenied);
  writer.out.reserve(kChunk + kIndexLineMax + 2);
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
  while (sound && ReaderNext(reader, line)) {
    const size_t lineStart = reader.at - line.size() - kIndexLineEnd.size();
    int32_t number = 0;
    if (!IndexLineNumber(line, number)) {
      sound = false;
      break;
    }
    if (number == update.slot) {  // the record's old line
      ReaderCopyRun(reader, lineStart);
      reader.runStart = reader.at;
      continue;
    }
    if (!placed && IndexLineLess(added, line)) {
      ReaderCopyRun(reader, lineStart);
      WriterLine(writer, added);
      placed = true;
      ++lines;
    }
    sound = see(number);
    ++lines;
  }
  if (sound) ReaderCopyRun(reader, reader.at);
  if (!placed) {
    WriterLine(writer, added);
    ++lines;
  }
  sound = sound && !reader.failed && see(update.slot) && lines == records;
  DosClose(reader.file);
  if (!sound) {
    DosClose(writer.file);
    DosRemove(writer.name);
    return false;
  }
  WriterFlush(writer);
  IndexInstall(writer.file, writer.name, update.indexPath);
  indexLastPath = IndexPath::FromIndex;
  IndexState state;
  if (IndexStateNow(data, state)) IndexStateWrite(state);
  return true;
}
