// The record store on generated databases, each operation timed beside what it is measured by
// in the same run: a save beside one `dd` read of DATABASE.DTA from the page cache, the
// search for an absent text beside `grep -c -i` over the same file, and a save beside
// SQLite adding one row to a table of the same records with an index on the title (when the
// sqlite3 program is installed). Every figure is a median; the first save of a session and
// the heap are taken in fresh processes.
//
//   database_bench [records ...]            (default 10000 100000 1000000; fresh directories under /tmp)
//   database_bench --one add|change|delete|full|search DIR   (internal: one operation in a
//                                           fresh process; prints milliseconds and heap KB)
//   database_bench --generate DIR records   (only writes the database, for profiling)
#include <malloc.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/generate.h"
#include "platform/console/console.h"
#include "store/layout.h"
#include "store/records.h"
#include "store/scan.h"

namespace {

constexpr const char* kAbsentText = "QUIXOTIC ZEPHYR";

double Now() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

double TimeCommand(const std::string& command) {
  const double start = Now();
  const int status = std::system(command.c_str());
  (void)status;
  return Now() - start;
}

double MedianOf(int rounds, double (*once)()) {
  std::vector<double> values;
  for (int i = 0; i < rounds; ++i) values.push_back(once());
  return Median(values);
}

double Dd() { return TimeCommand("dd if=DATABASE.DTA of=/dev/null bs=1M status=none"); }
double Grep() { return TimeCommand(std::string("grep -c -i '") + kAbsentText + "' DATABASE.DTA >/dev/null"); }

DbRecord BenchRecord() {
  DbRecord record{};
  record.title = "Benchmark record";
  record.submitter = "BENCH MARK";
  record.date = "01/01/2000";
  std::memset(record.form.cells, ' ', kFormCells);
  return record;
}

double Add() {
  DbRecord record = BenchRecord();
  const double start = Now();
  AddRecord(record);
  return Now() - start;
}

double Change() {
  DbRecord asRead{};
  ReadRecord(5, asRead);
  DbRecord record = asRead;
  record.title = asRead.title == "Changed" ? "Changed again" : "Changed";
  const double start = Now();
  ChangeRecord(5, asRead, record);
  return Now() - start;
}

double Delete() {
  static int32_t next = 10;
  DbRecord blank = BenchRecord();
  blank.title.clear();
  blank.submitter.clear();
  blank.date.clear();
  const double start = Now();
  DeleteOwnRecord(next++, "", true, blank);
  return Now() - start;
}

int hits = 0;
double Search() {
  RecordScan scan;
  int32_t position = 0;
  const double start = Now();
  if (!ScanOpen(scan)) return -1;
  while (ScanNextHit(scan, kAbsentText, position, nullptr) != nullptr) ++hits;
  ScanClose(scan);
  return Now() - start;
}

size_t HeapInUse() {
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

long ResidentKb() {
  long pages = 0, resident = 0;
  FILE* statm = std::fopen("/proc/self/statm", "r");
  if (statm != nullptr && std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
  if (statm != nullptr) std::fclose(statm);
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// One operation in a fresh process, as the first of a session: its time, and its memory: the
// peak resident size of a save, the largest heap sampled during a search.
struct OneResult {
  double ms = -1;
  long heapKb = -1;
};

OneResult One(const std::string& self, const char* what, const std::string& dir) {
  const std::string command = self + " --one " + what + " " + dir;
  FILE* pipe = popen(command.c_str(), "r");
  OneResult result;
  if (pipe != nullptr && std::fscanf(pipe, "%lf %ld", &result.ms, &result.heapKb) != 2) result = OneResult{};
  if (pipe != nullptr) pclose(pipe);
  return result;
}

size_t heapPeak = 0;
void SampleHeap() { heapPeak = std::max(heapPeak, HeapInUse()); }

long PeakResidentKb() {
  FILE* status = std::fopen("/proc/self/status", "r");
  long kb = -1;
  char line[256];
  while (status != nullptr && std::fgets(line, sizeof line, status) != nullptr) {
    if (std::strncmp(line, "VmHWM:", 6) == 0) kb = std::atol(line + 6);
  }
  if (status != nullptr) std::fclose(status);
  return kb;
}

int RunOne(const char* what, const char* dir) {
  std::filesystem::current_path(dir);
  double seconds = 0;
  if (std::strcmp(what, "add") == 0) {
    seconds = Add();
  } else if (std::strcmp(what, "change") == 0) {
    seconds = Change();
  } else if (std::strcmp(what, "delete") == 0) {
    seconds = Delete();
  } else if (std::strcmp(what, "full") == 0) {
    std::filesystem::remove("DATABASE.STA");
    seconds = Add();
  } else {
    RecordScan scan;
    int32_t position = 0;
    const double start = Now();
    ScanOpen(scan);
    while (ScanNextHit(scan, kAbsentText, position, SampleHeap) != nullptr) {
    }
    ScanClose(scan);
    seconds = Now() - start;
  }
  // The peak resident size counts the pages of the record file a full pass maps, which are
  // the page cache's, not the process's own; the heap of a save is sampled after it.
  SampleHeap();
  std::printf("%.3f %ld\n", seconds * 1e3, std::strcmp(what, "search") == 0 ? static_cast<long>(heapPeak / 1024)
                                                                            : PeakResidentKb());
  return 0;
}

// SQLite on the same records: one table, an index on the title, one row added per statement,
// timed by sqlite3 itself; without and with syncing to the disk.
struct SqliteFigures {
  double insertMs = -1, insertSyncMs = -1;
};

SqliteFigures Sqlite(const std::string& dir) {
  SqliteFigures figures;
  if (std::system("command -v sqlite3 >/dev/null 2>&1") != 0) return figures;
  WriteRecordsAsTsv(dir + "/records.tsv");
  const std::string db = dir + "/records.sqlite";
  const std::string load = "sqlite3 " + db +
                           " 'CREATE TABLE records(title TEXT, submitter TEXT, date TEXT, form TEXT);' "
                           "'.mode tabs' '.import " + dir + "/records.tsv records' "
                           "'CREATE INDEX records_title ON records(title COLLATE NOCASE);' >/dev/null";
  if (std::system(load.c_str()) != 0) return figures;
  std::filesystem::remove(dir + "/records.tsv");
  // Each statement is its own transaction, as each save of the door is; the timer's
  // millisecond resolution is too coarse for one, so a run of them is timed as a whole.
  for (const bool sync : {false, true}) {
    const int inserts = sync ? 20 : 200;
    const std::string scriptPath = dir + "/insert.sql";
    FILE* file = std::fopen(scriptPath.c_str(), "w");
    if (file == nullptr) return figures;
    std::fprintf(file, "PRAGMA synchronous=%s;\n", sync ? "FULL" : "OFF");
    for (int i = 0; i < inserts; ++i) {
      std::fprintf(file, "INSERT INTO records VALUES('Benchmark record %d','BENCH MARK','01/01/2000','%s');\n", i,
                   std::string(kFormCells, ' ').c_str());
    }
    std::fclose(file);
    const double empty = TimeCommand("sqlite3 " + db + " 'SELECT 1;' >/dev/null");
    const double all = TimeCommand("sqlite3 " + db + " < " + scriptPath + " >/dev/null");
    (sync ? figures.insertSyncMs : figures.insertMs) = (all - empty) * 1e3 / inserts;
  }
  std::filesystem::remove(db);
  return figures;
}

std::string MakeDir(int records) {
  char pattern[] = "/tmp/tabrinel-bench-XXXXXX";
  if (mkdtemp(pattern) == nullptr) std::exit(1);
  std::filesystem::current_path(pattern);
  GenerateDatabase(records);
  return pattern;
}

void Measure(const std::string& self, int records) {
  const std::string dir = MakeDir(records);
  const double mb = static_cast<double>(std::filesystem::file_size("DATABASE.DTA")) / 1e6;
  Dd();  // into the page cache
  const int rounds = records >= 1000000 ? 5 : 7;
  const double dd = MedianOf(rounds, Dd);
  const OneResult first = One(self, "add", dir);
  const OneResult firstChange = One(self, "change", dir);
  const OneResult firstSearch = One(self, "search", dir);
  const double add = MedianOf(rounds, Add);
  const double change = MedianOf(rounds, Change);
  const double remove = MedianOf(rounds, Delete);
  // Ten saves in a row: the resident size after each stays flat when the buffers are given back.
  long lowKb = 1L << 40, highKb = 0;
  for (int i = 0; i < 10; ++i) {
    Add();
    lowKb = std::min(lowKb, ResidentKb());
    highKb = std::max(highKb, ResidentKb());
  }
  std::vector<double> fulls;
  long fullHeap = 0;
  for (int i = 0; i < 3; ++i) {
    const OneResult full = One(self, "full", dir);
    fulls.push_back(full.ms / 1e3);
    fullHeap = std::max(fullHeap, full.heapKb);
  }
  const double full = Median(fulls);
  const double search = MedianOf(3, Search);
  const double grep = MedianOf(3, Grep);
  const SqliteFigures sqlite = Sqlite(dir);
  std::filesystem::current_path("/tmp");
  std::filesystem::remove_all(dir);

  auto vsDd = [dd](double seconds) { return seconds / dd; };
  std::printf("\n%d records, DATABASE.DTA %.1f MB\n", records, mb);
  std::printf("  dd of DATABASE.DTA           %8.1f ms\n", dd * 1e3);
  std::printf("  first save of a session      %8.1f ms  %5.2f x dd  (add, fresh process; peak resident %ld KB)\n", first.ms,
              vsDd(first.ms / 1e3), first.heapKb);
  std::printf("  first change of a session    %8.1f ms  %5.2f x dd  (peak resident %ld KB)\n", firstChange.ms,
              vsDd(firstChange.ms / 1e3), firstChange.heapKb);
  std::printf("  add                          %8.1f ms  %5.2f x dd\n", add * 1e3, vsDd(add));
  std::printf("  change                       %8.1f ms  %5.2f x dd\n", change * 1e3, vsDd(change));
  std::printf("  delete                       %8.1f ms  %5.2f x dd\n", remove * 1e3, vsDd(remove));
  std::printf("  add, full rebuild            %8.1f ms  %5.2f x dd  (no DATABASE.STA; peak resident %ld KB)\n", full * 1e3,
              vsDd(full), fullHeap);
  std::printf("  resident over ten adds       %8ld - %ld KB\n", lowKb, highKb);
  std::printf("  search for an absent text    %8.1f ms  %5.2f x grep  (first of a session %.1f ms, heap %ld KB)\n",
              search * 1e3, search / grep, firstSearch.ms, firstSearch.heapKb);
  std::printf("  grep -c -i absent text       %8.1f ms\n", grep * 1e3);
  if (sqlite.insertMs < 0) {
    std::printf("  sqlite3                      not installed\n");
  } else {
    std::printf("  sqlite3 insert, title index  %8.1f ms  (%.1f ms with fsync); our add %.2f x that (%.2f x with fsync)\n",
                sqlite.insertMs, sqlite.insertSyncMs, add * 1e3 / sqlite.insertMs, add * 1e3 / sqlite.insertSyncMs);
  }
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  ConsoleSetTextMode(kTextModeColour80);
  ConsoleWindow(1, 1, 80, 24);
  if (argc == 4 && std::strcmp(argv[1], "--one") == 0) return RunOne(argv[2], argv[3]);
  if (argc == 4 && std::strcmp(argv[1], "--generate") == 0) {
    std::filesystem::create_directories(argv[2]);
    std::filesystem::current_path(argv[2]);
    GenerateDatabase(std::atoi(argv[3]));
    return 0;
  }
  std::vector<int> sizes;
  for (int i = 1; i < argc; ++i) sizes.push_back(std::atoi(argv[i]));
  if (sizes.empty()) sizes = {10000, 100000, 1000000};
  const std::string self = std::filesystem::canonical("/proc/self/exe");
  std::printf("medians; saves include syncing DATABASE.TMP and its directory\n");
  for (int records : sizes) Measure(self, records);
  return 0;
}
