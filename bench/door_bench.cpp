// The database door end to end: the built program on a pseudo-terminal in a local session,
// timed from the key that starts the work to the moment the sysop's screen shows the menu
// again, beside `dd` and `grep -c -i` over the same DATABASE.DTA in the same run. The save as
// the caller waits for it is the save key's time to the menu less an abort's (Ctrl-A, Y),
// beside SQLite's durable insert and an append + fdatasync on the same records (bench/peers.h),
// and beside one SQLite insert timed after each of the door's adds (once its publication is
// done and the disk has rested as long as the door's save let it), so that both meet the disk
// in the same state: on this kind of machine a sync after a pause costs two to three times one
// in a tight loop, and the time drifts over a run. With
// --before, a second program (an older build) runs the same steps on a copy of the same
// database, so one table shows both. Also the door's peak resident memory and its resident
// size after each of the saves. Then the caller's line under either serial driver: the system
// calls of one record form paint (counted by strace when it is installed; DOOR_BENCH_PAINT_RUNS
// runs of it), a megabyte of ANSI art through the help display, local and to a caller, beside
// the same megabyte written to a socket; and the door's
// wake-ups and CPU at rest at the menu, the form and a line prompt (DOOR_BENCH_IDLE_SECONDS,
// default 20; 0 leaves it out).
//
//   door_bench [--before OLD_TABRINEL] [--line] [records ...]   (default 10000 100000 1000000;
//                                                    --line: only the caller's line)
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/generate.h"
#include "bench/peers.h"
#include "harness/harness.h"
#include "store/index.h"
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
  // The same way to the menu without a save: the form opened and typed into as for an add,
  // then Ctrl-A and Y, timed from the Y.
  double AbortAdd(int n) {
    Type("A");
    Wait(6, "Enter the record title:");
    Type("Bench abort " + std::to_string(n) + "\r");
    OpenForm();
    Type("\x01");
    Wait(24, "Abort (Y/N)?");
    return TimedToMenu("Y");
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

constexpr int kAdds = 15;

struct Figures {
  double firstSave = -1, change = -1, search = -1, listQuit = -1, fullFirstSave = -1;
  Spread save, abort;
  Spread sqliteBeside;  // one SQLite insert after each of the adds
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

Figures Run(const std::string& binary, const std::string& dir, bool withFullRebuild, SqliteInserts* sqlite) {
  Figures figures;
  Session session;
  if (!StartSession(session, binary, dir)) return figures;
  auto peak = [&](const char* step) {
    figures.peaks += std::string(" ") + step + " " + std::to_string(StatusKb(session.run.pid, "VmHWM:"));
  };
  peak("start");
  figures.firstSave = session.Add(0);
  peak("save");
  std::vector<double> saves, changes, searches, sqliteInserts;
  figures.lowKb = 1L << 40;
  figures.highKb = 0;
  for (int n = 1; n <= kAdds && session.ok; ++n) {
    saves.push_back(session.Add(n));
    if (sqlite != nullptr) {
      // After the publication, and after a pause as the door's save had one (the form being
      // typed): a sync after the disk has rested costs two to three times one right behind
      // another, so an insert in a tight loop is not the same weather.
      usleep(100 * 1000);
      sqliteInserts.push_back(SqliteInsertTimed(*sqlite));
    }
    const long rss = StatusKb(session.run.pid, "VmRSS:");
    figures.lowKb = std::min(figures.lowKb, rss);
    figures.highKb = std::max(figures.highKb, rss);
  }
  peak("saves");
  std::vector<double> aborts;
  for (int n = 0; n < kAdds && session.ok; ++n) aborts.push_back(session.AbortAdd(n));
  for (int n = 0; n < 5 && session.ok; ++n) changes.push_back(session.Change(5 + n));
  peak("changes");
  for (int n = 0; n < 3 && session.ok; ++n) searches.push_back(session.SearchAbsent());
  peak("searches");
  figures.listQuit = session.ListQuit();
  peak("list");
  figures.peakKb = StatusKb(session.run.pid, "VmHWM:");
  figures.save = SpreadOf(saves);
  figures.abort = SpreadOf(aborts);
  figures.sqliteBeside = SpreadOf(sqliteInserts);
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

struct Peers {
  double dd = -1, grep = -1;
  Spread append;
  SqlitePeer sqlite;
};

void Print(const char* label, const Figures& f, const Peers& peers) {
  const double dd = peers.dd, grep = peers.grep;
  auto row = [dd](const char* what, double ms) {
    if (ms < 0) return;
    std::printf("    %-30s %8.1f ms  %5.2f x dd\n", what, ms, ms / dd);
  };
  std::printf("  %s\n", label);
  row("first save of the session", f.firstSave);
  std::printf("    %-30s %s\n", "save key to menu (15 adds)", SpreadText(f.save).c_str());
  std::printf("    %-30s %s\n", "Ctrl-A, Y to menu (15 aborts)", SpreadText(f.abort).c_str());
  if (f.sqliteBeside.median > 0) {
    std::printf("    %-30s %s\n", "sqlite insert after each add", SpreadText(f.sqliteBeside).c_str());
  }
  const double waited = f.save.median - f.abort.median;
  std::printf("    %-30s %8.2f ms  %5.2f x append+fdatasync", "the save as the caller waits", waited,
              waited / peers.append.median);
  if (peers.sqlite.ok) std::printf("  %5.2f x sqlite insert", waited / peers.sqlite.insert.median);
  if (f.sqliteBeside.median > 0) std::printf("  %5.2f x the inserts beside it", waited / f.sqliteBeside.median);
  std::printf("\n");
  row("change (median of 5)", f.change);
  if (f.search >= 0) std::printf("    %-30s %8.1f ms  %5.2f x grep\n", "absent-text search (median of 3)", f.search, f.search / grep);
  row("list, Q at the first page", f.listQuit);
  std::printf("    %-30s %8ld KB peak; %ld - %ld KB after each of the adds\n", "door's resident memory", f.peakKb, f.lowKb,
              f.highKb);
  std::printf("    %-30s%s (KB)\n", "  peak after each step:", f.peaks.c_str());
  row("first save, no DATABASE.STA", f.fullFirstSave);
  if (f.fullPeakKb >= 0) std::printf("    %-30s %8ld KB peak\n", "  that session's resident memory", f.fullPeakKb);
}

// The caller's line. The help text is a megabyte of generated art (colour changes, cursor
// moves, box characters, line ends) ending in a mark that both screens show when it is done.
const char kArtEnd[] = "END OF THE ART";

std::string GeneratedArt(size_t bytes) {
  std::mt19937 random(1);
  std::string art;
  const char* pieces[] = {"\x1b[0;1;33m", "\x1b[44m", "\x1b[0m", "\x1b[5;10H", "\x1b[2C", "\x1b[1A", "\x1b[31;40m",
                          "\r\n"};
  while (art.size() < bytes) {
    const unsigned kind = random() % 10;
    if (kind < 3) {
      art += pieces[random() % (sizeof pieces / sizeof *pieces)];
    } else {
      const unsigned run = 1 + random() % 30;
      for (unsigned i = 0; i < run; ++i) art.push_back(static_cast<char>(kind < 6 ? 'A' + random() % 26 : 0xB0 + random() % 48));
    }
  }
  art.resize(bytes);
  return art + "\x1b[0m\x1b[2J\x1b[1;1H" + kArtEnd + "\r\n";
}

std::string DemoFile(const std::string& name) {
  std::ifstream in(fs::path(TABRINEL_SOURCE_DIR) / "demo" / name, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

struct LineSession {
  Session session;
  bool remote = false;
};

// A caller on COM1 (a socket, BBSTYPE EDIT) under the FOSSIL-style service or INTERNAL, or
// a local session; at the menu.
bool StartLine(LineSession& line, const std::string& binary, bool remote, bool internal, const std::string& art) {
  DoorOptions options;
  line.remote = remote;
  std::string ctl = DemoFile("tabrinel.ctl") + "BBSTYPE EDIT\r\n" + (internal ? "INTERNAL\r\n" : "");
  options.files = {{"tabrinel.ctl", ctl}, {"DATABASE.HLP", art}};
  std::vector<std::string> argv{binary, "/S"};
  if (remote) {
    options.caller = DoorOptions::Caller::Fd;
    argv = {binary, "1", "2400", "30"};
  }
  Session& s = line.session;
  if (!DoorRunStartProgram(s.run, options, argv)) return false;
  s.Wait(23, "Press SPACE to access the database.", 10000);
  if (remote) {
    DoorRunTypeCaller(s.run, " ");
  } else {
    s.Type(" ");
  }
  return s.Wait(16, kMenuPrompt);
}

void LineType(LineSession& line, const std::string& keys) {
  if (line.remote) {
    DoorRunTypeCaller(line.session.run, keys);
  } else {
    line.session.Type(keys);
  }
}

// System calls of the door from the read that takes the title's Enter to its next wait of
// 100 ms or more, which is the form standing and the editor waiting for a key: strace's
// trace of the whole door, attached just before the Enter.
std::string PaintCalls(const std::string& binary, bool internal) {
  if (std::system("command -v strace >/dev/null 2>&1") != 0) return "strace not installed";
  LineSession line;
  if (!StartLine(line, binary, true, internal, "")) return "no menu";
  Session& s = line.session;
  LineType(line, "A");
  s.Wait(6, "Enter the record title:");
  LineType(line, "Bench");
  s.Wait(6, "Enter the record title:Bench");
  DoorRunWaitAsleep(s.run, 5000);
  const std::string trace = s.run.dir + "/paint.strace";
  const pid_t tracer = fork();
  if (tracer == 0) {
    execlp("strace", "strace", "-f", "-T", "-qq", "-o", trace.c_str(), "-p", std::to_string(s.run.pid).c_str(),
           static_cast<char*>(nullptr));
    _exit(127);
  }
  // Attached once the door's status names its tracer.
  for (int i = 0; i < 500 && StatusKb(s.run.pid, "TracerPid:") <= 0; ++i) usleep(10000);
  usleep(100000);
  LineType(line, "\r");
  s.Wait(24, kFooter);
  DoorRunWaitCallerRow(s.run, 24, kFooter, 5000);
  usleep(400000);
  kill(tracer, SIGINT);
  waitpid(tracer, nullptr, 0);
  // Lines are "TID call(...) = result <seconds>"; a call another thread interrupts is split
  // into "call(... <unfinished ...>" and "<... call resumed>...", counted at its start. The
  // window ends with the main thread's first call that waits 100 ms or more (or is still
  // waiting when strace lets go).
  std::ifstream in(trace);
  std::string text;
  const std::string mainThread = std::to_string(s.run.pid);
  int counted = 0;
  bool started = false, mainWaitCounted = false;
  std::vector<std::pair<std::string, int>> names;
  while (std::getline(in, text)) {
    const size_t space = text.find(' ');
    if (space == std::string::npos) continue;
    const bool inMain = text.compare(0, space, mainThread) == 0;
    const size_t call = text.find_first_not_of(' ', space);
    if (call == std::string::npos) continue;
    const bool resumed = text.compare(call, 5, "<... ") == 0;
    const size_t took = text.rfind('<');
    const bool longWait = (took != std::string::npos && std::atof(text.c_str() + took + 1) >= 0.1) ||
                          text.find("<detached ...>") != std::string::npos;
    // A wait of the main thread that began before the Enter does not end the window.
    if (resumed) {
      if (inMain && mainWaitCounted && longWait) break;
      continue;
    }
    const size_t open = text.find('(', call);
    if (open == std::string::npos) continue;
    const std::string name = text.substr(call, open - call);
    // The Enter: one byte "\r" read from the caller's descriptor.
    if (!started && text.find("(3, \"\\r\"") == std::string::npos) continue;
    started = true;
    ++counted;
    auto found = std::find_if(names.begin(), names.end(), [&](const auto& entry) { return entry.first == name; });
    if (found == names.end()) {
      names.emplace_back(name, 1);
    } else {
      ++found->second;
    }
    if (inMain && longWait) break;
    if (inMain) mainWaitCounted = text.find("<unfinished ...>") != std::string::npos;
  }
  if (getenv("DOOR_BENCH_KEEP_TRACE") != nullptr) {
    fs::copy_file(trace, std::string("/tmp/paint-") + (internal ? "internal" : "fossil") + ".strace",
                  fs::copy_options::overwrite_existing);
  }
  EndSession(s);
  if (!started) return "the Enter was not seen";
  std::string out = std::to_string(counted) + " (";
  for (size_t i = 0; i < names.size(); ++i) out += (i ? ", " : "") + names[i].first + " " + std::to_string(names[i].second);
  return out + ")";
}

// Wake-ups and CPU of all the door's threads over a window at rest, from the scheduler's own
// counts (/proc/PID/task/*/schedstat: run time in ns, waits, time slices run).
struct IdleFigures {
  double wakesPerSecond = -1, cpuPercent = -1;
};

void SchedTotals(pid_t pid, uint64_t& ns, uint64_t& slices) {
  ns = slices = 0;
  const fs::path tasks = "/proc/" + std::to_string(pid) + "/task";
  std::error_code error;
  for (const auto& task : fs::directory_iterator(tasks, error)) {
    std::ifstream in(task.path() / "schedstat");
    uint64_t run = 0, wait = 0, count = 0;
    if (in >> run >> wait >> count) {
      ns += run;
      slices += count;
    }
  }
}

// Milliseconds from the N that answers the help's first pause to the art's end mark on the
// screens (both, with a caller), and the door's own CPU time in that while: the rest is the
// harness's terminals taking the bytes in.
struct ArtFigures {
  double ms = -1, cpuMs = -1;
};
bool operator<(const ArtFigures& a, const ArtFigures& b) { return a.ms < b.ms; }

ArtFigures ArtMs(const std::string& binary, bool remote, bool internal, const std::string& art) {
  LineSession line;
  if (!StartLine(line, binary, remote, internal, art)) return {};
  Session& s = line.session;
  LineType(line, "H");
  // Where the pause stands depends on the art's last cursor move.
  if (!DoorRunWaitConsole(s.run, "Continue,Stop,Non-stop ?", 20000) ||
      (remote && !DoorRunWaitCaller(s.run, "Continue,Stop,Non-stop ?", 20000))) {
    std::fprintf(stderr, "door_bench: no pause in the help\n");
    EndSession(s);
    return {};
  }
  uint64_t cpuBefore = 0, cpuAfter = 0, slices = 0;
  SchedTotals(s.run.pid, cpuBefore, slices);
  const auto start = Clock::now();
  LineType(line, "N");
  bool ok = s.Wait(1, kArtEnd, kLongWait);
  if (remote && ok && !DoorRunWaitCallerRow(s.run, 1, kArtEnd, kLongWait)) {
    std::fprintf(stderr, "door_bench: the caller's screen has no \"%s\":\n%s\n", kArtEnd, DoorRunCallerText(s.run).c_str());
    ok = false;
  }
  ArtFigures figures;
  figures.ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  SchedTotals(s.run.pid, cpuAfter, slices);
  figures.cpuMs = static_cast<double>(cpuAfter - cpuBefore) / 1e6;
  LineType(line, " ");
  s.Wait(16, kMenuPrompt);
  EndSession(s);
  return ok ? figures : ArtFigures{};
}

// The peer of the caller's figures: the same megabyte written to a socket that a thread of
// this process reads as fast as it can, in the door's flush size.
double SocketPeerMs(const std::string& art) {
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) return -1;
  std::thread reader([fd = pair[1], total = art.size()] {
    std::vector<char> buffer(65536);
    size_t got = 0;
    while (got < total) {
      const ssize_t n = read(fd, buffer.data(), buffer.size());
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
  });
  const auto start = Clock::now();
  for (size_t at = 0; at < art.size();) {
    const ssize_t n = write(pair[0], art.data() + at, std::min<size_t>(4096, art.size() - at));
    if (n <= 0) break;
    at += static_cast<size_t>(n);
  }
  reader.join();
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  close(pair[0]);
  close(pair[1]);
  return ms;
}

IdleFigures IdleAt(const std::string& binary, bool remote, bool internal, const char* where, int seconds) {
  LineSession line;
  if (!StartLine(line, binary, remote, internal, "")) return {};
  Session& s = line.session;
  if (std::strcmp(where, "form") == 0) {
    LineType(line, "A");
    s.Wait(6, "Enter the record title:");
    LineType(line, "Idle\r");
    s.OpenForm();
  } else if (std::strcmp(where, "prompt") == 0) {
    LineType(line, "L");
    s.Wait(22, kListPrompt);
  }
  DoorRunWaitAsleep(s.run, 5000);
  usleep(1500000);  // past the answer's own status-line second
  uint64_t ns0, slices0, ns1, slices1;
  SchedTotals(s.run.pid, ns0, slices0);
  const auto start = Clock::now();
  usleep(static_cast<useconds_t>(seconds) * 1000000);
  SchedTotals(s.run.pid, ns1, slices1);
  const double took = std::chrono::duration<double>(Clock::now() - start).count();
  EndSession(s);
  IdleFigures figures;
  figures.wakesPerSecond = static_cast<double>(slices1 - slices0) / took;
  figures.cpuPercent = static_cast<double>(ns1 - ns0) / 1e9 / took * 100;
  return figures;
}

ArtFigures MedianArt(const std::string& binary, bool remote, bool internal, const std::string& art) {
  std::vector<ArtFigures> runs;
  for (int i = 0; i < 3; ++i) runs.push_back(ArtMs(binary, remote, internal, art));
  std::sort(runs.begin(), runs.end());
  return runs[1];
}

void PrintLine(const char* label, const std::string& binary) {
  const std::string art = GeneratedArt(1 << 20);
  std::printf("  %s\n", label);
  const int paintRuns = getenv("DOOR_BENCH_PAINT_RUNS") ? std::atoi(getenv("DOOR_BENCH_PAINT_RUNS")) : 1;
  for (const bool internal : {false, true}) {
    for (int run = 0; run < paintRuns; ++run) {
      std::printf("    record form paint, %-8s %s system calls\n", internal ? "INTERNAL" : "FOSSIL",
                  PaintCalls(binary, internal).c_str());
      std::fflush(stdout);
    }
  }
  std::vector<double> peers;
  for (int i = 0; i < 3; ++i) peers.push_back(SocketPeerMs(art));
  std::printf("    peer: 1 MB written to a socket being read %8.1f ms  (median of 3)\n", Median(peers));
  const ArtFigures local = MedianArt(binary, false, false, art);
  std::printf("    1 MB of ANSI art, local          %8.1f ms             (median of 3; the door's CPU %.1f ms)\n",
              local.ms, local.cpuMs);
  std::fflush(stdout);
  for (const bool internal : {false, true}) {
    const ArtFigures remote = MedianArt(binary, true, internal, art);
    std::printf("    1 MB of ANSI art, caller, %-8s %8.1f ms  %5.2f x local (the door's CPU %.1f ms, %.2f x)\n",
                internal ? "INTERNAL" : "FOSSIL", remote.ms, remote.ms / local.ms, remote.cpuMs, remote.cpuMs / local.cpuMs);
    std::fflush(stdout);
  }
  const int idleSeconds = getenv("DOOR_BENCH_IDLE_SECONDS") ? std::atoi(getenv("DOOR_BENCH_IDLE_SECONDS")) : 20;
  if (idleSeconds <= 0) return;
  struct Side {
    const char* name;
    bool remote, internal;
  };
  for (const Side side : {Side{"local", false, false}, Side{"FOSSIL", true, false}, Side{"INTERNAL", true, true}}) {
    for (const char* where : {"menu", "form", "prompt"}) {
      const IdleFigures idle = IdleAt(binary, side.remote, side.internal, where, idleSeconds);
      std::printf("    idle %2d s at the %-6s %-8s %5.2f wake-ups/s  CPU %.4f %%\n", idleSeconds, where, side.name,
                  idle.wakesPerSecond, idle.cpuPercent);
      std::fflush(stdout);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::string before;
  std::vector<int> sizes;
  bool lineOnly = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--before") == 0 && i + 1 < argc) {
      before = argv[++i];
    } else if (std::strcmp(argv[i], "--line") == 0) {
      lineOnly = true;
    } else {
      sizes.push_back(std::atoi(argv[i]));
    }
  }
  if (sizes.empty() && !lineOnly) sizes = {10000, 100000, 1000000};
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
    Peers peers;
    peers.dd = dd;
    peers.grep = grep;
    peers.append = MeasureDurableAppend((root / "after").string(), 27);
    peers.sqlite = MeasureSqlite((root / "after").string(), 27);
    std::printf("  append 2292 bytes + fdatasync  %s\n", SpreadText(peers.append).c_str());
    if (peers.sqlite.ok) {
      std::printf("  sqlite insert, WAL, FULL       %s\n", SpreadText(peers.sqlite.insert).c_str());
    } else {
      std::printf("  sqlite: %s\n", peers.sqlite.error.c_str());
    }
    SqliteInserts beside;
    SqliteInserts* sqlite = SqliteInsertsOpen(beside, (root / "after").string()) ? &beside : nullptr;
    if (!before.empty()) {
      Print(("before: " + before).c_str(), Run(before, (root / "before").string(), false, sqlite), peers);
    }
    fs::remove_all(root / "before");
    Print(("after: " + after).c_str(), Run(after, (root / "after").string(), true, sqlite), peers);
    if (sqlite != nullptr) SqliteInsertsClose(beside);
    fs::current_path("/tmp");
    fs::remove_all(root);
    std::fflush(stdout);
  }
  std::printf("\nthe caller's line: a socket on COM1, BBSTYPE EDIT\n");
  if (!before.empty()) PrintLine(("before: " + before).c_str(), before);
  PrintLine(("after: " + after).c_str(), after);
  return 0;
}
