// End-to-end harness: runs the real program in a private directory with a
// pseudo-terminal as the sysop's console and, optionally, a socket as the
// caller's line on COM1. Both sides are rendered by libvterm so tests can ask
// what a person would see on either screen.
//
// Output is drained by a background thread per run, so the door never stalls
// on a full pty or socket buffer while a test is busy elsewhere.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct DoorOptions {
  std::vector<std::string> args;                                  // parameters after the program name
  std::vector<std::pair<std::string, std::string>> files;         // name -> bytes, written before start
  std::vector<std::pair<std::string, std::string>> env;           // extra environment variables
  bool demoFiles = true;  // copy the repository's demo/ directory first; `files` then override
  // A connected socket pair; the door's end is descriptor 3 with TABRINEL_COM1=fd:3 or telnet:3.
  // Stdio: the same socket as the door's standard input and output with TABRINEL_COM1=stdio
  // (a Linux BBS's way); the console is then the pty as the controlling terminal only.
  // Pty: the door started as forkpty() starts it: the one pty is its controlling terminal and
  // descriptors 0, 1 and 2, TABRINEL_COM1=stdio, and the pty's master is the caller (there is
  // no sysop terminal). With Console::ConsolePath the door is also told TABRINEL_CONSOLE=that
  // pty and its standard error is the kept pipe.
  enum class Caller { None, Fd, Telnet, Stdio, Pty } caller = Caller::None;
  bool callerSetting = true;  // false: no TABRINEL_COM1 names the caller (a drop file does)
  // ControllingTty: the pty is the controlling terminal and stdin/stdout/stderr.
  // ConsolePath: TABRINEL_CONSOLE=/dev/pts/N, stdin/stdout/stderr on /dev/null.
  // None: TABRINEL_CONSOLE=none, stdin/stdout/stderr on /dev/null.
  enum class Console { ControllingTty, ConsolePath, None } console = Console::ControllingTty;
  // ControllingTty alone is how a board's forkpty() starts a door (the door leads the pty's
  // session). With shellJob the door is a job of a shell with job control on that pty, as a
  // sysop starts it by hand; the run's pid is then the shell's.
  bool shellJob = false;
  // The caller's terminal: a BBS terminal (code page 437, form feed clears) or an ordinary
  // UTF-8 terminal, which gets the door's bytes as they come.
  enum class CallerTerminal { Cp437, Utf8 } callerTerminal = CallerTerminal::Cp437;
  bool callerAnswers = true;  // false: the caller's terminal never answers (no cursor reports)
  // Telnet only: a client that answers DO TERMINAL-TYPE with this name, and WILL CHARSET by
  // accepting callerCharset from the door's request. Empty: it answers neither, as today.
  std::string callerTerminalType;
  std::string callerCharset;
  std::string lineSuffix;  // appended to TABRINEL_COM1 (",cp437", ",utf8", ",auto")
  int rows = 25, cols = 80;  // the sysop terminal's size
  std::string dir;           // an existing directory to run in instead of a fresh one (kept at stop)
  int uid = -1, gid = -1;    // run as this user and group (the test must be root), -1: as the test
};

struct DoorRunState;  // the pump thread, the two terminals and their lock (harness internals)

struct DoorRun {
  pid_t pid = -1;
  int ptyMaster = -1;      // the sysop terminal's master side
  int ptySlave = -1;       // kept open by the harness so termios can be inspected after exit
  int callerFd = -1;       // the caller's end of the socket pair
  std::string ptyName;     // /dev/pts/N
  std::string dir;         // the private directory the door runs in
  bool ownDir = false;     // created by the harness, removed at stop
  bool keepDir = false;    // set by a test to keep the directory; a failed test keeps it too
  bool exited = false;
  int exitCode = -1;       // exit status, or 128+signal when killed by a signal
  std::shared_ptr<DoorRunState> state;
};

bool DoorRunStart(DoorRun& run, const DoorOptions& options);    // fork/exec TABRINEL_BINARY in run.dir
// Like DoorRunStart, but runs any program (argv[0] is the path) - used to test the harness itself.
bool DoorRunStartProgram(DoorRun& run, const DoorOptions& options, const std::vector<std::string>& argv);

// Runs `tabrinel ARGS` (--nodes, --watch N) in the door's directory with a pty of its own as
// its controlling terminal, as a sysop's second terminal on the same machine would. The
// options' environment, size and user are used; its directory, files and console are not.
bool DoorRunStartWatch(DoorRun& watcher, const DoorRun& door, const std::vector<std::string>& args,
                       DoorOptions options = {});

// `tabrinel --nodes` run that way to its end: its screen (empty and a failed check when it
// did not end with exit code 0).
std::string DoorRunNodes(const DoorRun& door);

void DoorRunTypeConsole(DoorRun& run, std::string_view bytes);  // as the sysop's terminal would send them
void DoorRunTypeCaller(DoorRun& run, std::string_view bytes);

// Until the text appears anywhere on the rendered screen (or on that 1-based row).
bool DoorRunWaitConsole(DoorRun& run, std::string_view text, int timeoutMs = 5000);
bool DoorRunWaitCaller(DoorRun& run, std::string_view text, int timeoutMs = 5000);
bool DoorRunWaitConsoleRow(DoorRun& run, int row, std::string_view text, int timeoutMs = 5000);
// The same, and when the row first showed the text (for timings: the wait itself goes on a
// little for the screen to settle).
bool DoorRunWaitConsoleRowTimed(DoorRun& run, int row, std::string_view text, int timeoutMs,
                                std::chrono::steady_clock::time_point& shown);
bool DoorRunWaitCallerRow(DoorRun& run, int row, std::string_view text, int timeoutMs = 5000);
// Until that row no longer reads `from` (a key's effect, a clock's tick).
bool DoorRunWaitConsoleRowChange(DoorRun& run, int row, std::string_view from, int timeoutMs = 5000);
bool DoorRunWaitCallerRowChange(DoorRun& run, int row, std::string_view from, int timeoutMs = 5000);
// Until that row no longer holds the text anywhere (a prompt wiped by the next screen).
bool DoorRunWaitConsoleRowWithout(DoorRun& run, int row, std::string_view text, int timeoutMs = 5000);
bool DoorRunWaitCallerRowWithout(DoorRun& run, int row, std::string_view text, int timeoutMs = 5000);
// Until the door has read every byte typed on the caller's side so far (the socket holds
// none of them), so what is typed next arrives in a read of its own.
bool DoorRunWaitCallerTaken(DoorRun& run, int timeoutMs = 5000);
// Until the text has stood on the screen at any moment since the start (or since
// DoorRunForgetHistory), for screens that a pause shows and the next step clears. Screens
// are taken between two reads from the door, so one drawn and overwritten within the same
// burst of output is not seen.
bool DoorRunWaitConsoleSeen(DoorRun& run, std::string_view text, int timeoutMs = 5000);
bool DoorRunWaitCallerSeen(DoorRun& run, std::string_view text, int timeoutMs = 5000);
std::vector<std::string> DoorRunConsoleHistory(DoorRun& run);  // each screen as DoorRunConsoleText
void DoorRunForgetHistory(DoorRun& run);  // both sides; keeps only the current screens
// Until the raw bytes received from that side contain `bytes`.
bool DoorRunWaitConsoleBytes(DoorRun& run, std::string_view bytes, int timeoutMs = 5000);
bool DoorRunWaitCallerBytes(DoorRun& run, std::string_view bytes, int timeoutMs = 5000);
// Until that side has received nothing for quietMs (false if that never happens in time).
bool DoorRunWaitConsoleQuiet(DoorRun& run, int quietMs, int timeoutMs = 5000);
bool DoorRunWaitCallerQuiet(DoorRun& run, int quietMs, int timeoutMs = 5000);

// 1-based row; the row's cells as UTF-8, trailing blanks kept to the full width.
std::string DoorRunConsoleRow(DoorRun& run, int row);
std::string DoorRunCallerRow(DoorRun& run, int row);
// The whole screen, rows joined by '\n', trailing blanks trimmed (for failure messages).
std::string DoorRunConsoleText(DoorRun& run);
std::string DoorRunCallerText(DoorRun& run);

// fg/bg are palette indices 0-15 where libvterm reports an indexed colour,
// -1 for the terminal's default, or 0x1000000 | RGB for a direct colour.
struct CellInfo {
  std::string text;
  int fg = -1;
  int bg = -1;
  bool bold = false;
  bool blink = false;
  bool reverse = false;
};
CellInfo DoorRunConsoleCell(DoorRun& run, int column, int row);  // 1-based
CellInfo DoorRunCallerCell(DoorRun& run, int column, int row);
void DoorRunConsoleCursor(DoorRun& run, int& column, int& row);  // 1-based
void DoorRunCallerCursor(DoorRun& run, int& column, int& row);
bool DoorRunConsoleCursorVisible(DoorRun& run);
int DoorRunConsoleBells(DoorRun& run);  // bell characters the sysop's terminal has rung
// The PC colour number (0 black, 1 blue, ... 15 white) of an ANSI palette index as CellInfo
// reports it; `bold` lifts 0-7 to the bright half, as the door's ANSI output intends.
int PcColour(int ansiIndex, bool bold = false);

// Copies of every raw byte received so far from each side.
std::string DoorRunConsoleBytes(DoorRun& run);
const std::string& DoorRunCallerBytes(DoorRun& run);  // valid until the next harness call on this run
void DoorRunClearCallerBytes(DoorRun& run);
std::string DoorRunStderr(DoorRun& run);  // the door's standard error when it is not the pty

// The caller hangs up: the socket is shut down both ways, so the door reads the end of the
// stream and its writes fail, as after a close. A Caller::Pty caller's pty master is closed,
// which hangs up the door's terminal (the kernel sends SIGHUP to its session).
void DoorRunHangUpCaller(DoorRun& run);
// The sysop resizes the terminal window: the pty's size changes (SIGWINCH to its foreground)
// and so does the rendered screen's.
void DoorRunResizeConsole(DoorRun& run, int rows, int cols);
// The sysop's terminal goes away: its pty master is closed (a hang-up of the door's terminal).
void DoorRunHangUpConsole(DoorRun& run);
// The caller stops reading (a stalled client): what the door sends from now on stays in the
// kernel's buffers until they are full, and the caller's screen stands still.
void DoorRunStopReadingCaller(DoorRun& run);
// The sysop's terminal stops taking output (a console nobody reads, a stalled connection).
void DoorRunStopReadingConsole(DoorRun& run);

// The exit code (128+signal if killed by one); kills the process and returns -1 on timeout.
int DoorRunWaitExit(DoorRun& run, int timeoutMs = 10000);
bool DoorRunRunning(DoorRun& run);

std::string DoorRunReadFile(DoorRun& run, const std::string& name);  // bytes of a file in run.dir ("" if absent)
bool DoorRunFileExists(DoorRun& run, const std::string& name);
void DoorRunWriteFile(DoorRun& run, const std::string& name, std::string_view bytes);

// Kill if still running, close everything, remove a private directory unless keepDir.
// Safe to call twice and on a run that never started.
void DoorRunStop(DoorRun& run);

double DoorRunCpuSeconds(DoorRun& run);  // user+system CPU of the running door so far
// Until the door's main thread sleeps in poll(), for a door whose screens nobody can see
// (looked up in /proc every few milliseconds; false at the timeout or when it has exited).
bool DoorRunWaitAsleep(DoorRun& run, int timeoutMs = 5000);

// The pty's line discipline after the door has ended (call before DoorRunStop): back in
// canonical mode with echo, signals and output processing, as a shell expects it; or
// exactly as the door found it.
bool DoorRunConsoleCanonical(DoorRun& run);
bool DoorRunConsoleTermiosRestored(DoorRun& run);
