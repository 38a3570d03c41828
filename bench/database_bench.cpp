// The record store on generated databases, each operation timed beside what it is measured by
// in the same run: each save beside SQLite's insert, update or delete on the same records
// (bench/peers.h), one record appended and fdatasync'ed, and one `dd` read of DATABASE.DTA
// from the page cache; a full rebuild beside a dd of its own; the search for an absent text
// beside `grep -c -i` over the same file. Figures are medians with their spread; the first
// save of a session and the memory are taken in fresh processes.
//
//   database_bench [records ...]            (default 10000 100000 1000000; fresh directories under /tmp)
//   database_bench --one add|change|delete|full|rebuild|search DIR   (internal: one operation in a
//                                           fresh process; prints milliseconds and heap KB)
//   database_bench --publish ROUNDS DIR     (internal: adds with the publication deferred, each
//                                           round's commit, publication and page-cache peer)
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
#include "bench/peers.h"
#include "platform/console/console.h"
#include "store/index.h"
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

// A session's saves as the door makes them: the commit, then the publication on its own
// (deferred, as after the next screen), then the peer: a file of the new index's size written
// to the page cache in the same directory; then a change's commit. One line of the four in ms
// a round, the saves 0.3 s apart.
int RunPublications(const char* dir, int rounds) {
  std::filesystem::current_path(dir);
  SetSavePublicationDeferred(nullptr);
  for (int i = 0; i < rounds; ++i) {
    // A caller's pause between saves: the old index of the last one is let go meanwhile.
    usleep(300000);
    DbRecord record = BenchRecord();
    const double start = Now();
    AddRecord(record);
    const double committed = Now();
    SavePublishPending();
    const double published = Now();
    const double peer = MeasurePageCacheWrite(".", static_cast<int64_t>(std::filesystem::file_size("DATABASE.IDX")));
    // A change writes inside the file, so its commit withdraws the proof first.
    usleep(300000);
    DbRecord asRead{}, changed = BenchRecord();
    ReadRecord(6, asRead);
    const double changeStart = Now();
    ChangeRecord(6, asRead, changed);
    const double changeCommitted = Now();
    SavePublishPending();
    std::printf("%.3f %.3f %.3f %.3f\n", (committed - start) * 1e3, (published - committed) * 1e3, peer,
                (changeCommitted - changeStart) * 1e3);
  }
  return 0;
}

struct Publications {
  Spread commit, publication, peer, ratio, changeCommit;
};

Publications MeasurePublications(const std::string& self, const std::string& dir, int rounds) {
  const std::string command = self + " --publish " + std::to_string(rounds) + " " + dir;
  FILE* pipe = popen(command.c_str(), "r");
  std::vector<double> commits, publications, peers, ratios, changes;
  double commit = 0, publication = 0, peer = 0, change = 0;
  while (pipe != nullptr && std::fscanf(pipe, "%lf %lf %lf %lf", &commit, &publication, &peer, &change) == 4) {
    changes.push_back(change);
    commits.push_back(commit);
    publications.push_back(publication);
    peers.push_back(peer);
    ratios.push_back(publication / peer);
  }
  if (pipe != nullptr) pclose(pipe);
  return {SpreadOf(commits), SpreadOf(publications), SpreadOf(peers), SpreadOf(ratios), SpreadOf(changes)};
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
  } else if (std::strcmp(what, "rebuild") == 0) {
    const double start = Now();
    RebuildIndex();
    seconds = Now() - start;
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

std::string MakeDir(int records) {
  char pattern[] = "/tmp/tabrinel-bench-XXXXXX";
  if (mkdtemp(pattern) == nullptr) std::exit(1);
  std::filesystem::current_path(pattern);
  GenerateDatabase(records);
  return pattern;
}

std::vector<double> Times(int rounds, double (*once)()) {
  std::vector<double> values;
  for (int i = 0; i < rounds; ++i) values.push_back(once() * 1e3);
  return values;
}

void Measure(const std::string& self, int records) {
  const std::string dir = MakeDir(records);
  // The generated files written out, so that the first save's sync does not write them too.
  TimeCommand("sync");
  const double mb = static_cast<double>(std::filesystem::file_size("DATABASE.DTA")) / 1e6;
  Dd();  // into the page cache
  const int rounds = records >= 1000000 ? 5 : 7;
  const Spread dd = SpreadOf(Times(rounds, Dd));
  const OneResult first = One(self, "add", dir);
  const OneResult firstChange = One(self, "change", dir);
  const OneResult firstSearch = One(self, "search", dir);
  const Spread add = SpreadOf(Times(rounds, Add));
  const Spread change = SpreadOf(Times(rounds, Change));
  const Spread remove = SpreadOf(Times(rounds, Delete));
  // Ten saves in a row: the resident size after each stays flat when the buffers are given back.
  long lowKb = 1L << 40, highKb = 0;
  for (int i = 0; i < 10; ++i) {
    Add();
    lowKb = std::min(lowKb, ResidentKb());
    highKb = std::max(highKb, ResidentKb());
  }
  std::vector<double> fulls, rebuilds, rebuildDds;
  long fullHeap = 0, rebuildHeap = 0;
  for (int i = 0; i < rounds; ++i) {
    const OneResult full = One(self, "full", dir);
    fulls.push_back(full.ms);
    fullHeap = std::max(fullHeap, full.heapKb);
    // Each rebuild beside a dd of its own, as the machine's load shifts.
    rebuildDds.push_back(Dd() * 1e3);
    const OneResult rebuild = One(self, "rebuild", dir);
    rebuilds.push_back(rebuild.ms);
    rebuildHeap = std::max(rebuildHeap, rebuild.heapKb);
  }
  std::vector<double> rebuildRatios;
  for (size_t i = 0; i < rebuilds.size(); ++i) rebuildRatios.push_back(rebuilds[i] / rebuildDds[i]);
  const Spread full = SpreadOf(fulls), rebuild = SpreadOf(rebuilds), rebuildRatio = SpreadOf(rebuildRatios);
  const Publications published = MeasurePublications(self, dir, 3 * rounds);
  const double search = MedianOf(3, Search);
  const double grep = MedianOf(3, Grep);
  const Spread append = MeasureDurableAppend(dir, 3 * rounds);
  const SqlitePeer sqlite = MeasureSqlite(dir, 3 * rounds);
  std::filesystem::current_path("/tmp");
  std::filesystem::remove_all(dir);

  std::printf("\n%d records, DATABASE.DTA %.1f MB; medians (lowest - highest)\n", records, mb);
  std::printf("  dd of DATABASE.DTA             %s\n", SpreadText(dd).c_str());
  std::printf("  append 2292 bytes + fdatasync  %s   the floor of a durable save\n", SpreadText(append).c_str());
  if (!sqlite.ok) std::printf("  sqlite: %s\n", sqlite.error.c_str());
  auto save = [&](const char* what, const Spread& ours, const Spread& theirs, const char* theirName) {
    std::printf("  %-30s %s   %6.2f x append", what, SpreadText(ours).c_str(), ours.median / append.median);
    if (sqlite.ok) std::printf("  %6.2f x sqlite %s", ours.median / theirs.median, theirName);
    std::printf("  %6.3f x dd\n", ours.median / dd.median);
  };
  save("add", add, sqlite.insert, "insert");
  save("change", change, sqlite.update, "update");
  save("delete", remove, sqlite.remove, "delete");
  if (sqlite.ok) {
    std::printf("  sqlite insert, WAL, FULL       %s\n", SpreadText(sqlite.insert).c_str());
    std::printf("  sqlite update, WAL, FULL       %s\n", SpreadText(sqlite.update).c_str());
    std::printf("  sqlite delete, WAL, FULL       %s\n", SpreadText(sqlite.remove).c_str());
  }
  std::printf("  first save of a session        %8.2f ms  (add, fresh process; peak resident %ld KB)\n", first.ms,
              first.heapKb);
  std::printf("  first change of a session      %8.2f ms  (peak resident %ld KB)\n", firstChange.ms, firstChange.heapKb);
  std::printf("  add, full rebuild              %s   no DATABASE.STA; peak resident %ld KB\n", SpreadText(full).c_str(),
              fullHeap);
  std::printf("  full rebuild alone             %s   %.2f x its dd (%.2f - %.2f); peak resident %ld KB\n",
              SpreadText(rebuild).c_str(), rebuildRatio.median, rebuildRatio.low, rebuildRatio.high, rebuildHeap);
  std::printf("  add's commit alone             %s   %6.2f x append", SpreadText(published.commit).c_str(),
              published.commit.median / append.median);
  if (sqlite.ok) std::printf("  %6.2f x sqlite insert", published.commit.median / sqlite.insert.median);
  std::printf("\n  change's commit alone          %s   %6.2f x append", SpreadText(published.changeCommit).c_str(),
              published.changeCommit.median / append.median);
  if (sqlite.ok) std::printf("  %6.2f x sqlite update", published.changeCommit.median / sqlite.update.median);
  std::printf("\n  add's publication alone        %s   %6.2f x the page-cache write beside it (%.2f - %.2f)\n",
              SpreadText(published.publication).c_str(), published.ratio.median, published.ratio.low,
              published.ratio.high);
  std::printf("  page-cache write of the index  %s   a new file of the index's size, 1 MB pwrite()s, no sync\n",
              SpreadText(published.peer).c_str());
  std::printf("  resident over ten adds         %8ld - %ld KB\n", lowKb, highKb);
  std::printf("  search for an absent text      %8.1f ms  %5.2f x grep  (first of a session %.1f ms, heap %ld KB)\n",
              search * 1e3, search / grep, firstSearch.ms, firstSearch.heapKb);
  std::printf("  grep -c -i absent text         %8.1f ms\n", grep * 1e3);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  ConsoleSetTextMode(kTextModeColour80);
  ConsoleWindow(1, 1, 80, 24);
  if (argc == 4 && std::strcmp(argv[1], "--one") == 0) return RunOne(argv[2], argv[3]);
  if (argc == 4 && std::strcmp(argv[1], "--publish") == 0) return RunPublications(argv[3], std::atoi(argv[2]));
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
  std::printf("saves include syncing DATABASE.TMP and its directory; SQLite in WAL mode, synchronous=FULL, one\n"
              "statement a transaction, on the same records with an index on the title\n");
  for (int records : sizes) Measure(self, records);
  return 0;
}
