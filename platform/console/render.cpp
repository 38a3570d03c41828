// Mirrors the emulated text screen onto the sysop's terminal.
//
// Our own renderer rather than a curses library: the door's screen is PC cells (a code page
// 437 byte and an attribute each), written from a second copy of B800h-style memory by
// screen saves and restores; curses would translate characters through the locale, keep a
// screen model of its own that these direct copies bypass, and pick its own escape
// sequences. Here the last drawn screen is kept beside the live one, a refresh sends only
// the cells that differ, and all of one refresh goes out in a single write().
//
// The sysop's terminal may be smaller than the screen (the common 80x24 under a 25-row
// screen): then the rows that fit are drawn from the top, the screen's last row (the status
// line) on the terminal's last row, and the columns past its right edge are left out; for
// a few seconds the bottom row says what size the whole screen needs. A terminal at least
// the screen's size gets it at its top left.
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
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
constexpr uint64_t kSizeNoteMillis = 4000;
constexpr uint8_t kSizeNoteAttribute = 0x1F;  // white on blue, unlike anything a door draws there

struct RenderState {
  ScreenCell drawn[kScreenMaxRows][kScreenColumns];  // by the terminal's rows
  bool rowStale[kScreenMaxRows] = {};                // drawn over by a note: redraw it whole
  int drawnRows = 0;
  bool fullRedraw = true;
  int bells = 0;
  int termAttr = -1;  // the terminal's current attribute, -1 unknown
  int termColumn = 0, termRow = 0;  // where the terminal's cursor is, 0 unknown
  int cursorShown = -1;             // -1 unknown
  int cursorColumn = 0, cursorRow = 0;
  uint64_t pendingSince = 0;  // when output first waited for a draw, 0 when nothing waits
  int sinceClock = 0;         // changes since the clock was last read
  int termColumns = 0, termRows = 0;    // the terminal's size; 0 unknown, taken as fitting
  int testColumns = 0, testRows = 0;    // a memory terminal's size (tests)
  int notedColumns = 0, notedRows = 0;  // the too small size the last note was about
  ScreenCell noteRow[kScreenColumns];
  uint64_t noteUntil = 0;  // ClockMillis while the size note stands, else 0
};
RenderState render;
std::atomic<bool> resized{false};
// A resize also wakes a pause (a message's display), whose wait serves only descriptors.
int resizeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);

// The screen as it lands on the terminal: which screen row each terminal row shows.
struct Layout {
  int rows = 0, columns = 0;
  const ScreenCell* row[kScreenMaxRows] = {};
  int screenRow[kScreenMaxRows] = {};  // 1-based; 0 for the note
};

Layout LayOut() {
  const TextScreen& s = textScreen;
  Layout layout;
  layout.columns = render.termColumns > 0 ? std::min(render.termColumns, kScreenColumns) : kScreenColumns;
  const bool cut = render.termRows > 0 && render.termRows < s.rows;
  layout.rows = cut ? render.termRows : s.rows;
  for (int r = 1; r <= layout.rows; ++r) layout.screenRow[r - 1] = r;
  if (cut) layout.screenRow[layout.rows - 1] = s.rows;  // the status line stays in sight
  for (int r = 0; r < layout.rows; ++r) layout.row[r] = s.cells[layout.screenRow[r] - 1];
  if (render.noteUntil != 0) {
    layout.row[layout.rows - 1] = render.noteRow;
    layout.screenRow[layout.rows - 1] = 0;
  }
  return layout;
}

void NoteSize(int rows) {
  const std::string text = " This terminal is " + std::to_string(render.termColumns) + "x" +
                           std::to_string(render.termRows) + "; the door's whole screen needs " +
                           std::to_string(kScreenColumns) + "x" + std::to_string(rows) + ".";
  for (int c = 0; c < kScreenColumns; ++c)
    render.noteRow[c] = {c < static_cast<int>(text.size()) ? static_cast<uint8_t>(text[static_cast<size_t>(c)])
                                                           : static_cast<uint8_t>(' '),
                         kSizeNoteAttribute};
  render.noteUntil = ClockMillis() + kSizeNoteMillis;
}

// The terminal's size, asked for at every whole redraw (the start, a resize, the terminal
// handed back); a size too small for the screen is noted once.
void TakeTerminalSize() {
  struct winsize size {};
  if (TerminalIsMemory()) {
    render.termColumns = render.testColumns;
    render.termRows = render.testRows;
  } else if (ioctl(TerminalOutputFd(), TIOCGWINSZ, &size) == 0) {
    render.termColumns = size.ws_col;
    render.termRows = size.ws_row;
  }
  const int rows = textScreen.rows;
  const bool small = (render.termColumns > 0 && render.termColumns < kScreenColumns) ||
                     (render.termRows > 0 && render.termRows < rows);
  if (!small) {
    render.noteUntil = 0;
    render.notedColumns = render.notedRows = 0;
  } else if (render.notedColumns != render.termColumns || render.notedRows != render.termRows) {
    render.notedColumns = render.termColumns;
    render.notedRows = render.termRows;
    NoteSize(rows);
  }
}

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
int BlankRun(const ScreenCell* row, int column, int columns, uint8_t attr) {
  int run = 0;
  for (int c = column; c <= columns; ++c) {
    const ScreenCell& cell = row[c - 1];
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

void AppendCells(std::string& out, const Layout& layout, bool full) {
  const int columns = layout.columns;
  for (int row = 1; row <= layout.rows; ++row) {
    const ScreenCell* cells = layout.row[row - 1];
    const bool stale = render.rowStale[row - 1];
    render.rowStale[row - 1] = false;
    for (int column = 1; column <= columns; ++column) {
      const ScreenCell& cell = cells[column - 1];
      ScreenCell& old = render.drawn[row - 1][column - 1];
      if (!full && !stale && old.ch == cell.ch && old.attr == cell.attr) continue;
      int run = IsBlank(cell) ? BlankRun(cells, column, columns, cell.attr) : 0;
      bool toEnd = column + run - 1 == columns;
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
        for (int c = column; c < column + run; ++c) render.drawn[row - 1][c - 1] = cells[c - 1];
        render.termColumn = column;  // erasing leaves the cursor where it stood
        column += run - 1;
        continue;
      }
      Cp437AppendUtf8(cell.ch, out);
      old = cell;
      // After the last column the terminal's cursor waits to wrap; never rely on where it is.
      render.termColumn = column < columns ? column + 1 : 0;
    }
  }
  render.drawnRows = textScreen.rows;
}

// The cursor where its screen row and column are in sight; hidden where they are not.
void AppendCursor(std::string& out, const Layout& layout) {
  const TextScreen& s = textScreen;
  int row = 0;
  for (int r = 1; r <= layout.rows; ++r)
    if (layout.screenRow[r - 1] == s.cursorRow) row = r;
  int shown = (s.cursorStart & 0x20) || row == 0 || s.cursorColumn > layout.columns ? 0 : 1;
  if (shown && (render.termRow != row || render.termColumn != s.cursorColumn)) {
    AppendMove(out, s.cursorColumn, row);
    render.termRow = row;
    render.termColumn = s.cursorColumn;
  }
  if (shown != render.cursorShown) {
    out += shown ? "\x1b[?25h" : "\x1b[?25l";
    render.cursorShown = shown;
  }
}

bool EndNoteIfDue() {
  if (render.noteUntil == 0 || ClockMillis() < render.noteUntil) return false;
  render.noteUntil = 0;
  return true;
}

void AddResizeFd(std::vector<struct pollfd>& fds, bool) {
  if (resizeFd >= 0) fds.push_back({resizeFd, POLLIN, 0});
}

void ServeResizeFd(const struct pollfd* fds, size_t count) {
  if (count == 0 || !(fds[0].revents & POLLIN)) return;
  uint64_t ignored;
  while (read(resizeFd, &ignored, sizeof ignored) > 0) {
  }
  RenderDraw();
}

int NoteDeadlineMs() {
  if (render.noteUntil == 0) return -1;
  const uint64_t now = ClockMillis();
  return render.noteUntil > now ? static_cast<int>(render.noteUntil - now) : 0;
}

void SettleNote() {
  if (render.noteUntil != 0 && ClockMillis() >= render.noteUntil) RenderDraw();
}

const bool registeredWithOs = (WaitAddSource({nullptr, AddResizeFd, ServeResizeFd, NoteDeadlineMs, SettleNote}), true);

}  // namespace

ConsoleMirror renderMirror{};

void ConsoleSetMirror(const ConsoleMirror& mirror) { renderMirror = mirror; }

void RenderRequestFullRedraw() { render.fullRedraw = true; }

void RenderNoteBell() {
  ++render.bells;
  if (renderMirror.bell) renderMirror.bell();
}

void RenderNoteResize() {
  resized.store(true);
  uint64_t one = 1;
  ssize_t ignored = write(resizeFd, &one, sizeof one);
  (void)ignored;
}

void ConsoleSetTerminalSizeForTesting(int columns, int rows) {
  render.testColumns = columns;
  render.testRows = rows;
  RenderNoteResize();
}

uint64_t ConsoleSizeNoteUntil() { return render.noteUntil; }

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
    TakeTerminalSize();
    out += "\x1b[0m\x1b[H\x1b[2J";
    render.termAttr = -1;
    render.termRow = render.termColumn = 1;
    render.cursorShown = -1;
  }
  const bool noteEnded = EndNoteIfDue();
  const Layout layout = LayOut();
  if (noteEnded) render.rowStale[layout.rows - 1] = true;  // the row under the note comes back
  AppendCells(out, layout, full);
  AppendCursor(out, layout);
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
