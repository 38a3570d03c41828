// Saving and searching on a generated database of 100,000 records, each timed against
// what it is measured by in the same run: a save against one read of DATABASE.DTA from the
// page cache, a search for an absent text against `grep -c -i` over the same file. Then the
// heap of one save and one search at 10,000 and at 100,000 records, each in a fresh process:
// after the save (whose buffers are kept for the next one, so this is its peak) and the
// largest seen during the search. Mapped views of the file are page cache, not heap.
//
//   database_bench [records]          (default 100000; runs in a fresh directory under /tmp)
//   database_bench --peak save|search DIR   (internal: one operation, prints its peak RSS)
//   database_bench --generate DIR records   (only writes the database, for profiling)
#include <fcntl.h>
#include <malloc.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "platform/console.h"
#include "store/records.h"
#include "store/scan.h"

extern char** environ;

namespace {

constexpr const char* kAbsentText = "QUIXOTIC ZEPHYR";
constexpr int kRounds = 7;

double Now() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

const char* kLayout[] = {
    "Item for swap or sale:", "", "Manufacturer:                          Model:",
    "Year made:            Condition:", "", "Asking price or trade:", "", "Location (city, country):",
    "Shipping offered (Y/N):", "", "Contact by BBS mail to:", "", "Description:"};
const char* kWords[] = {"Amiga", "Atari", "Commodore", "Apple", "Tandy", "Sinclair", "Acorn", "keyboard",
                        "monitor", "drive", "boxed", "mint", "working", "spares", "manual", "cable", "boards",
                        "memory", "modem", "printer", "joystick", "cartridge", "tape", "disk", "floppy"};

void Generate(int records) {
  std::mt19937 random(1994);
  auto word = [&random] { return std::string(kWords[random() % (sizeof kWords / sizeof *kWords)]); };
  std::vector<uint8_t> block;
  const int fd = open("DATABASE.DTA", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  for (int n = 0; n < records; ++n) {
    DbRecord record{};
    record.title = word() + " " + word() + " " + std::to_string(random() % 10000);
    record.submitter = "CALLER " + std::to_string(random() % 500);
    record.date = "0" + std::to_string(1 + random() % 9) + "/1" + std::to_string(random() % 10) + "/1994";
    std::memset(record.form.cells, ' ', kFormCells);
    for (int r = 0; r < static_cast<int>(sizeof kLayout / sizeof *kLayout); ++r) {
      std::string line = kLayout[r];
      if (!line.empty()) line += " " + word() + " " + word();
      for (size_t c = 0; c < line.size() && c < 80; ++c) GridCell(record.form, static_cast<int>(c) + 1, r + 1) = line[c];
    }
    record.recordNumber = n;
    uint8_t bytes[kRecordSize];
    EncodeRecord(record, bytes);
    block.insert(block.end(), bytes, bytes + kRecordSize);
    if (block.size() > (8 << 20) || n == records - 1) {
      if (write(fd, block.data(), block.size()) != static_cast<ssize_t>(block.size())) std::exit(1);
      block.clear();
    }
  }
  close(fd);
  RebuildIndex();
}

double ReadWholeFile() {
  // Page-aligned, as a careful reader's buffer is: this is the fastest plain read.
  static char* buffer = static_cast<char*>(std::aligned_alloc(4096, 1 << 20));
  const double start = Now();
  const int fd = open("DATABASE.DTA", O_RDONLY);
  while (read(fd, buffer, 1 << 20) > 0) {
  }
  close(fd);
  return Now() - start;
}

double SaveOnce() {
  DbRecord record{};
  record.title = "Benchmark record";
  record.submitter = "BENCH MARK";
  record.date = "01/01/2000";
  std::memset(record.form.cells, ' ', kFormCells);
  const double start = Now();
  AddRecord(record);
  return Now() - start;
}

size_t heapPeak = 0;
bool trackHeap = false;  // only in the --peak runs: asking malloc costs more than a record

size_t HeapInUse() {
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

void Dot() {
  ConsoleWrite(".");
  if (trackHeap) heapPeak = std::max(heapPeak, HeapInUse());
}

int SearchOnce() {
  RecordScan scan;
  int hits = 0;
  int32_t position = 0;
  if (!ScanOpen(scan)) return -1;
  while (ScanNextHit(scan, kAbsentText, position, Dot) != nullptr) ++hits;
  ScanClose(scan);
  return hits;
}

// In the environment's locale, or in the C locale, where grep is at its fastest.
double GrepOnce(bool cLocale) {
  const double start = Now();
  const std::string command = std::string(cLocale ? "LC_ALL=C " : "") + "grep -c -i '" + kAbsentText + "' DATABASE.DTA >/dev/null";
  const int status = std::system(command.c_str());
  (void)status;
  return Now() - start;
}

long PeakKb(const std::string& self, const char* what, const std::string& dir) {
  std::string command = self + " --peak " + what + " " + dir;
  FILE* pipe = popen(command.c_str(), "r");
  long kb = -1;
  if (pipe != nullptr && std::fscanf(pipe, "%ld", &kb) != 1) kb = -1;
  if (pipe != nullptr) pclose(pipe);
  return kb;
}

std::string MakeDir(int records) {
  char pattern[] = "/tmp/tabrinel-bench-XXXXXX";
  if (mkdtemp(pattern) == nullptr) std::exit(1);
  std::filesystem::current_path(pattern);
  Generate(records);
  return pattern;
}

}  // namespace

int main(int argc, char** argv) {
  ConsoleSetTextMode(kTextModeColour80);
  ConsoleWindow(1, 1, 80, 24);
  if (argc == 4 && std::strcmp(argv[1], "--peak") == 0) {
    std::filesystem::current_path(argv[3]);
    trackHeap = true;
    if (std::strcmp(argv[2], "save") == 0) {
      SaveOnce();
      heapPeak = HeapInUse();
    } else {
      SearchOnce();
    }
    std::printf("%ld\n", static_cast<long>(heapPeak / 1024));
    return 0;
  }
  if (argc == 4 && std::strcmp(argv[1], "--generate") == 0) {
    std::filesystem::create_directories(argv[2]);
    std::filesystem::current_path(argv[2]);
    Generate(std::atoi(argv[3]));
    return 0;
  }
  const int records = argc > 1 ? std::atoi(argv[1]) : 100000;
  const std::string self = std::filesystem::canonical("/proc/self/exe");
  const std::string dir = MakeDir(records);
  std::printf("database: %d records, DATABASE.DTA %.1f MB, in %s\n", records,
              static_cast<double>(std::filesystem::file_size("DATABASE.DTA")) / 1e6, dir.c_str());

  ReadWholeFile();  // into the page cache
  std::vector<double> reads, saves, searches, greps, cGreps;
  int hits = 0;
  for (int round = 0; round < kRounds; ++round) {
    reads.push_back(ReadWholeFile());
    saves.push_back(SaveOnce());
    const double start = Now();
    hits += SearchOnce();
    searches.push_back(Now() - start);
    greps.push_back(GrepOnce(false));
    cGreps.push_back(GrepOnce(true));
  }
  const double read = Median(reads), save = Median(saves), search = Median(searches), grep = Median(greps);
  const double cGrep = Median(cGreps);
  std::printf("read DATABASE.DTA once   %8.1f ms\n", read * 1e3);
  std::printf("save (slot+write+index)  %8.1f ms   %.2f x the read (limit 2)\n", save * 1e3, save / read);
  std::printf("grep -c -i absent text   %8.1f ms (LC_ALL=C: %.1f ms)\n", grep * 1e3, cGrep * 1e3);
  std::printf("search for absent text   %8.1f ms   %.2f x grep (limit 2), %.2f x grep in C, %d hits\n", search * 1e3,
              search / grep, search / cGrep, hits);
  std::printf("medians of %d rounds\n", kRounds);

  const long saveBig = PeakKb(self, "save", dir), searchBig = PeakKb(self, "search", dir);
  std::filesystem::current_path("/tmp");
  std::filesystem::remove_all(dir);
  const std::string small = MakeDir(records / 10);
  const long saveSmall = PeakKb(self, "save", small), searchSmall = PeakKb(self, "search", small);
  std::filesystem::current_path("/tmp");
  std::filesystem::remove_all(small);
  std::printf("heap, save:   %ld KB at %d records, %ld KB at %d records\n", saveSmall, records / 10, saveBig, records);
  std::printf("heap, search: %ld KB at %d records, %ld KB at %d records\n", searchSmall, records / 10, searchBig,
              records);
  return 0;
}
