#include "store/index_file.h"

#include <algorithm>
#include <cstring>

#include "platform/os/os.h"
#include "store/index_format.h"
#include "store/records.h"

std::string IndexRealPath() { return DosFollowLinks(DosResolveName(kIndexFileName)); }

std::string IndexTempPath(const std::string& indexPath) {
  const size_t slash = indexPath.rfind('/');
  const std::string directory = slash == std::string::npos ? "" : indexPath.substr(0, slash + 1);
  return DosResolveName(directory + kSortTempFileName);
}

namespace {

void WriteOutAhead(IndexWriter& writer) {
  constexpr int64_t kStep = 4 << 20;
  if (writer.written - writer.startedOut < kStep) return;
  DosStartWriteOut(writer.file, writer.startedOut, writer.written - writer.startedOut);
  writer.startedOut = writer.written;
}

void WriteAt(IndexWriter& writer, const char* bytes, size_t size) {
  if (!DosWriteAt(writer.file, writer.written, bytes, size)) {
    IndexWriterDiscard(writer);
    IoErrorExit(kErrorWrite);
  }
  writer.written += static_cast<int64_t>(size);
  WriteOutAhead(writer);
}

}  // namespace

void IndexWriterCreate(IndexWriter& writer, const std::string& name) {
  writer.name = name;
  if (!DosOpen(writer.file, name, DosOpenMode::Create)) IoErrorExit(kErrorAccessDenied);
  writer.out.reserve(kIndexWriteChunk + kIndexLineMax + 2);
}

void IndexWriterFlush(IndexWriter& writer) {
  if (writer.out.empty()) return;
  WriteAt(writer, writer.out.data(), writer.out.size());
  writer.out.clear();
}

void IndexWriterSpan(IndexWriter& writer, const char* bytes, size_t size) {
  if (size < kIndexWriteChunk / 16) {
    writer.out.append(bytes, size);
    if (writer.out.size() >= kIndexWriteChunk) IndexWriterFlush(writer);
    return;
  }
  IndexWriterFlush(writer);
  WriteAt(writer, bytes, size);
}

void IndexWriterLine(IndexWriter& writer, std::string_view line) {
  IndexWriterSpan(writer, line.data(), line.size());
  IndexWriterSpan(writer, kIndexLineEnd.data(), kIndexLineEnd.size());
}

void IndexWriterDiscard(IndexWriter& writer) {
  DosClose(writer.file);
  DosRemove(writer.name);
}

void IndexWriterInstall(IndexWriter& writer, const std::string& indexPath) {
  IndexWriterFlush(writer);
  // On disk before the rename, so a power loss leaves the old index or the whole new one.
  if (!DosSync(writer.file)) {
    IndexWriterDiscard(writer);
    IoErrorExit(kErrorWrite);
  }
  DosClose(writer.file);
  if (!DosRename(writer.name, indexPath)) IoErrorExit(kErrorWrite);
  // The rename is made; a directory that cannot be synced still holds it.
  DosSyncDirectory(indexPath);
}

void IndexReaderStart(IndexReader& reader, DosFile& file, int64_t from, int64_t to, size_t chunk) {
  reader.file = &file;
  reader.buffer.resize(chunk + kIndexLineMax + 2);
  reader.offset = from;
  reader.limit = to;
}

void IndexReaderCopyRun(IndexReader& reader, size_t upTo) {
  if (reader.copyTo != nullptr && upTo > reader.runStart) {
    IndexWriterSpan(*reader.copyTo, reader.buffer.data() + reader.runStart, upTo - reader.runStart);
  }
  reader.runStart = upTo;
}

bool IndexReaderNext(IndexReader& reader, std::string_view& line) {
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
    IndexReaderCopyRun(reader, reader.at);
    std::memmove(reader.buffer.data(), start, left);
    reader.runStart = 0;
    reader.at = 0;
    reader.end = left;
    const size_t want =
        static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(reader.buffer.size() - left), reader.limit - reader.offset));
    const int64_t got = want == 0 ? 0 : DosReadAt(*reader.file, reader.offset, reader.buffer.data() + left, want);
    if (got <= 0) {
      reader.failed = got < 0 || left != 0;
      return false;
    }
    reader.offset += got;
    reader.end += static_cast<size_t>(got);
  }
}
