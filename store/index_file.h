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
// a long piece written straight, also a chunk at a time. Every megabyte the disk is set to
// work on what is written, so that the sync before the rename waits for the last few only.
// The first write that fails is remembered (`reason`) and every later one skipped; nothing is
// renamed then.
constexpr size_t kIndexWriteChunk = 1 << 20;
struct IndexWriter {
  DosFile file;
  std::string name;
  std::string out;
  int64_t written = 0;
  int64_t startedOut = 0;  // where the last request to write out ended
  bool failed = false;
  std::string reason;  // the system's message
};
// A new file at `name`, never through an entry planted there (a link is removed, not
// followed). False, with `reason`, when it cannot be made.
bool IndexWriterCreate(IndexWriter& writer, const std::string& name);
// The whole size the index will have, claimed on the disk before anything else is written.
bool IndexWriterReserve(IndexWriter& writer, int64_t size);
void IndexWriterSpan(IndexWriter& writer, const char* bytes, size_t size);
void IndexWriterLine(IndexWriter& writer, std::string_view line);  // the line and its CR LF
// count bytes of `from` at `offset`: in the kernel where that is the faster way, else read
// and written a chunk at a time.
void IndexWriterCopy(IndexWriter& writer, DosFile& from, int64_t offset, int64_t count);
void IndexWriterFlush(IndexWriter& writer);                       // `out` written
void IndexWriterDiscard(IndexWriter& writer);                     // closed and removed
// Flushed, cut to what was written, synced, closed and renamed over the index at
// `indexPath`, and the rename made durable. False, with `reason`, when any step fails or the
// name no longer stands for the file written; the old index then stays.
bool IndexWriterInstall(IndexWriter& writer, const std::string& indexPath);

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
