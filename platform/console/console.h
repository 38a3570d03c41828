// The sysop's console: the emulated text screen, its renderer onto the sysop's terminal,
// the terminal itself, the local keyboard and its key decoder, the PC's key codes and colours.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

// The sysop's console: an emulated PC colour text screen (80 columns by 25 rows, or 50 rows
// in the 8-by-8 font mode) with the CRT-style operations the door was written against, and
// a renderer that mirrors the screen onto the sysop's terminal in UTF-8.
//
// Coordinates given to and taken from the Console* operations are 1-based and relative to
// the current text window, as on the PC; the cells themselves are addressed absolutely.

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
// While held, nothing is drawn on the console's terminal nor read from it (the emulated screen
// goes on): start-up holds a terminal that may yet turn out to be the caller's line, and lets
// go once it knows. A terminal never drawn on is given back without a byte.
void ConsoleHoldFrames(bool hold);
// Standard input is a terminal (a local session has a keyboard there).
bool ConsoleStdinIsTerminal();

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

// Runs the program with an empty command line on the sysop's terminal (handed to it in its
// normal mode) and waits for it; the caller's line is never connected to it. False when it
// could not be started, or there is no visible console.
bool ConsoleRunProgram(const std::string& path);

// The console's watchers: a server that publishes the screen registers here at start-up.
struct ConsoleMirror {
  void (*draw)();     // after every refresh, whether a terminal is here or not
  void (*bell)();     // the screen rang its bell
  bool (*watched)();  // a watcher is attached: its keys are the local keyboard's
};
void ConsoleSetMirror(const ConsoleMirror& mirror);

// For a client mode that draws on the sysop's terminal itself (the watcher): writes the
// bytes as they are; rings the bell with the next frame; the terminal's input, -1 when the
// terminal has gone (or was never there).
bool TerminalWrite(std::string_view bytes);
void RenderNoteBell();
int TerminalInputFd();

// Tests: the renderer's bytes go to the string as if a terminal were attached (nullptr
// detaches it); how many writes it has received since attaching.
void ConsoleAttachMemoryTerminalForTesting(std::string* sink);
int ConsoleTerminalWritesForTesting();
// Tests: the memory terminal's size (0 x 0: unknown, taken as fitting), as after a resize.
void ConsoleSetTerminalSizeForTesting(int columns, int rows);

// Until when (ClockMillis) the bottom row of a terminal smaller than the screen says what
// size the whole screen needs; 0 when it says nothing. A note of the watcher's own waits.
uint64_t ConsoleSizeNoteUntil();

// Key codes as the door's keyboards deliver them: control characters, and the PC scan codes
// of the extended keys (which arrive after a 0). Every floor reads keys, so the names live at
// the bottom.

constexpr uint8_t kKeyNone = 0x00;  // also the first byte of an extended key
constexpr uint8_t kKeyCtrlA = 0x01;
constexpr uint8_t kKeyCtrlC = 0x03;
constexpr uint8_t kKeyCtrlD = 0x04;
constexpr uint8_t kKeyCtrlE = 0x05;
constexpr uint8_t kKeyBackspace = 0x08;
constexpr uint8_t kKeyTab = 0x09;
constexpr uint8_t kKeyLineFeed = 0x0A;
constexpr uint8_t kKeyCtrlK = 0x0B;
constexpr uint8_t kKeyEnter = 0x0D;
constexpr uint8_t kKeyCtrlN = 0x0E;
constexpr uint8_t kKeyCtrlQ = 0x11;
constexpr uint8_t kKeyCtrlR = 0x12;
constexpr uint8_t kKeyCtrlS = 0x13;
constexpr uint8_t kKeyCtrlX = 0x18;
constexpr uint8_t kKeyEsc = 0x1B;
constexpr uint8_t kKeyDel = 0x7F;

// The WordStar cursor diamond (Ctrl-E up, Ctrl-X down, Ctrl-D right, Ctrl-S left): the door's
// line input hands the caller's cursor keys on as these, because a line entry or a pause
// takes one byte per key and these are what BBS callers' editors already use.
constexpr uint8_t kKeyDiamondUp = kKeyCtrlE;
constexpr uint8_t kKeyDiamondDown = kKeyCtrlX;
constexpr uint8_t kKeyDiamondRight = kKeyCtrlD;
constexpr uint8_t kKeyDiamondLeft = kKeyCtrlS;

constexpr uint8_t kScanShiftTab = 15;
constexpr uint8_t kScanAltQ = 16;  // the first of the QWERTYUIOP row
constexpr uint8_t kScanAltI = 23;
constexpr uint8_t kScanAltA = 30;  // the first of the ASDFGHJKL row
constexpr uint8_t kScanAltD = 32;
constexpr uint8_t kScanAltF = 33;
constexpr uint8_t kScanAltH = 35;
constexpr uint8_t kScanAltZ = 44;  // the first of the ZXCVBNM row
constexpr uint8_t kScanAltC = 46;
constexpr uint8_t kScanF1 = 59;    // F1 to F10 are 59 to 68
constexpr uint8_t kScanF5 = 63;
constexpr uint8_t kScanF6 = 64;
constexpr uint8_t kScanF10 = 68;
constexpr uint8_t kScanHome = 71;
constexpr uint8_t kScanUp = 72;
constexpr uint8_t kScanPageUp = 73;
constexpr uint8_t kScanLeft = 75;
constexpr uint8_t kScanRight = 77;
constexpr uint8_t kScanEnd = 79;
constexpr uint8_t kScanDown = 80;
constexpr uint8_t kScanPageDown = 81;
constexpr uint8_t kScanInsert = 82;
constexpr uint8_t kScanDelete = 83;

// The PC's colour numbers against ANSI's. The PC counts 0 black, 1 blue, 2 green, 3 cyan,
// 4 red, 5 magenta, 6 brown, 7 light grey (8 to 15 the bright forms); ANSI counts 0 black,
// 1 red, 2 green, 3 yellow, 4 blue, 5 magenta, 6 cyan, 7 white. The two orders swap blue with
// red and cyan with brown, so the one table maps either way.

constexpr int kPcToAnsiColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

constexpr int PcToAnsiColour(int pc) { return kPcToAnsiColour[pc & 7]; }
constexpr int AnsiToPcColour(int ansi) { return kPcToAnsiColour[ansi & 7]; }

static_assert([] {
  for (int c = 0; c < 8; ++c) {
    if (AnsiToPcColour(PcToAnsiColour(c)) != c) return false;
  }
  return true;
}(), "the colour order is its own inverse");

// The local keyboard: the console terminal's input decoded to the PC keyboard's codes.
// An extended key arrives as 0 followed by its scan code, as KeyboardReadKey gives it on
// two calls. With no visible console no key ever arrives.

bool KeyboardKeyPressed();   // never blocks
// Blocks (in the kernel) until a key is there; Enter at once when neither a console nor a
// watcher could ever send one.
uint8_t KeyboardReadKey();
// Drops every key typed and not yet read, a half-received escape sequence too.
void KeyboardDropTypeAhead();
// The same, and then one more key that was already on its way (a whole extended key): what
// a screen calls before it asks the sysop anything, so no stale key answers it.
void KeyboardDropTypeAheadAndNextKey();

// Reads one line from the local keyboard with the console's ordinary editing (echo,
// backspace), up to Enter. Used by the local logon prompts.
std::string KeyboardReadLine(int maximum);

// PC key codes from a watcher, taken as typed locally.
void KeyboardQueueCodes(std::string_view codes);
// In-memory key source for tests: the bytes are decoded as if the terminal had sent them.
void KeyboardInjectTerminalBytes(std::string_view bytes);

// Bytes from a terminal turned into PC keyboard codes, for every reader of keys: the sysop's
// terminal, and the caller's terminal as the application reads it and as the door's line
// input reads it.
//
// Modelled on tmux's tty-keys: a table of {sequence, key}, a lookup with an explicit
// "partial match" answer, and a timer that settles a prefix nobody completed (a lone ESC
// becomes the ESC key). Where it differs: keys come out as the PC's codes (an extended key is
// 0 and then its scan code), a sequence that is well formed but unknown is dropped whole
// instead of being typed, and each reader has a profile of its own, with its own table and
// its own answer to what an ESC that starts no known sequence is:
//
//   Console     the sysop's terminal: xterm, VT and Linux console keys, Alt and meta letters,
//               UTF-8 folded into code page 437; a NUL is dropped, DEL is Backspace, LF is
//               Enter; ESC and a byte that starts nothing is dropped with it.
//   CallerApp   the caller's terminal under the application's key reader: the ANSI and VT
//               editing keys, and DoorWay (a 0 and then the scan code, as the PC's keyboard
//               gives it); ESC and a byte that starts nothing is the ESC key, and that byte is
//               read anew. DEL is Backspace.
//   CallerLine  the caller's cursor keys under the door's line input, which takes one byte per
//               key: ESC "[" and a final A to D (one parameter digit allowed) become the
//               WordStar diamond's control codes. It is fed keys (from either keyboard), and its
//               reader settles it as soon as nothing more is waiting rather than by a clock;
//               ESC "[" waits for its final however long that takes; ESC and anything else is
//               the ESC key and then that key exactly as it came. DEL is Backspace.

enum class KeyProfile : uint8_t { Console, CallerApp, CallerLine };

constexpr uint64_t kKeyEscapeSettleMillis = 30;          // the sysop's terminal is local
constexpr uint64_t kKeyCallerEscapeSettleMillis = 50;    // a terminal sends one key's bytes together
constexpr uint64_t kKeyDoorWaySettleMillis = 500;        // the scan code follows its 0 at once, even at 300 bps
constexpr uint64_t kKeyNoDeadline = UINT64_MAX;          // pending, but only another key settles it

struct KeyDecoder {
  KeyProfile profile = KeyProfile::Console;
  std::string pending;       // bytes of an unfinished sequence
  uint64_t lastByteAt = 0;   // when the newest pending byte arrived
};

// Decodes the bytes that arrived at `now`, appending PC key codes to `keys`. On a profile
// settled by a clock, what waited past its settle time is settled before the new bytes join.
void KeyDecoderFeed(KeyDecoder& decoder, std::string_view bytes, uint64_t now, std::deque<uint8_t>& keys);
// Settles what is pending once its deadline has come; a `now` of kKeyNoDeadline settles
// whatever has a deadline at all (a reader that stopped waiting for more).
void KeyDecoderSettle(KeyDecoder& decoder, uint64_t now, std::deque<uint8_t>& keys);
// The time by which the pending bytes must be settled; 0 when nothing is pending.
uint64_t KeyDecoderDeadline(const KeyDecoder& decoder);
