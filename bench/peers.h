// What a save is measured against, on the records of DATABASE.DTA in the current directory
// and on the same file system: SQLite with a table of the same fields and an index on the
// title, each insert, update and delete its own transaction in WAL mode with
// synchronous=FULL; and the floor of any durable save, one record appended and fdatasync'ed.
#pragma once

#include <string>
#include <vector>

// A median and its spread, in milliseconds.
struct Spread {
  double median = -1, low = -1, high = -1;
};
Spread SpreadOf(std::vector<double> values);
std::string SpreadText(const Spread& spread);  // "12.3 ms (11.9 - 14.0)"

struct SqlitePeer {
  bool ok = false;
  std::string error;
  Spread insert, update, remove;
};
// The records loaded into `dir`/records.sqlite (removed again), then `rounds` of each.
SqlitePeer MeasureSqlite(const std::string& dir, int rounds);

// The same database kept open, for inserts timed one at a time between the door's saves, so
// that each pair meets the disk in the same state.
struct sqlite3;
struct sqlite3_stmt;
struct SqliteInserts {
  sqlite3* db = nullptr;
  sqlite3_stmt* insert = nullptr;
  std::string path, form, error;
};
bool SqliteInsertsOpen(SqliteInserts& inserts, const std::string& dir);  // loads the records
double SqliteInsertTimed(SqliteInserts& inserts);                        // one transaction, ms
void SqliteInsertsClose(SqliteInserts& inserts);                         // and the files removed

// One 2292-byte record appended to a scratch file in `dir` and fdatasync'ed, `rounds` times.
Spread MeasureDurableAppend(const std::string& dir, int rounds);

// A new file of `bytes` written to the page cache, as the publication's peer: made in `dir`,
// written from memory in pwrite()s of 1 MB, closed; not synced. Milliseconds from the open to
// the close; the file is removed afterwards.
double MeasurePageCacheWrite(const std::string& dir, int64_t bytes);
