// DATABASE.IDX as a file: where it really is, its lines read back, and a new index written to
// DATABASE.TMP beside it and renamed over it, so that a reader (or a node killed halfway) only
// ever finds a complete index. Shared by the store's own files only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/os/os.h"

// Where DATABASE.IDX really is (its links followed), and its DATABASE.TMP beside it.
std::string IndexRealPath();
std::string IndexTempPath(const std::string& indexPath);

// A new index being written: small pieces gathered into `out` and written a chunk at a time,
// a long piece written straight. Every few megabytes the disk is set to work on what is
// written, so that the sync before the rename waits for the last few only. A write that
// fails removes the file and is the I/O-error exit.
constexpr size_t kIndexWriteChunk = 1 << 20;
struct IndexWriter {
  DosFile file;
  std::string name;
  std::string out;
  int64_t written = 0;
  int64_t startedOut = 0;  // where the last request to write out ended
};
// Creates the file (truncated); failing that, the I/O-error exit.
void IndexWriterCreate(IndexWriter& writer, const std::string& name);
void IndexWriterSpan(IndexWriter& writer, const char* bytes, size_t size);
void IndexWriterLine(IndexWriter& writer, std::string_view line);  // the line and its CR LF
void IndexWriterFlush(IndexWriter& writer);                       // `out` written
void IndexWriterDiscard(IndexWriter& writer);                     // closed and removed
// Flushed and synced, closed and renamed over the index at `indexPath`.
void IndexWriterInstall(IndexWriter& writer, const std::string& indexPath);

// Lines ended by CR LF read from an open file, a chunk at a time, from one offset up to
// another (or to the end of the file).
constexpr int64_t kIndexReadToEnd = INT64_MAX;
struct IndexReader {
  DosFile* file = nullptr;
  std::vector<char> buffer;
  size_t at = 0;
  size_t end = 0;
  int64_t offset = 0;  // of the byte after the buffer's last
  int64_t limit = kIndexReadToEnd;
  bool failed = false;
  // Lines read and not yet handed on: copied to `copyTo` (when set) from `runStart` on.
  IndexWriter* copyTo = nullptr;
  size_t runStart = 0;
};
void IndexReaderStart(IndexReader& reader, DosFile& file, int64_t from, int64_t to, size_t chunk);
// The next line without its CR LF. False at the end, and (with failed set) at a read error
// or at a line that is not ended by CR LF within the longest line the writer makes.
bool IndexReaderNext(IndexReader& reader, std::string_view& line);
// Hands on the lines read before `upTo` (an offset in the buffer) unchanged.
void IndexReaderCopyRun(IndexReader& reader, size_t upTo);
