// The two rendered terminals: libvterm set-up, the caller's byte translation, and reading
// rows, cells and the cursor back.
#include <iconv.h>

#include <cstring>
#include <mutex>

#include "harness/harness_internal.h"

namespace {

// Turns the bytes a door sends into two emulated screens and reads them back as text, cells and
// cursor positions. HarnessFeed keeps the raw bytes, strips telnet commands, converts code page
// 437 to UTF-8 and hands the rest to libvterm. Answers from the emulator and from telnet
// negotiation both collect in side.replies, which the pump sends. The Harness functions take no
// lock, while the DoorRun functions take the run's lock first. Rows and columns count from 1 here
// and from 0 in libvterm.
std::string Utf8(uint32_t c) {
  std::string out;
  if (c < 0x80) {
    out += char(c);
  } else if (c < 0x800) {
    out += char(0xC0 | (c >> 6));
    out += char(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    // Three bytes, six low bits in each of the last two: U+2588 becomes E2 96 88.
    out += char(0xE0 | (c >> 12));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  } else {
    out += char(0xF0 | (c >> 18));
    out += char(0x80 | ((c >> 12) & 0x3F));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  }
  return out;
}

// The upper half of code page 437 as UTF-8, taken from the C library's converter rather
// than typed out, so it cannot drift from the reference table.
const std::string* Cp437High() {
  static std::string table[128];
  static std::once_flag once;
  // Both terminals of several runs may ask at once; call_once lets one thread fill the table while
  // the others wait.
  std::call_once(once, [] {
    iconv_t cd = iconv_open("UTF-8", "IBM437");
    for (int i = 0; i < 128; ++i) {
      char in = char(0x80 + i);
      char out[8];
      char* inPtr = &in;
      char* outPtr = out;
      size_t inLeft = 1, outLeft = sizeof out;
      // Each byte is converted alone and outPtr ends behind its last output byte: 0x80 gives C3
      // 87. A missing converter or a failed conversion leaves "?", so no entry is empty.
      if (cd != iconv_t(-1) && iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) != size_t(-1)) {
        table[i].assign(out, outPtr);
      } else {
        table[i] = "?";
      }
    }
    if (cd != iconv_t(-1)) iconv_close(cd);
  });
  return table;
}

void OutputCallback(const char* s, size_t len, void* user) {
  HarnessSide* side = static_cast<HarnessSide*>(user);
  // libvterm calls this from inside vterm_input_write, for instance to answer a cursor position
  // query. Without answers the reply is discarded; telnet replies do not pass through here.
  if (side->answers) side->replies.append(s, len);
}

int SetTermProp(VTermProp prop, VTermValue* val, void* user) {
  if (prop == VTERM_PROP_CURSORVISIBLE) static_cast<HarnessSide*>(user)->cursorVisible = val->boolean;
  return 1;
}

int Bell(void* user) {
  ++static_cast<HarnessSide*>(user)->bells;
  return 1;
}

// The entries are matched by position, so they must keep the order of libvterm's structure. A null
// entry means no call for that event.
const VTermScreenCallbacks kScreenCallbacks = {
    nullptr,      // damage
    nullptr,      // moverect
    nullptr,      // movecursor
    SetTermProp,  // settermprop
    Bell,         // bell
    nullptr,      // resize
    nullptr,      // sb_pushline
    nullptr,      // sb_popline
};

// The parser's place in the telnet stream: plain data, after a 255, waiting for an option byte,
// inside a subnegotiation, and after a 255 inside one. It is kept in the side, so a command split
// across two reads is still understood.
enum TelnetState { kTelnetData, kTelnetIac, kTelnetOption, kTelnetSub, kTelnetSubIac };
constexpr int kIac = 255, kSb = 250, kSe = 240, kWill = 251, kDo = 253, kDont = 254;
constexpr int kTtype = 24, kCharset = 42;

void TelnetSend(HarnessSide& side, std::initializer_list<int> bytes, const std::string& text = "",
                std::initializer_list<int> tail = {}) {
  // Only queues the bytes; the pump writes them once the chunk has been fed and the lock released.
  for (int b : bytes) side.replies += char(b);
  side.replies += text;
  for (int b : tail) side.replies += char(b);
}

// A client that knows TERMINAL-TYPE and CHARSET when the test gave it answers; else it
// answers nothing, like the plain clients the other tests stand for.
void TelnetNegotiation(HarnessSide& side, int verb, int option) {
  // DO asks this end and is answered with WILL; WILL offers and is answered with DO. So 255 253 24
  // brings back 255 251 24.
  if (verb == kDo && option == kTtype && !side.terminalType.empty()) TelnetSend(side, {kIac, kWill, kTtype});
  if (verb == kWill && option == kCharset && !side.charset.empty()) TelnetSend(side, {kIac, kDo, kCharset});
  // A client that has a terminal type but no charset refuses the offer openly; one with neither
  // stays silent.
  if (verb == kWill && option == kCharset && side.charset.empty() && !side.terminalType.empty())
    TelnetSend(side, {kIac, kDont, kCharset});
}

void TelnetSubnegotiation(HarnessSide& side) {
  // The first byte is the option and the second the request, 1 in both cases. The answers carry 0
  // for a terminal type and 2 for an accepted charset.
  const std::string& sub = side.telnetSub;
  if (sub.size() >= 2 && sub[0] == kTtype && sub[1] == 1 && !side.terminalType.empty())
    TelnetSend(side, {kIac, kSb, kTtype, 0}, side.terminalType, {kIac, kSe});
  if (sub.size() >= 2 && sub[0] == kCharset && sub[1] == 1 && !side.charset.empty())
    TelnetSend(side, {kIac, kSb, kCharset, 2}, side.charset, {kIac, kSe});
}

}  // namespace

bool HarnessSideInit(HarnessSide& side, int rows, int cols) {
  side.rows = rows;
  side.cols = cols;
  side.vt = vterm_new(rows, cols);
  if (!side.vt) return false;
  vterm_set_utf8(side.vt, 1);
  // libvterm keeps the address of side for its callbacks, so the object must not move until
  // HarnessSideFree.
  vterm_output_set_callback(side.vt, OutputCallback, &side);
  side.screen = vterm_obtain_screen(side.vt);
  vterm_screen_set_callbacks(side.screen, &kScreenCallbacks, &side);
  vterm_screen_enable_altscreen(side.screen, 1);
  vterm_screen_reset(side.screen, 1);
  return true;
}

void HarnessSideFree(HarnessSide& side) {
  // The screen belongs to the vterm and goes with it. The null pointers make a second call do
  // nothing and let the readers below return empty results.
  if (side.vt) vterm_free(side.vt);
  side.vt = nullptr;
  side.screen = nullptr;
}

// A BBS caller's terminal shows code page 437 and clears on form feed, which libvterm
// (an xterm) does neither; telnet commands are line control, not screen content.
void HarnessFeed(HarnessSide& side, const char* data, size_t length) {
  // Kept before any translation, so telnet commands and code page bytes are still in here.
  side.bytes.append(data, length);
  side.received += length;
  if (!side.translateCp437 && !side.telnet) {
    vterm_input_write(side.vt, data, length);
    return;
  }
  const std::string* high = Cp437High();
  std::string out;
  for (size_t i = 0; i < length; ++i) {
    unsigned char c = static_cast<unsigned char>(data[i]);
    if (side.telnet) {
      switch (side.telnetState) {
        case kTelnetIac:
          if (c == 255) {
            side.telnetState = kTelnetData;
            // Leaves the switch and not the loop, so the byte goes on to the translation below.
            break;  // an escaped 255 is data
          }
          // 250 opens a subnegotiation and 251 to 254 wait for an option byte; any other command
          // is complete with this byte.
          side.telnetState = c == 250 ? kTelnetSub : (c >= 251 ? kTelnetOption : kTelnetData);
          side.telnetVerb = c;
          side.telnetSub.clear();
          continue;
        case kTelnetOption:
          TelnetNegotiation(side, side.telnetVerb, c);
          side.telnetState = kTelnetData;
          continue;
        case kTelnetSub:
          if (c == 255)
            side.telnetState = kTelnetSubIac;
          else
            side.telnetSub += char(c);
          continue;
        case kTelnetSubIac:
          // 240 ends the subnegotiation and a doubled 255 is one data byte. For 255 250 24 1 255
          // 240 the collected part is 24 and 1.
          if (c == 240) TelnetSubnegotiation(side);
          if (c == 255) side.telnetSub += char(c);
          side.telnetState = c == 240 ? kTelnetData : kTelnetSub;
          continue;
        default:
          if (c == 255) {
            side.telnetState = kTelnetIac;
            continue;
          }
      }
    }
    if (!side.translateCp437) {
      out += char(c);
    } else if (c == 0x0C) {
      out += "\x1b[H\x1b[2J";
    } else if (c >= 0x80) {
      // 0xDB takes entry 91, the full block. Bytes below 0x80 pass unchanged, the escape character
      // among them, so ANSI sequences still work.
      out += high[c - 0x80];
    } else {
      out += char(c);
    }
  }
  // Written once for the whole chunk, so the emulator's replies queue behind the telnet replies of
  // the same chunk.
  vterm_input_write(side.vt, out.data(), out.size());
}

namespace {

std::string RowText(HarnessSide& side, int row) {
  std::string out;
  if (!side.screen || row < 1 || row > side.rows) return out;
  for (int col = 0; col < side.cols; ++col) {
    VTermScreenCell cell;
    std::memset(&cell, 0, sizeof cell);
    vterm_screen_get_cell(side.screen, VTermPos{row - 1, col}, &cell);
    if (cell.chars[0] == uint32_t(-1)) continue;  // right half of a wide character
    if (cell.chars[0] == 0) {
      // A cell never written counts as a blank, which keeps later text in its column.
      out += ' ';
      continue;
    }
    // One cell can hold a base character followed by combining ones.
    for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i]; ++i) out += Utf8(cell.chars[i]);
  }
  return out;
}

std::string ScreenText(HarnessSide& side) {
  std::string out;
  for (int row = 1; row <= side.rows; ++row) {
    std::string line = RowText(side, row);
    // For a blank row the search returns npos, and npos + 1 is 0, so the whole row is erased. It
    // still adds its line break, so line n of the text is row n of the screen.
    line.erase(line.find_last_not_of(' ') + 1);
    if (row > 1) out += '\n';
    out += line;
  }
  return out;
}

int ColourIndex(const VTermColor& colour, bool foreground) {
  if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&colour) : VTERM_COLOR_IS_DEFAULT_BG(&colour)) return -1;
  if (VTERM_COLOR_IS_INDEXED(&colour)) return colour.indexed.idx;
  // -1 stands for the default colour and small numbers for the palette. The extra high bit keeps
  // direct colours apart from both: pure red is 0x1FF0000, and black is not taken for palette
  // entry 0.
  return 0x1000000 | (colour.rgb.red << 16) | (colour.rgb.green << 8) | colour.rgb.blue;
}

CellInfo Cell(HarnessSide& side, int column, int row) {
  CellInfo info;
  if (!side.screen || row < 1 || row > side.rows || column < 1 || column > side.cols) return info;
  VTermScreenCell cell;
  std::memset(&cell, 0, sizeof cell);
  vterm_screen_get_cell(side.screen, VTermPos{row - 1, column - 1}, &cell);
  if (cell.chars[0] == 0) {
    info.text = " ";
  } else if (cell.chars[0] != uint32_t(-1)) {
    // The right half of a wide character skips this and keeps an empty text, but its colours and
    // attributes are still filled in below.
    for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i]; ++i) info.text += Utf8(cell.chars[i]);
  }
  info.fg = ColourIndex(cell.fg, true);
  info.bg = ColourIndex(cell.bg, false);
  info.bold = cell.attrs.bold;
  info.blink = cell.attrs.blink;
  info.reverse = cell.attrs.reverse;
  return info;
}

void Cursor(HarnessSide& side, int& column, int& row) {
  // 0, 0 is outside the 1-based range and so means that there is no terminal.
  column = row = 0;
  if (!side.vt) return;
  VTermPos pos;
  vterm_state_get_cursorpos(vterm_obtain_state(side.vt), &pos);
  column = pos.col + 1;
  row = pos.row + 1;
}

}  // namespace

std::string HarnessRowText(HarnessSide& side, int row) { return RowText(side, row); }
std::string HarnessScreenText(HarnessSide& side) { return ScreenText(side); }

void HarnessRemember(HarnessSide& side) {
  std::string now = ScreenText(side);
  // Compared with the latest entry only: screens A, B, A give three entries, while output that
  // changes just colours or the cursor adds none. Drain calls this after each read, so screens
  // that come and go within one read are not recorded.
  if (side.history.empty() || side.history.back() != now) side.history.push_back(std::move(now));
}

std::string DoorRunConsoleRow(DoorRun& run, int row) {
  if (!run.state) return {};
  std::lock_guard<std::mutex> hold(run.state->lock);
  return RowText(run.state->console, row);
}

std::string DoorRunCallerRow(DoorRun& run, int row) {
  if (!run.state) return {};
  std::lock_guard<std::mutex> hold(run.state->lock);
  return RowText(run.state->caller, row);
}

std::string DoorRunConsoleText(DoorRun& run) {
  if (!run.state) return {};
  std::lock_guard<std::mutex> hold(run.state->lock);
  return ScreenText(run.state->console);
}

std::string DoorRunCallerText(DoorRun& run) {
  if (!run.state) return {};
  std::lock_guard<std::mutex> hold(run.state->lock);
  return ScreenText(run.state->caller);
}

CellInfo DoorRunConsoleCell(DoorRun& run, int column, int row) {
  if (!run.state) return {};
  std::lock_guard<std::mutex> hold(run.state->lock);
  return Cell(run.state->console, column, row);
}

CellInfo DoorRunCallerCell(DoorRun& run, int column, int row) {
  if (!run.state) return {};
  std::lock_guard<std::mutex> hold(run.state->lock);
  return Cell(run.state->caller, column, row);
}

void DoorRunConsoleCursor(DoorRun& run, int& column, int& row) {
  // Set before the state check, so the caller gets defined values for a run that never started.
  column = row = 0;
  if (!run.state) return;
  std::lock_guard<std::mutex> hold(run.state->lock);
  Cursor(run.state->console, column, row);
}

void DoorRunCallerCursor(DoorRun& run, int& column, int& row) {
  column = row = 0;
  if (!run.state) return;
  std::lock_guard<std::mutex> hold(run.state->lock);
  Cursor(run.state->caller, column, row);
}

bool DoorRunConsoleCursorVisible(DoorRun& run) {
  if (!run.state) return false;
  std::lock_guard<std::mutex> hold(run.state->lock);
  return run.state->console.cursorVisible;
}

int DoorRunConsoleBells(DoorRun& run) {
  if (!run.state) return 0;
  std::lock_guard<std::mutex> hold(run.state->lock);
  return run.state->console.bells;
}

int PcColour(int ansiIndex, bool bold) {
  // ANSI numbers red before blue; the PC numbers blue first.
  static const int kAnsiToPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  // Also turns away the -1 of a default colour and the large values of direct colours that
  // ColourIndex gives.
  if (ansiIndex < 0 || ansiIndex > 15) return -1;
  int pc = kAnsiToPc[ansiIndex & 7];
  // Adds 8 once even if both hold: index 1 is 4, while index 9, or index 1 in bold, is 12.
  if (ansiIndex >= 8 || bold) pc += 8;
  return pc;
}
