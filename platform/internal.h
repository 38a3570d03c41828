// What the platform's own files share among themselves; nothing above platform/ includes it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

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
// Reads whatever the terminal has waiting, without blocking, into the key decoder.
void TerminalReadWaiting();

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

// Waits (wait.cpp): the descriptor that signals and other threads write to end a wait.
int WaitWakeFd();
