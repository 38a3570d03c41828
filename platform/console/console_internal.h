// What the console's files share among themselves; nothing outside console/ includes it.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <atomic>
#include <string>
#include <string_view>

#include "platform/console/console.h"

// terminal_mode.cpp: the sysop's terminal, its raw mode and giving it back.
struct TerminalState {
  bool opened = false;
  bool visible = false;
  bool avoidStdio = false;
  bool ownsFd = false;       // opened from a path, closed at the end
  bool controlling = false;  // standard input and output themselves
  bool suspended = false;
  bool lost = false;         // the terminal went away (hang-up, end of input, EIO)
  int inFd = -1, outFd = -1;
  bool haveSaved = false;
  struct termios saved;
  std::string* memory = nullptr;  // tests
  int memoryWrites = 0;
  // The door's frames go out on a description of the terminal of the door's own, without
  // blocking, so a terminal nobody reads never holds the caller (-1: none could be opened).
  int frameFd = -1;
  std::string pendingFrame;   // what of the last frame the terminal has not taken yet
  uint64_t stalledSince = 0;  // ms since the terminal last took a byte; 0 while it takes them
  bool held = false;          // nothing drawn nor read yet: it may turn out to be the caller's
};
// The door has drawn on the terminal (its alternate screen) since it was last given back.
extern std::atomic<bool> terminalTakenOver;
extern TerminalState terminal;
extern std::atomic<bool> rawActive;
// Restores colours and the cursor when the terminal is handed back, and the screen that was
// there before the door (the door draws on the terminal's alternate screen).
constexpr char kTerminalGiveBack[] = "\x1b[0m\x1b[?25h\x1b[?1049l";
constexpr char kTerminalTakeOver[] = "\x1b[?1049h";

void TerminalEnterRawMode();
// Redraws the whole screen when the sysop's window changes size.
void TerminalInstallWindowChange();
// From here on there is no visible console: the emulated screen goes on in memory.
void TerminalDrop();
// The terminal hung up or failed: its modes cannot be given back any more, and a session
// that has no other terminal ends (see ExitCheckSignals).
void TerminalLose();
int TerminalOutputFd();
bool TerminalLost();
// Registers the console with the waits, the exit chain and the notices; once, before main.
void TerminalRegisterWithOs();

// terminal_choice.cpp: which terminal is the console.
// Standard input and output carry the caller's line.
bool TerminalAvoidsStdio();
// The device number of the terminal itself; false when it cannot be told.
bool TerminalRealDevice(int fd, dev_t& device);
// A line endpoint just opened on `fd`: when that is the console's terminal, the console
// becomes none (with a word on standard error), so the caller's keys are never the sysop's.
void TerminalRefuseLine(int fd);

// terminal_output.cpp: what goes to the terminal and what comes from it.
void TerminalWriteAll(int fd, const char* data, size_t length);
// A description of the terminal of its own, non-blocking, for the door's frames.
void TerminalOpenFrameDescription();
void TerminalCloseFrameDescription();
// One frame of the renderer (empty: none, only the rest of the last), never waiting for the
// terminal: what it does not take now goes out before the next frame, which is dropped (and a
// whole repaint asked for) while the terminal is still behind. A terminal that takes no byte
// for the stall bound (WaitStallBoundMs) is given up as a hung-up one. false when not all of it
// went out.
bool TerminalWriteFrame(std::string_view bytes);
// Reads whatever the terminal has waiting, without blocking, into the key decoder.
void TerminalReadWaiting();
bool TerminalIsMemory();  // tests: an in-memory terminal takes the output

// render.cpp
void RenderRequestFullRedraw();
void RenderNoteResize();  // async-signal-safe
// Called by the screen's write path: draws when output has been pending for a while, so a
// long burst without waits still reaches the sysop's terminal in a few large writes.
void RenderMaybeDraw();
// Draws without checking for signals (the exit path uses it).
void RenderDraw();
// The watchers of the console, when a server publishes it (all null otherwise).
extern ConsoleMirror renderMirror;

// keyboard.cpp: the key decoder's timer: milliseconds until a pending escape sequence must
// be settled, -1 when nothing is pending; and settling it when its time has come.
int KeyboardPendingTimeoutMs();
void KeyboardFeedTerminalBytes(std::string_view bytes);
void KeyboardSettlePending();
