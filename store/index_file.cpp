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
  constexpr int64_t kStep = 1 << 20;
  if (writer.written - writer.startedOut < kStep) return;
  DosStartWriteOut(writer.file, writer.startedOut, writer.written - writer.startedOut);
  writer.startedOut = writer.written;
}

bool Fail(IndexWriter& writer) {
  if (!writer.failed) writer.reason = DosErrorText();
  writer.failed = true;
  return false;
}

// A long span in pieces of a chunk, so that the disk works on the first while the rest is
// still being copied: the sync before the rename then waits for the last few only.
void WriteAt(IndexWriter& writer, const char* bytes, size_t size) {
  while (!writer.failed && size > 0) {
    const size_t piece = std::min(size, kIndexWriteChunk);
    if (!DosWriteAt(writer.file, writer.written, bytes, piece)) {
      Fail(writer);
      return;
    }
    writer.written += static_cast<int64_t>(piece);
    bytes += piece;
    size -= piece;
    WriteOutAhead(writer);
  }
}

}  // namespace

bool IndexWriterCreate(IndexWriter& writer, const std::string& name) {
  writer.name = name;
  if (!DosCreateNew(writer.file, name)) return Fail(writer);
  writer.out.reserve(kIndexWriteChunk + kIndexLineMax + 2);
  return true;
}

bool IndexWriterReserve(IndexWriter& writer, int64_t size) {
  return DosReserve(writer.file, 0, size, false) || Fail(writer);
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

// Where the kernel's copy is one of the page cache (ext4), read and written a chunk at a
// time through `out`: faster (a million records' index: 22 against 28 ms with the sync),
// and memory stays flat. Elsewhere (btrfs: several times faster) copy_file_range.
void IndexWriterCopy(IndexWriter& writer, DosFile& from, int64_t offset, int64_t count) {
  IndexWriterFlush(writer);
  if (writer.failed || count <= 0) return;
  if (!DosCopyIsPageCopy(from)) {
    if (!DosCopyRange(from, offset, writer.file, writer.written, count)) {
      Fail(writer);
      return;
    }
    writer.written += count;
    WriteOutAhead(writer);
    return;
  }
  while (!writer.failed && count > 0) {
    writer.out.resize(static_cast<size_t>(std::min<int64_t>(count, kIndexWriteChunk)));
    const int64_t got = DosReadAt(from, offset, writer.out.data(), writer.out.size());
    if (got < 0) {
      Fail(writer);
      break;
    }
    if (got == 0) {
      writer.reason = "the old index ended early";
      writer.failed = true;
      break;
    }
    WriteAt(writer, writer.out.data(), static_cast<size_t>(got));
    offset += got;
    count -= got;
  }
  writer.out.clear();
}

void IndexWriterDiscard(IndexWriter& writer) {
  if (writer.file.fd < 0) return;
  DosClose(writer.file);
  DosRemove(writer.name);
}

bool IndexWriterInstall(IndexWriter& writer, const std::string& indexPath) {
  IndexWriterFlush(writer);
  // The space claimed beforehand may exceed what was written; on disk before the rename,
  // so a power loss leaves the old index or the whole new one. Only the file the door made
  // is ever renamed over the index. A cut to the size the file has already is not made: on
  // ext4 it waits for the writeback of the last block, which the sync does anyway.
  const bool ready = !writer.failed &&
                     (DosFileSize(writer.file) == writer.written || DosTruncate(writer.file, writer.written) ||
                      Fail(writer)) &&
                     (DosSyncData(writer.file) || Fail(writer)) &&
                     (DosIsFileAt(writer.file, writer.name) || Fail(writer));
  if (!ready) {
    IndexWriterDiscard(writer);
    return false;
  }
  DosClose(writer.file);
  if (!DosRename(writer.name, indexPath)) {
    Fail(writer);
    DosRemove(writer.name);
    return false;
  }
  // The rename is made; a directory that cannot be synced still holds it.
  DosSyncDirectory(indexPath);
  return true;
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
