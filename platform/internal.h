// What the platform's own files share among themselves; nothing above platform/ includes it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct pollfd;
struct sockaddr_un;

// The console terminal (console_terminal.cpp). -1 when there is none.
int TerminalInputFd();
int TerminalOutputFd();
bool TerminalIsMemory();       // tests: an in-memory terminal takes the output
bool TerminalIsControlling();
bool TerminalAvoidsStdio();  // standard input and output carry the caller's line  // the process's own terminal (stdin/stdout), not a named device
// The console's terminal went away (hang-up, end of input, EIO); the console is none since.
bool TerminalLost();
// A line endpoint just opened on `fd`: when that is the console's terminal, the console
// becomes none (with a word on standard error), so the caller's keys are never the sysop's.
void TerminalRefuseLine(int fd);
// Writes all of it to the terminal in one write() where the kernel allows; false on failure.
bool TerminalWrite(std::string_view bytes);
// One frame of the renderer (empty: none, only the rest of the last), never waiting for the
// terminal: what it does not take now goes out before the next frame, which is dropped (and a
// whole repaint asked for) while the terminal is still behind. A terminal that takes no byte for the stall bound
// (LineStallBoundMs) is given up as a hung-up one. false when not all of it went out.
bool TerminalWriteFrame(std::string_view bytes);
// Reads whatever the terminal has waiting, without blocking, into the key decoder.
void TerminalReadWaiting();

// Line settings (line_open.cpp), which the console reads too to know the caller's terminals:
// the endpoint a TABRINEL_COMn setting names, without the caller's charset after its last
// comma; the descriptor number of "fd:N" and "telnet:N".
std::string_view LineSettingEndpoint(std::string_view setting);
bool LineParseDescriptor(std::string_view text, int& fd);

// The renderer (console_render.cpp).
void RenderRequestFullRedraw();
void RenderNoteBell();
void RenderNoteResize();  // async-signal-safe
// Called by the screen's write path: draws when output has been pending for a while, so a
// long burst without waits still reaches the sysop's terminal in a few large writes.
void RenderMaybeDraw();
// Draws without checking for signals (the exit path uses it).
void RenderDraw();

// The key decoder's timer (keyboard.cpp): milliseconds until a pending escape sequence
// must be settled, -1 when nothing is pending; and settling it when its time has come.
int KeyboardPendingTimeoutMs();
void KeyboardFeedTerminalBytes(std::string_view bytes);
void KeyboardSettlePending();

// The exit chain (exitchain.cpp).
bool ExitInProgress();
// Standard input to watch for a hang-up while hang-ups end the program (-1: none), and the
// news that it hung up.
int ExitHangupWatchFd();
void ExitNoteHangupOn(int fd);

// Waits (wait.cpp): the descriptor that signals and other threads write to end a wait; how
// many waits have ended so far (news may have come in each).
int WaitWakeFd();
uint64_t WaitsEnded();

// The keyboard's queue (keyboard.cpp): PC key codes from a watcher, taken as typed locally.
void KeyboardQueueCodes(std::string_view codes);

// The published console (console_publish.cpp). Waits add its descriptors to their poll and
// hand back what poll said; the renderer sends each refresh to the watchers.
void PublishAddPollFds(std::vector<struct pollfd>& fds);
void PublishServe(const struct pollfd* fds, size_t count);  // the entries PublishAddPollFds added
void PublishDraw();
void PublishNoteBell();
bool PublishWatched();  // a watcher is attached: its keys are the local keyboard's

// The run directory (console_publish_rundir.cpp).
struct PublishedSocket {
  std::string name;  // node<N>.<pid>.sock
  int node = 0;
  int pid = 0;
};
// Opens (making it when missing) the first usable run directory; -1 when there is none.
int PublishOpenRunDirectory(std::string& path);
std::string PublishSocketName(int node, int pid);
// A door binds its socket under this prefix and renames it once it listens.
constexpr char kPublishPendingPrefix[] = "bind.";
bool PublishParseSocketName(const std::string& name, int& node, int& pid);
bool PublishSocketAddress(int dirFd, const std::string& directory, const std::string& name, struct sockaddr_un& address);
// A connected descriptor, or -errno.
int PublishConnect(int dirFd, const std::string& directory, const std::string& name);
// The sockets of live doors in the directory; stale ones are removed on the way.
std::vector<PublishedSocket> PublishListSockets(int dirFd, const std::string& directory);
