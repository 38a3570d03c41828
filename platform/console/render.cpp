// Mirrors the emulated text screen onto the sysop's terminal.
//
// Our own renderer rather than a curses library: the door's screen is PC cells (a code page
// 437 byte and an attribute each), written from a second copy of B800h-style memory by
// screen saves and restores; curses would translate characters through the locale, keep a
// screen model of its own that these direct copies bypass, and pick its own escape
// sequences. Here the last drawn screen is kept beside the live one, a refresh sends only
// the cells that differ, and all of one refresh goes out in a single write().
#include <atomic>
#include <cstring>
#include <string>

#include "platform/os/os.h"
#include "platform/console/console.h"
#include "platform/text/text.h"
#include "platform/console/console_internal.h"

namespace {

constexpr uint64_t kBurstDrawMillis = 50;
// Within a burst the clock is read at every so many changes only: a read costs about as
// much as putting a character on the screen.
constexpr int kBurstClockEvery = 32;

struct RenderState {
  ScreenCell drawn[kScreenMaxRows][kScreenColumns];
  int drawnRows = 0;
  bool fullRedraw = true;
  int bells = 0;
  int termAttr = -1;  // the terminal's current attribute, -1 unknown
  int termColumn = 0, termRow = 0;  // where the terminal's cursor is, 0 unknown
  int cursorShown = -1;             // -1 unknown
  int cursorColumn = 0, cursorRow = 0;
  uint64_t pendingSince = 0;  // when output first waited for a draw, 0 when nothing waits
  int sinceClock = 0;         // changes since the clock was last read
};
RenderState render;
std::atomic<bool> resized{false};

// The PC's colour numbers run blue-green-red; ANSI's run red-green-blue.

void AppendNumber(std::string& out, int value) { out += std::to_string(value); }

void AppendMove(std::string& out, int column, int row) {
  out += "\x1b[";
  AppendNumber(out, row);
  out += ';';
  AppendNumber(out, column);
  out += 'H';
}

void AppendAttribute(std::string& out, uint8_t attr) {
  int foreground = attr & 0x0F;
  out += "\x1b[0;";
  AppendNumber(out, (foreground < 8 ? 30 : 90) + PcToAnsiColour(foreground));
  out += ';';
  AppendNumber(out, 40 + PcToAnsiColour(attr >> 4));
  if (attr & 0x80) out += ";5";
  out += 'm';
}

bool IsBlank(const ScreenCell& cell) { return cell.ch == ' ' || cell.ch == 0; }

// Blank cells of one attribute from `column` on, changed or not (rewriting an unchanged
// blank with itself costs nothing).
int BlankRun(int row, int column, uint8_t attr) {
  int run = 0;
  for (int c = column; c <= kScreenColumns; ++c) {
    const ScreenCell& cell = textScreen.cells[row - 1][c - 1];
    if (!IsBlank(cell) || cell.attr != attr) break;
    ++run;
  }
  return run;
}

// A run of blanks is erased rather than written where that is shorter: to the end of the row
// by EL (3 bytes), inside a row by ECH, which also costs the move past it afterwards. Both
// fill with the current background, as terminals with back-colour erase do.
constexpr int kEraseLineFrom = 4;
constexpr int kEraseCharsFrom = 14;

void AppendCells(std::string& out, bool full) {
  const TextScreen& s = textScreen;
  for (int row = 1; row <= s.rows; ++row) {
    for (int column = 1; column <= kScreenColumns; ++column) {
      const ScreenCell& cell = s.cells[row - 1][column - 1];
      ScreenCell& old = render.drawn[row - 1][column - 1];
      if (!full && old.ch == cell.ch && old.attr == cell.attr) continue;
      int run = IsBlank(cell) ? BlankRun(row, column, cell.attr) : 0;
      bool toEnd = column + run - 1 == kScreenColumns;
      bool erase = (toEnd && run >= kEraseLineFrom) || run >= kEraseCharsFrom;
      if (render.termRow != row || render.termColumn != column) AppendMove(out, column, row);
      if (render.termAttr != cell.attr) {
        AppendAttribute(out, cell.attr);
        render.termAttr = cell.attr;
      }
      render.termRow = row;
      if (erase) {
        if (toEnd) {
          out += "\x1b[K";
        } else {
          out += "\x1b[";
          AppendNumber(out, run);
          out += 'X';
        }
        for (int c = column; c < column + run; ++c) render.drawn[row - 1][c - 1] = s.cells[row - 1][c - 1];
        render.termColumn = column;  // erasing leaves the cursor where it stood
        column += run - 1;
        continue;
      }
      Cp437AppendUtf8(cell.ch, out);
      old = cell;
      // After the last column the terminal's cursor waits to wrap; never rely on where it is.
      render.termColumn = column < kScreenColumns ? column + 1 : 0;
    }
  }
  render.drawnRows = s.rows;
}

void AppendCursor(std::string& out) {
  const TextScreen& s = textScreen;
  int shown = (s.cursorStart & 0x20) ? 0 : 1;
  if (shown && (render.termRow != s.cursorRow || render.termColumn != s.cursorColumn)) {
    AppendMove(out, s.cursorColumn, s.cursorRow);
    render.termRow = s.cursorRow;
    render.termColumn = s.cursorColumn;
  }
  if (shown != render.cursorShown) {
    out += shown ? "\x1b[?25h" : "\x1b[?25l";
    render.cursorShown = shown;
  }
}

}  // namespace

ConsoleMirror renderMirror{};

void ConsoleSetMirror(const ConsoleMirror& mirror) { renderMirror = mirror; }

void RenderRequestFullRedraw() { render.fullRedraw = true; }

void RenderNoteBell() {
  ++render.bells;
  if (renderMirror.bell) renderMirror.bell();
}

void RenderNoteResize() { resized.store(true); }

void RenderDraw() {
  render.pendingSince = 0;
  if (renderMirror.draw) renderMirror.draw();
  if (!ConsoleVisible()) {
    render.bells = 0;
    return;
  }
  if (TerminalOutputFd() < 0 && !TerminalIsMemory()) return;  // handed to another program
  bool full = render.fullRedraw || resized.exchange(false) || render.drawnRows != textScreen.rows;
  std::string out;
  if (full) {
    // The shell's screen stays on the main screen, to come back when the door ends.
    if (!TerminalIsMemory() && !terminalTakenOver.exchange(true)) out += kTerminalTakeOver;
    out += "\x1b[0m\x1b[H\x1b[2J";
    render.termAttr = -1;
    render.termRow = render.termColumn = 1;
    render.cursorShown = -1;
  }
  AppendCells(out, full);
  AppendCursor(out);
  out.append(static_cast<size_t>(render.bells), '\a');
  render.bells = 0;
  render.fullRedraw = false;
  TerminalWriteFrame(out);  // also when empty: what the terminal has not taken yet goes on
}

void RenderMaybeDraw() {
  if (render.pendingSince == 0) {
    render.pendingSince = ClockMillis();
    render.sinceClock = 0;
  } else if (++render.sinceClock >= kBurstClockEvery) {
    render.sinceClock = 0;
    if (ClockMillis() - render.pendingSince >= kBurstDrawMillis) RenderDraw();
  }
}

void ConsoleRefresh() {
  ExitCheckSignals();
  RenderDraw();
}
