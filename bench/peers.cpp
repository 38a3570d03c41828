/*
 * Times single-row SQLite writes and two kinds of plain file write, so that other saves can be set
 * beside them. Load builds the same table for both SQLite users: MeasureSqlite runs a whole series
 * and deletes its database, while SqliteInserts holds one open between calls and has to be opened
 * before an insert is timed and closed afterwards. Statements go through Timed, and the series are
 * reduced to a median with its extremes by SpreadOf. The scratch files are made in the caller's
 * directory and removed at the end.
 */
#include "bench/peers.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "store/records.h"
#include "store/scan.h"

namespace {

// The monotonic clock does not jump when the wall clock is set, so only differences between two
// calls mean anything.
double NowMs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) * 1e-6;
}

// Runs several statements separated by semicolons and stops at the first that fails. The message
// is allocated by SQLite, so it is copied into `error` before sqlite3_free, which also accepts
// null.
bool Exec(sqlite3* db, const char* sql, std::string& error) {
  char* message = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &message) == SQLITE_OK) return true;
  error = message != nullptr ? message : sqlite3_errmsg(db);
  sqlite3_free(message);
  return false;
}

// Takes exactly kFormCells bytes without looking for a terminator, so trailing blanks stay in the
// column.
std::string FormText(const DbRecord& record) {
  return std::string(reinterpret_cast<const char*>(record.form.cells), kFormCells);
}

// Every record of DATABASE.DTA as a row, in one transaction; the index made afterwards.
bool Load(sqlite3* db, std::string& error) {
  // The journal and synchronous modes have to be set before BEGIN, because SQLite does not change
  // them inside a transaction. Syncing is off only for the bulk load.
  if (!Exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=OFF;"
                "CREATE TABLE records(title TEXT, submitter TEXT, date TEXT, form TEXT); BEGIN;",
            error)) {
    return false;
  }
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO records VALUES(?1, ?2, ?3, ?4)", -1, &insert, nullptr);
  RecordScan scan;
  if (!ScanOpen(scan)) {
    error = "no DATABASE.DTA";
    return false;
  }
  DbRecord record{};
  int32_t position = 0;
  while (const uint8_t* bytes = ScanNext(scan, position)) {
    DecodeRecord(bytes, record);
    const std::string form = FormText(record);
    // SQLITE_TRANSIENT makes SQLite copy each text: `record` is overwritten by the next pass and
    // `form` ends with this one.
    sqlite3_bind_text(insert, 1, record.title.data(), static_cast<int>(record.title.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 2, record.submitter.data(), static_cast<int>(record.submitter.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 3, record.date.data(), static_cast<int>(record.date.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 4, form.data(), static_cast<int>(form.size()), SQLITE_TRANSIENT);
    sqlite3_step(insert);
    // A stepped statement must be reset before it accepts new bindings.
    sqlite3_reset(insert);
  }
  ScanClose(scan);
  sqlite3_finalize(insert);
  // The checkpoint empties the write-ahead log, so the timed statements do not start behind the
  // load's pages, and synchronous=FULL makes each later commit wait for the disk.
  return Exec(db, "COMMIT; CREATE INDEX records_title ON records(title COLLATE NOCASE);"
                  "PRAGMA wal_checkpoint(TRUNCATE); PRAGMA synchronous=FULL;",
              error);
}

// One statement, its own transaction, timed from its step to its commit.
double Timed(sqlite3_stmt* statement) {
  const double start = NowMs();
  // Outside an explicit transaction the step itself commits. The reset comes after the clock is
  // read and keeps the bindings, so a statement can be run again without binding anew.
  sqlite3_step(statement);
  const double ms = NowMs() - start;
  sqlite3_reset(statement);
  return ms;
}

}  // namespace

// Takes its own copy because it sorts. An even count gives the upper of the two middle values: of
// 4 values, index 2, the third smallest. No values leave all three fields at -1.
Spread SpreadOf(std::vector<double> values) {
  Spread spread;
  if (values.empty()) return spread;
  std::sort(values.begin(), values.end());
  spread.median = values[values.size() / 2];
  spread.low = values.front();
  spread.high = values.back();
  return spread;
}

std::string SpreadText(const Spread& spread) {
  char text[64];
  // The median is padded to 8 characters so that lines align: 12.3, 11.9 and 14 give "   12.30 ms
  // (11.90 - 14.00)".
  std::snprintf(text, sizeof text, "%8.2f ms (%.2f - %.2f)", spread.median, spread.low, spread.high);
  return text;
}

SqlitePeer MeasureSqlite(const std::string& dir, int rounds) {
  SqlitePeer peer;
  const std::string path = dir + "/records.sqlite";
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK || !Load(db, peer.error)) {
    // Load fills the error itself; after a failed open it is still empty and has to be read from
    // the handle before that is closed.
    if (peer.error.empty()) peer.error = sqlite3_errmsg(db);
    sqlite3_close(db);
    return peer;
  }
  sqlite3_stmt *insert = nullptr, *update = nullptr, *remove = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO records VALUES('Benchmark record', 'BENCH MARK', '01/01/2000', ?1)", -1, &insert,
                     nullptr);
  sqlite3_prepare_v2(db, "UPDATE records SET title = ?2 WHERE rowid = ?1", -1, &update, nullptr);
  sqlite3_prepare_v2(db, "DELETE FROM records WHERE rowid = ?1", -1, &remove, nullptr);
  const std::string form(kFormCells, ' ');
  // SQLITE_STATIC keeps only the pointer, so `form` must stay unchanged until the statement is
  // finalized.
  sqlite3_bind_text(insert, 1, form.data(), static_cast<int>(form.size()), SQLITE_STATIC);
  std::vector<double> inserts, updates, removes;
  for (int i = 0; i < rounds; ++i) {
    inserts.push_back(Timed(insert));
    sqlite3_bind_int(update, 1, 6);
    // The title alternates between rounds, so each update after the first also has to change the
    // row's entry in the title index.
    sqlite3_bind_text(update, 2, i % 2 == 0 ? "Changed" : "Changed again", -1, SQLITE_STATIC);
    updates.push_back(Timed(update));
    // A deleted row cannot be deleted twice, so each round takes the next one: rowids 11, 12, 13
    // for rounds 0, 1, 2.
    sqlite3_bind_int(remove, 1, 11 + i);
    removes.push_back(Timed(remove));
  }
  // sqlite3_close refuses a connection that still has statements, so they are finalized first.
  sqlite3_finalize(insert);
  sqlite3_finalize(update);
  sqlite3_finalize(remove);
  peer.ok = true;
  sqlite3_close(db);
  for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(path + suffix);
  peer.insert = SpreadOf(inserts);
  peer.update = SpreadOf(updates);
  peer.remove = SpreadOf(removes);
  return peer;
}

bool SqliteInsertsOpen(SqliteInserts& inserts, const std::string& dir) {
  inserts.path = dir + "/inserts.sqlite";
  if (sqlite3_open(inserts.path.c_str(), &inserts.db) != SQLITE_OK || !Load(inserts.db, inserts.error)) {
    if (inserts.error.empty()) inserts.error = sqlite3_errmsg(inserts.db);
    // The close also serves a half-opened state: finalizing a null statement does nothing.
    SqliteInsertsClose(inserts);
    return false;
  }
  sqlite3_prepare_v2(inserts.db, "INSERT INTO records VALUES('Benchmark record', 'BENCH MARK', '01/01/2000', ?1)", -1,
                     &inserts.insert, nullptr);
  // The text lives in the struct because the binding only points at it; it must not change before
  // SqliteInsertsClose.
  inserts.form.assign(kFormCells, ' ');
  sqlite3_bind_text(inserts.insert, 1, inserts.form.data(), static_cast<int>(inserts.form.size()), SQLITE_STATIC);
  return true;
}

double SqliteInsertTimed(SqliteInserts& inserts) { return Timed(inserts.insert); }

void SqliteInsertsClose(SqliteInserts& inserts) {
  sqlite3_finalize(inserts.insert);
  sqlite3_close(inserts.db);
  // Cleared pointers make a second close harmless.
  inserts.insert = nullptr;
  inserts.db = nullptr;
  for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(inserts.path + suffix);
}

Spread MeasureDurableAppend(const std::string& dir, int rounds) {
  const std::string path = dir + "/append.bench";
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return {};
  const std::vector<char> record(kRecordSize, ' ');
  std::vector<double> values;
  for (int i = 0; i < rounds; ++i) {
    const double start = NowMs();
    // Each round writes behind the last one, so the file grows and fdatasync has to store the new
    // size too. Failed rounds are left out of the sample.
    const bool ok = pwrite(fd, record.data(), record.size(), static_cast<off_t>(i) * kRecordSize) ==
                        static_cast<ssize_t>(record.size()) &&
                    fdatasync(fd) == 0;
    if (ok) values.push_back(NowMs() - start);
  }
  close(fd);
  std::filesystem::remove(path);
  return SpreadOf(values);
}

double MeasurePageCacheWrite(const std::string& dir, int64_t bytes) {
  const std::string path = dir + "/pagecache.bench";
  // Filled on the first call, before the clock starts, so preparing the block is never part of the
  // time.
  static std::vector<char> block(1 << 20, 'x');
  const double start = NowMs();
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return -1;
  bool ok = true;
  for (int64_t at = 0; ok && at < bytes;) {
    // The last piece may be shorter: 2500000 bytes go out as 1048576, 1048576 and 402848. A short
    // write counts as a failure and makes the result -1.
    const size_t piece = static_cast<size_t>(std::min<int64_t>(bytes - at, static_cast<int64_t>(block.size())));
    ok = pwrite(fd, block.data(), piece, static_cast<off_t>(at)) == static_cast<ssize_t>(piece);
    at += static_cast<int64_t>(piece);
  }
  close(fd);
  const double ms = NowMs() - start;
  std::filesystem::remove(path);
  return ok ? ms : -1;
}
