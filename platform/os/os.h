// The operating system under the door: the DOS clock and delays, the waits every key
// read sleeps in, the exit chain, files, the command line and running another program.
// Nothing here knows a subsystem above it: what must happen before or during a wait, or on
// the way out, registers itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct pollfd;

// clock.cpp: the DOS clock and millisecond delays. The wall clock (ClockGetTime, ClockGetDate)
// is for dates and times shown or stored; every duration is measured on ClockMillis, which a
// daylight-saving change or a step of the system clock does not move.

struct ClockTime {
  int hour, minute, second, hundredths;
};
struct ClockDate {
  int year, month, day, weekday;  // weekday 0 = Sunday
};

ClockTime ClockGetTime();
ClockDate ClockGetDate();
uint64_t ClockMillis();  // monotonic
// Runs what a wait runs first (WaitPrepare), then sleeps without using the CPU.
void Delay(int milliseconds);

// Tests move the clocks; the door never calls these. A wall-clock offset alone is a step of
// the system clock; ClockPassForTesting lets time pass on both clocks.
void ClockSetOffsetForTesting(int64_t seconds);
void ClockSetMonotonicOffsetForTesting(int64_t milliseconds);
void ClockPassForTesting(int64_t seconds);
// Tests that type faster than a person (the fuzz entries) end every Delay at once; the flush
// hooks and the console refresh still run. The door never calls this.
void ClockSkipDelaysForTesting(bool skip);

// wait.cpp: blocking waits. Every key wait of the door passes through WaitForEvent, which
// first runs the flush hooks (every line's transmit buffer) and the sources' preparations
// (the console's refresh), then sleeps in poll() until the local keyboard, a line, a watcher
// or an emulated device has news, or the timeout passes.

void WaitForEvent(int timeoutMs);
// Sleeps for the time given, but not through the end of the program: a terminating signal
// or a hang-up that ends the session ends it from here at once.
void WaitPause(int milliseconds);
// File descriptors whose readability ends a wait (line endpoints register theirs).
void WaitWatchFd(int fd);
void WaitUnwatchFd(int fd);
// Ends a wait in progress from another thread (the emulated UART's receiver) or from a
// signal handler (async-signal-safe).
void WaitWake();
// How many waits have ended so far (news may have come in each).
uint64_t WaitsEnded();
// Hooks run before every wait and delay: the line layer flushes its buffers here.
using WaitFlushHook = void (*)();
void WaitAddFlushHook(WaitFlushHook hook);
// The flush hooks, then every source's preparation: what a wait or delay does first.
void WaitPrepare();

// A subsystem above that a wait must serve: the console's terminal, the watch socket.
// Sources are served in the order they were added; any member may be left null.
struct WaitSource {
  // Runs before every wait and delay, after the flush hooks.
  void (*prepare)();
  // Adds descriptors to the poll set. A pause (`pausing`) serves hang-ups and watchers
  // but leaves keys waiting for the next wait.
  void (*add)(std::vector<struct pollfd>& fds, bool pausing);
  // What poll said of the entries `add` put in, in order.
  void (*serve)(const struct pollfd* fds, size_t count);
  // Milliseconds until something pending must be settled, -1 when nothing is; and the
  // settling, after every wait.
  int (*deadlineMs)();
  void (*settle)();
};
void WaitAddSource(const WaitSource& source);

// How long output may wait for a reader that takes no byte at all before that reader counts
// as gone: TABRINEL_STALL_SECONDS (1 to 86400), default 60.
constexpr int kWaitDefaultStallSeconds = 60;
uint64_t WaitStallBoundMs();

// exit.cpp: exit procedures and the general I/O-error exit. Every end of the program passes
// through ProgramExit, which runs the installed procedures in the reverse order of
// installation (the last installed runs first), then the final hooks and the restorers, and
// ends with the given code.

using ExitProc = void (*)();

void ExitChainInstall(ExitProc proc);
[[noreturn]] void ProgramExit(int code);
// The exit code of a command line the program does not take, or a session it cannot run.
constexpr int kExitUsage = 2;
// Run-time error numbers of the I/O-error exit, as DOS numbered them.
constexpr int kErrorFileNotFound = 2;
constexpr int kErrorAccessDenied = 5;
constexpr int kErrorRead = 100;          // a disk read error, or a read past the end
constexpr int kErrorWrite = 101;
constexpr int kErrorNumberFormat = 106;  // a number line that holds no valid number

// An input or output failure nobody tests for: the exit procedures run, the console shows
// "Runtime error N", then the file it happened on (with the line, for a configuration file)
// and the system's reason when the caller knows them, and the program ends with N as its
// exit code. The report is also kept for after the door's screen is gone (ExitKeepLine).
[[noreturn]] void IoErrorExit(int errorNumber, std::string_view file = {}, std::string_view detail = {});
// For exit procedures (the log): the file and reason of the I/O-error exit in progress.
const std::string& ExitIoErrorFile();
const std::string& ExitIoErrorDetail();
// A line that must outlast the door's screen (why the door ended): once the restorers have
// given the terminal back, the writer the console registered shows it there; when there is
// none, or it did not show it and gives false, standard error gets it. A writer that must keep
// it off standard error (the caller's line) gives true without showing it.
void ExitKeepLine(std::string_view line);
using ExitLineWriter = bool (*)(std::string_view line);
void ExitSetKeptLineWriter(ExitLineWriter writer);
// SIGINT and SIGTERM end the program through ProgramExit(1) at the next wait or refresh (a
// second one before that restores the terminal and ends at once, also with 1); SIGHUP is
// recorded for the line layer (a hang-up); SIGPIPE is ignored.
void ExitChainInstallSignalHandlers();
bool ExitHangupSeen();
// Whether a hang-up ends the program (through ProgramExit(0), at the next wait or pause): a
// SIGHUP, the console's terminal going away, or standard input (a terminal, pipe or socket
// that is not the caller's line) ending. True until the door knows its session is remote,
// where only the line's own hang-up counts and a lost console just becomes none.
void ExitSetHangupEnds(bool ends);
// Called by every wait: ends the program when a terminating signal or an ending hang-up
// arrived.
void ExitCheckSignals();
// For exit procedures: how the program is ending and with which exit code.
enum class ExitCause { Ordinary, IoError, Signal, Hangup /* the terminal or the line's standard input */ };
ExitCause ExitCauseInProgress();
int ExitCodeInProgress();
bool ExitInProgress();

// What the subsystems above add to every way out. A restorer puts back what the process
// changed outside itself (a terminal's mode); restorers run last, and also from the signal
// handler of a second terminating signal, so each must be async-signal-safe. A final hook
// runs before them on an ordinary end only (the console draws its last frame there).
using ExitRestorer = void (*)();
void ExitAddRestorer(ExitRestorer restorer);
void ExitAddFinalHook(ExitProc hook);
// Hang-ups the chain cannot see itself: whether the console's terminal went away, and
// whether the console reads standard input itself (its hang-up is then the console's to see).
using ExitQuery = bool (*)();
void ExitSetConsoleQueries(ExitQuery terminalLost, ExitQuery readsStdin);
// For a test that caught an end and goes on: no end in progress, so the next one is recorded
// and the waits check signals again, and no line kept from it (a fuzz run would pile them up).
// Installed procedures stay.
void ExitChainResetForTesting();

// files.cpp, files_views.cpp: DOS-style files. Names are found without regard to letter case, as on DOS (a directory
// scan when the exact name is absent); new files get the spelling the door gives.

// The path on disk for a DOS name: the exact name when it exists, else the first directory
// entry whose name matches it without regard to case, else the name as given.
std::string DosResolveName(std::string_view name);
// DOS directory search, "*" and "?" allowed in the last component; every entry kind counts.
bool DosFindFirst(std::string_view pattern);

enum class DosOpenMode { Read, ReadWrite, Create /* truncates, or makes it */, CreateOrOpen };

struct DosFile {
  int fd = -1;
};

bool DosOpen(DosFile& file, std::string_view name, DosOpenMode mode);
// A file without a name in the directory of `path`, for scratch data: nothing is left
// behind when it is closed or the program dies. False where the file system has none.
bool DosOpenScratch(DosFile& file, std::string_view path);
void DosClose(DosFile& file);
int64_t DosFileSize(const DosFile& file);
// Reads up to count bytes at offset; gives the number read, -1 on error.
int64_t DosReadAt(DosFile& file, int64_t offset, void* buffer, size_t count);
// Writes all count bytes at offset; false on error (a full disk).
bool DosWriteAt(DosFile& file, int64_t offset, const void* buffer, size_t count);
bool DosSync(DosFile& file);
// Starts writing the given bytes out to the disk without waiting, so that a later DosSync of
// a long file finds most of it written already. Only a hint: nothing is reported.
void DosStartWriteOut(DosFile& file, int64_t offset, int64_t count);
// What tells one state of a file from another: anything that writes it changes its size or
// its times (the change time cannot be set back from outside), a new copy has a new inode.
struct DosFileIdentity {
  int64_t size = -1;
  int64_t modifiedNs = 0;
  int64_t changedNs = 0;
  uint64_t inode = 0;
  uint64_t device = 0;
};
bool DosIdentify(const DosFile& file, DosFileIdentity& identity);
bool DosIdentifyName(std::string_view name, DosFileIdentity& identity);  // links followed
bool operator==(const DosFileIdentity& a, const DosFileIdentity& b);
// Makes a rename in the directory that holds `path` durable.
bool DosSyncDirectory(std::string_view path);
// The file a path stands for once symbolic links of its last component are followed, even
// to a target that does not exist yet; the path itself when it is no link (or absent).
std::string DosFollowLinks(std::string_view path);
// A read-only view of length bytes from offset (a multiple of 4096), for passes over a
// large file that would otherwise copy it block by block; nullptr when it cannot be mapped.
const uint8_t* DosMapRead(DosFile& file, int64_t offset, size_t length);
void DosUnmapRead(const uint8_t* view, size_t length);
// Advisory whole-file lock shared between the nodes of one directory (fcntl); blocks.
bool DosLock(DosFile& file, bool exclusive);
void DosUnlock(DosFile& file);
// Replaces `to` by `from` in one atomic step.
bool DosRename(std::string_view from, std::string_view to);
bool DosRemove(std::string_view name);
// The system's message for the last file operation above (or below) that failed.
std::string DosErrorText();

// files_durable.cpp: what a save needs to be durable and to fail before it writes anything.
// The record's data on the disk (fdatasync).
bool DosSyncData(DosFile& file);
// Room on the disk for the bytes from offset on, claimed now so that writing them later
// cannot find the disk full; `keepSize` leaves the file's size as it is. True also where the
// file system cannot reserve (nothing to claim there).
bool DosReserve(DosFile& file, int64_t offset, int64_t length, bool keepSize);
// A new file at `path`, never through a name found there: whatever entry stands there (a
// stale file, a planted link) is removed, not followed, and the file made exclusively.
bool DosCreateNew(DosFile& file, std::string_view path);
// The regular file at `path` opened for writing in place, made when missing, never through a
// link: a link standing there is removed and the file made anew. False for anything else
// that is no regular file (a directory, a FIFO).
bool DosOpenInPlace(DosFile& file, std::string_view path);
// Whether `path` is (not a link to) the very file open in `file`.
bool DosIsFileAt(const DosFile& file, std::string_view path);
bool DosTruncate(DosFile& file, int64_t size);
// count bytes from one file to another, in the kernel where it can (copy_file_range).
bool DosCopyRange(DosFile& from, int64_t fromOffset, DosFile& to, int64_t toOffset, int64_t count);
// Whether DosCopyRange on the file's file system copies the page cache in the kernel (ext2,
// ext3, ext4: no shared blocks), where reading and writing large chunks is faster; where
// blocks can be shared (btrfs, XFS) or the server copies (NFS), the kernel's copy wins.
bool DosCopyIsPageCopy(const DosFile& file);
// Removes `name`; true when it is gone, also when it was not there.
bool DosRemoveIfPresent(std::string_view name, bool& removed);
// The first bytes of the regular file at `path` (never through a link) overwritten and on
// the disk: inside the blocks the file holds, without a change of size, that costs no
// journal commit. False, `present` false, when there is nothing at `path`; false too when
// the file cannot be opened for writing or is no regular file.
bool DosOverwriteDurably(std::string_view path, const void* bytes, size_t count, bool& present);
// Whether this process may write the file or directory (a read-only file system counts).
bool DosWritable(std::string_view path);

// directory.cpp: the working directory, where the door's fixed file names are looked up.
// On failure `error` gets the system's reason.
bool DosChangeDirectory(std::string_view path, std::string& error);

// A log shared by the nodes of one directory. The path is taken as given
// (not looked up without regard to case); the file is made when missing. Each append is one
// write() on a descriptor opened with O_APPEND, so lines from several processes never mix.
// Nothing here blocks: the open refuses what is not a regular file (a FIFO, a device), and
// an append the file cannot take at once is false. On failure `error` gets the reason.
bool DosOpenAppend(DosFile& file, std::string_view path, std::string& error);
bool DosAppend(DosFile& file, std::string_view bytes);

// params.cpp: the command line and the environment.

void ParamInit(int argc, char** argv);
int ParamCount();
std::string ParamStr(int index);  // 1-based; a missing parameter reads as empty
// Takes parameter `index` (1-based) out of the list; later ones move up.
void ParamErase(int index);
std::string EnvGet(const char* name);  // empty when unset

// process.cpp: runs the program with an empty command line on the terminal given (in its
// normal mode) and waits for it; no other descriptor of the door reaches it, least of all
// the caller's line. `controlling`: the terminal is the door's controlling terminal, so the
// door takes its foreground back afterwards; otherwise the program gets it as its own. False
// when it could not be started.
bool ProcessRun(const std::string& path, int inFd, int outFd, bool controlling);

// notice.cpp: a line for the sysop from a floor that cannot reach the console (a line
// endpoint that cannot be opened, a run-time error). The console takes them once it
// registers; NoticeWrite is false when no sysop can see the line there.
using NoticeWriter = bool (*)(std::string_view line);
using NoticeShower = void (*)();
void NoticeSetSink(NoticeWriter write, NoticeShower show);
bool NoticeWrite(std::string_view line);
void NoticeShowNow();  // draws what was written, at once

// com_setting.cpp: the caller's endpoint each COM port is given in the environment
// (TABRINEL_COMn), and the form of such a setting, which the console reads too, to tell the
// caller's terminals from its own. The caller's charset may follow the endpoint after its last
// comma: one of kComCharsetWords, in any letter case.
constexpr const char* kComCharsetWords[] = {"cp437", "utf8", "auto"};
std::string ComSettingFromEnvironment(int com);  // empty when unset
// The endpoint without the charset; the charset word's index in kComCharsetWords, or -1.
std::string_view ComSettingEndpoint(std::string_view setting);
int ComCharsetWordIndex(std::string_view word);
// The descriptor number of "fd:N" and "telnet:N".
bool ComSettingDescriptor(std::string_view text, int& fd);
// Every endpoint the line opens is announced here, so the console can give up a terminal
// that turns out to be the caller's.
using ComOpenedHook = void (*)(int fd);
void ComSetOpenedHook(ComOpenedHook hook);
void ComNoteOpened(int fd);

// service_start.cpp: what a door started as a service of its own (socket activation, inetd,
// SSH) finds in its process.

enum class ServiceActivationState {
  None,        // no LISTEN_PID or LISTEN_FDS, or LISTEN_FDS 0
  Malformed,   // one of them missing or not a number
  NotOurs,     // LISTEN_PID names another process (a wrapper that did not exec)
  WrongCount,  // LISTEN_FDS is not 1
  Closed,      // descriptor 3 is not open
  NotSocket,   // descriptor 3 is no socket
  Listener,    // descriptor 3 is a listening socket (Accept=no)
  Connection,  // descriptor 3 is the caller's connection
};
struct ServiceActivation {
  ServiceActivationState state = ServiceActivationState::None;
  int fd = -1;     // the caller's connection (3) when there is one
  long pid = 0;    // LISTEN_PID as given
  int count = 0;   // LISTEN_FDS as given
};
// Reads the activation's descriptors once and keeps what it found; LISTEN_PID, LISTEN_FDS and
// LISTEN_FDNAMES are taken out of the environment whatever they say, so nothing the door
// starts inherits them. The first call is made as the program loads, before anything of
// its own can take descriptor 3.
ServiceActivation ServiceStartReadActivation();
// Standard input is a stream socket (the connection inetd passes).
bool ServiceStartStdinIsSocket();
// "host:port" of a TCP socket's other end; "" for anything else.
std::string ServiceStartPeer(int fd);
// Sends one line (CR LF added) to a caller who cannot be served, waiting at most two seconds
// for a caller who reads nothing, then shuts the connection.
void ServiceStartTellCaller(int fd, std::string_view line);
// "tabrinel: " and the line on standard error, for whatever started the door (the journal).
void ServiceStartError(std::string_view line);
// Whether the directory belongs to the user the door runs as.
bool ServiceStartOwnsDirectory(std::string_view path);

// node_lock.cpp: the free-node lock, one file node<N>.lock per node in the directory
// `dirFd` (the run directory), held until the process ends.
// The lowest node in first..last whose lock this process takes; 0 when every one is held by
// another door; -errno when the directory cannot hold a lock.
int NodeLockTakeFree(int dirFd, int first, int last);
// That node's lock: 1 taken, 0 held by another door, -errno when it cannot be had.
int NodeLockTake(int dirFd, int node);
// Gives the node up before the process ends; the door never does.
void NodeLockReleaseForTesting();

// workers.cpp: a long pass split over the processors. The workers block every signal, so
// the door's handlers (the carrier, the sysop's Ctrl-C) run only on its own thread.
// The processors this process may run on, at least 1.
int WorkersAvailable();
// work(context, i) for every i below count, at once, the first on the calling thread; returns
// when all have. A worker that cannot be started runs on the calling thread after the rest.
void WorkersRun(int count, void (*work)(void* context, int worker), void* context);
// The files closed on a thread of its own, which nothing waits for: the last descriptor of a
// large file no longer in any directory frees its blocks, tens of milliseconds at a million
// records. Closed at once when no thread can be had. The list is emptied.
void WorkersCloseBehind(std::vector<DosFile>& files);
// What the workers' buffers took, given back to the system once they are freed: the
// allocator keeps a pool for each thread, and a door that rebuilt once would otherwise hold
// it for the rest of the session.
void WorkersGiveBackMemory();
