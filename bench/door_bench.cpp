// The database door end to end: the built program on a pseudo-terminal in a local session,
// timed from the key that starts the work to the moment the sysop's screen shows the menu
// again, beside `dd` and `grep -c -i` over the same DATABASE.DTA in the same run. With
// --before, a second program (an older build) runs the same steps on a copy of the same
// database, so one table shows both. Also the door's peak resident memory and its resident
// size after each of ten saves.
//
//   door_bench [--before OLD_TABRINEL] [records ...]   (default 10000 100000 1000000)
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/generate.h"
#include "harness/harness.h"
#include "store/records.h"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;
const char kMenuPrompt[] = "Press the letter (A, D, C, S, L, or Q) to select the option:";
const char kFooter[] = "Ctrl-(A)bort Ctrl-(S)ave Ctrl-(R)edraw";
const char kListPrompt[] = " Enter the record number, or press Q to Quit or ENTER to continue:";
constexpr int kLongWait = 120000;

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? -1 : values[values.size() / 2];
}

double TimeCommand(const std::string& command) {
  const auto start = Clock::now();
  const int status = std::system(command.c_str());
  (void)status;
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

long StatusKb(pid_t pid, const char* field) {
  FILE* status = std::fopen(("/proc/" + std::to_string(pid) + "/status").c_str(), "r");
  long kb = -1;
  char line[256];
  while (status != nullptr && std::fgets(line, sizeof line, status) != nullptr) {
    if (std::strncmp(line, field, std::strlen(field)) == 0) kb = std::atol(line + std::strlen(field));
  }
  if (status != nullptr) std::fclose(status);
  return kb;
}

struct Session {
  DoorRun run;
  bool ok = true;

  bool Wait(int row, const char* text, int ms = kLongWait) {
    if (ok && !DoorRunWaitConsoleRow(run, row, text, ms)) {
      std::fprintf(stderr, "door_bench: no \"%s\" on row %d:\n%s\n", text, row, DoorRunConsoleText(run).c_str());
      ok = false;
    }
    return ok;
  }
  void Type(const std::string& keys) { DoorRunTypeConsole(run, keys); }
  // The keys, then milliseconds until the menu stands on the screen again.
  double TimedToMenu(const std::string& keys) {
    if (!ok) return -1;
    const auto start = Clock::now();
    Type(keys);
    Clock::time_point shown;
    if (!DoorRunWaitConsoleRowTimed(run, 16, kMenuPrompt, kLongWait, shown)) {
      std::fprintf(stderr, "door_bench: the menu did not come back:\n%s\n", DoorRunConsoleText(run).c_str());
      ok = false;
      return -1;
    }
    return std::chrono::duration<double, std::milli>(shown - start).count();
  }
  // Open the form and wait until the editor takes keys (its position indicator is drawn).
  void OpenForm() {
    Wait(24, kFooter);
    Wait(1, ":  0   0");
  }
  double Add(int n) {
    Type("A");
    Wait(6, "Enter the record title:");
    Type("Bench record " + std::to_string(n) + "\r");
    OpenForm();
    return TimedToMenu("\x13");
  }
  double Change(int n) {
    Type("C");
    Wait(18, "Enter the record number:");
    Type(std::to_string(n) + "\r");
    Wait(7, "Enter the title <ENTER for Old Title>:");
    Type("\r");
    OpenForm();
    return TimedToMenu("\x13");
  }
  double SearchAbsent() {
    Type("S");
    Wait(1, "Enter text string to search for:");
    // The line editor pauses after every key it takes: Enter is timed once the text stands.
    Type("QUIXOTIC ZEPHYR");
    Wait(1, "Enter text string to search for:QUIXOTIC ZEPHYR");
    return TimedToMenu("\r");
  }
  double ListQuit() {
    Type("L");
    Wait(22, kListPrompt);
    Type("Q");
    Wait(22, (std::string(kListPrompt) + "Q").c_str());
    return TimedToMenu("\r");
  }
};

struct Figures {
  double firstSave = -1, save = -1, change = -1, search = -1, listQuit = -1, fullFirstSave = -1;
  long peakKb = -1, lowKb = -1, highKb = -1, fullPeakKb = -1;
  std::string peaks;  // the peak after each step, to see which step reached it
};

bool StartSession(Session& session, const std::string& binary, const std::string& dir) {
  DoorOptions options;
  options.dir = dir;
  if (!DoorRunStartProgram(session.run, options, {binary, "/S"})) return false;
  session.Wait(23, "Press SPACE to access the database.");
  session.Type(" ");
  return session.Wait(16, kMenuPrompt);
}

void EndSession(Session& session) {
  session.Type("Q");
  DoorRunWaitExit(session.run, 20000);
  DoorRunStop(session.run);
}

Figures Run(const std::string& binary, const std::string& dir, bool withFullRebuild) {
  Figures figures;
  Session session;
  if (!StartSession(session, binary, dir)) return figures;
  auto peak = [&](const char* step) {
    figures.peaks += std::string(" ") + step + " " + std::to_string(StatusKb(session.run.pid, "VmHWM:"));
  };
  peak("start");
  figures.firstSave = session.Add(0);
  peak("save");
  std::vector<double> saves, changes, searches;
  figures.lowKb = 1L << 40;
  figures.highKb = 0;
  for (int n = 1; n <= 9 && session.ok; ++n) {
    saves.push_back(session.Add(n));
    const long rss = StatusKb(session.run.pid, "VmRSS:");
    figures.lowKb = std::min(figures.lowKb, rss);
    figures.highKb = std::max(figures.highKb, rss);
  }
  peak("saves");
  for (int n = 0; n < 5 && session.ok; ++n) changes.push_back(session.Change(5 + n));
  peak("changes");
  for (int n = 0; n < 3 && session.ok; ++n) searches.push_back(session.SearchAbsent());
  peak("searches");
  figures.listQuit = session.ListQuit();
  peak("list");
  figures.peakKb = StatusKb(session.run.pid, "VmHWM:");
  figures.save = Median(saves);
  figures.change = Median(changes);
  figures.search = Median(searches);
  EndSession(session);
  if (withFullRebuild) {
    // Without the proof that the index is current, as after an outside edit.
    fs::remove(fs::path(dir) / "DATABASE.STA");
    Session again;
    if (StartSession(again, binary, dir)) figures.fullFirstSave = again.Add(100);
    figures.fullPeakKb = StatusKb(again.run.pid, "VmHWM:");
    EndSession(again);
  }
  return figures;
}

void Print(const char* label, const Figures& f, double dd, double grep) {
  auto row = [dd](const char* what, double ms) {
    if (ms < 0) return;
    std::printf("    %-30s %8.1f ms  %5.2f x dd\n", what, ms, ms / dd);
  };
  std::printf("  %s\n", label);
  row("first save of the session", f.firstSave);
  row("save (median of 9 adds)", f.save);
  row("change (median of 5)", f.change);
  if (f.search >= 0) std::printf("    %-30s %8.1f ms  %5.2f x grep\n", "absent-text search (median of 3)", f.search, f.search / grep);
  row("list, Q at the first page", f.listQuit);
  std::printf("    %-30s %8ld KB peak; %ld - %ld KB after each of the adds\n", "door's resident memory", f.peakKb, f.lowKb,
              f.highKb);
  std::printf("    %-30s%s (KB)\n", "  peak after each step:", f.peaks.c_str());
  row("first save, no DATABASE.STA", f.fullFirstSave);
  if (f.fullPeakKb >= 0) std::printf("    %-30s %8ld KB peak\n", "  that session's resident memory", f.fullPeakKb);
}

}  // namespace

int main(int argc, char** argv) {
  std::string before;
  std::vector<int> sizes;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--before") == 0 && i + 1 < argc) {
      before = argv[++i];
    } else {
      sizes.push_back(std::atoi(argv[i]));
    }
  }
  if (sizes.empty()) sizes = {10000, 100000, 1000000};
  const std::string after = TABRINEL_BINARY;
  std::printf("end to end through the sysop's pty, from the key to the menu on the screen; medians.\n"
              "The line editor's own pause of 20 ms after each key is in the search and list figures.\n");
  for (int records : sizes) {
    char pattern[] = "/tmp/tabrinel-doorbench-XXXXXX";
    if (mkdtemp(pattern) == nullptr) return 1;
    const fs::path root = pattern;
    fs::create_directories(root / "master");
    fs::current_path(root / "master");
    GenerateDatabase(records);
    fs::current_path(root);
    for (const char* name : {"master", "after", "before"}) {
      if (std::strcmp(name, "master") != 0) fs::copy(root / "master", root / name);
    }
    // A copy is a new file, which the state beside it does not vouch for: index it afresh,
    // so that each session starts as after an ordinary save. Then all of it written out, so
    // that no save's sync waits behind the copies.
    for (const char* name : {"after", "before"}) {
      fs::current_path(root / name);
      RebuildIndex();
    }
    TimeCommand("sync");
    fs::current_path(root / "after");
    TimeCommand("dd if=DATABASE.DTA of=/dev/null bs=1M status=none");
    std::vector<double> dds, greps;
    for (int i = 0; i < 5; ++i) dds.push_back(TimeCommand("dd if=DATABASE.DTA of=/dev/null bs=1M status=none"));
    for (int i = 0; i < 3; ++i) greps.push_back(TimeCommand("grep -c -i 'QUIXOTIC ZEPHYR' DATABASE.DTA >/dev/null"));
    const double dd = Median(dds), grep = Median(greps);
    std::printf("\n%d records, DATABASE.DTA %.1f MB: dd %.1f ms, grep -c -i %.1f ms\n", records,
                static_cast<double>(fs::file_size("DATABASE.DTA")) / 1e6, dd, grep);
    fs::remove_all(root / "master");
    if (!before.empty()) Print(("before: " + before).c_str(), Run(before, (root / "before").string(), false), dd, grep);
    fs::remove_all(root / "before");
    Print(("after: " + after).c_str(), Run(after, (root / "after").string(), true), dd, grep);
    fs::current_path("/tmp");
    fs::remove_all(root);
    std::fflush(stdout);
  }
  return 0;
}
