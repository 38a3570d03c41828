// The sysop's console: an emulated PC colour text screen (80 columns by 25 rows, or 50 rows
// in the 8-by-8 font mode) with the CRT-style operations the door was written against, and
// a renderer that mirrors the screen onto the sysop's terminal in UTF-8.
//
// Coordinates given to and taken from the Console* operations are 1-based and relative to
// the current text window, as on the PC; the cells themselves are addressed absolutely.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

constexpr int kScreenColumns = 80;
constexpr int kScreenMaxRows = 50;

// Text modes, numbered as the PC BIOS and CRT unit number them.
constexpr int kTextModeColour80 = 3;
constexpr int kTextModeFont8x8 = 256;  // added to a mode: 43 rows on EGA, 50 on VGA

struct ScreenCell {
  uint8_t ch;    // code page 437
  uint8_t attr;  // bits 0-3 foreground, 4-6 background, 7 blink
};

struct TextScreen {
  int rows;  // 25 or 50
  ScreenCell cells[kScreenMaxRows][kScreenColumns];
  int cursorColumn, cursorRow;  // absolute, 1-based
  int windowLeft, windowTop, windowRight, windowBottom;  // absolute, inclusive
  uint8_t textAttr;
  int cursorStart, cursorEnd;  // scan lines; start bit 5 set hides the cursor
  int mode;                    // kTextModeColour80, plus kTextModeFont8x8
};

// The one screen of the process. Everything above reads and writes it through the
// operations below; SaveLocalScreen copies its cells directly, as the door copied B800h.
extern TextScreen textScreen;

// Opens the console named by TABRINEL_CONSOLE (unset: the controlling terminal when standard
// input and output are a terminal; "none": no visible console; a path: that terminal), puts
// it in raw mode and installs the terminal restore on every way out. Returns whether a
// visible console is present. The emulated screen works either way.
bool ConsoleOpen();
// Gives the terminal back in the state it was found (idempotent; safe from signal handlers).
void ConsoleRestoreTerminal();
// Hands the terminal to another program (a shell) in its normal mode, and takes it back.
void ConsoleSuspend();
void ConsoleResume();
bool ConsoleVisible();
// When true the console may not use standard input and output (they carry the caller's line);
// an open console on them becomes none, silently (call it before anything is drawn).
void ConsoleAvoidStdio(bool avoid);
// Whether standard input and output are the door's controlling terminal and the door leads
// that terminal's session: started on a pty of its own, as a board's forkpty() starts it,
// not as a job of a sysop's shell (which gives each job a process group of its own).
bool ConsoleStdioIsLaunchPty();

int ConsoleTextMode();
void ConsoleSetTextMode(int mode);  // resets the window to the whole screen, clears it
int ConsoleRows();

void ConsoleWindow(int left, int top, int right, int bottom);  // absolute coordinates
void ConsoleGotoXY(int column, int row);  // window-relative; a position outside is ignored
int ConsoleWhereX();
int ConsoleWhereY();
void ConsoleTextColor(int colour);       // 0-15, plus 128 for blink
void ConsoleTextBackground(int colour);  // 0-7
void ConsoleClrScr();
void ConsoleClrEol();
// Writes at the cursor in textAttr: bell sounds, backspace moves left within the window,
// line feed moves down (scrolling the window at its bottom), carriage return goes to the
// window's first column; every other byte shows as its code page 437 glyph. Wraps at the
// window's right edge.
void ConsoleWrite(std::string_view text);
void ConsoleWriteLn(std::string_view text);
// Shows the byte as its glyph even where ConsoleWrite would act on it.
void ConsolePutGlyph(uint8_t ch);
void ConsoleSetCursorShape(int start, int end);

// Draws what changed since the last refresh on the terminal. Called before every wait and
// pause; output in between is coalesced.
void ConsoleRefresh();

// Tests: the renderer's bytes go to the string as if a terminal were attached (nullptr
// detaches it); how many writes it has received since attaching.
void ConsoleAttachMemoryTerminalForTesting(std::string* sink);
int ConsoleTerminalWritesForTesting();
