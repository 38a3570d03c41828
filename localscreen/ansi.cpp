// The local ANSI renderer: shows a text on the emulated console and acts on the ANSI
// sequences BBS art uses, so the sysop sees what an ANSI caller sees.
//
// Model: ANSI.SYS-style handling as BBS doors did it, a three-state machine (ground, just
// after ESC, inside a sequence) whose transitions are the table below. It deviates from
// ANSI X3.64 where DOS-era art relies on the deviation: only the final characters 14, A B C
// D H J f m s u end a sequence (other letters are kept as part of it), parameters are one
// or two digits, J is the attribute list (2 J clears), and ESC followed by anything but "["
// shows the ESC glyph and swallows that character. A sequence starting "[M" is music and
// only code 14 or a carriage return ends it, so note letters A-D and the like reach the
// player. ESC [ m and ESC [ J with no parameter at all read as 0 (reset), as in X3.64, so
// ESC [ J resets the colours and clears nothing.
#include <algorithm>
#include <string>

#include "localscreen/localscreen.h"
#include "localscreen/music.h"
#include "platform/console/console.h"
#include "platform/text/text.h"

namespace {

constexpr char kShiftOut = 14;
constexpr size_t kSequenceMax = 255;
constexpr int kMaxRow = 25;
constexpr int kMaxColumn = 80;

// ANSI colour number to PC colour; the bright form is the same plus 8.
int Normal(int index) { return AnsiToPcColour(index); }
int Bright(int index) { return AnsiToPcColour(index) + 8; }

enum State { kGround, kAfterEsc, kInSequence, kStateCount };
enum CharClass { kClassFormFeed, kClassTab, kClassEsc, kClassReturn, kClassBracket, kClassFinal,
                 kClassOther, kClassCount };
enum Action {
  kShow,           // write the character
  kClearWindow,
  kTabOut,
  kStartEscape,    // the sequence text is kept: an ESC inside a sequence restarts only the flags
  kShowEscGlyph,   // ESC not followed by "[": the ESC glyph, bold and blink off, c swallowed
  kOpenSequence,   // "[" right after ESC
  kAppend,
  kAbandon,        // carriage return ends the sequence unexecuted
  kExecute,
};

constexpr Action kTransitions[kStateCount][kClassCount] = {
    // FF           Tab      ESC           CR             [              final          other
    {kClearWindow, kTabOut, kStartEscape, kShow,         kShow,         kShow,         kShow},
    {kClearWindow, kTabOut, kStartEscape, kShowEscGlyph, kOpenSequence, kShowEscGlyph, kShowEscGlyph},
    {kClearWindow, kTabOut, kStartEscape, kAbandon,      kAppend,       kExecute,      kAppend},
};

struct AnsiState {
  State state = kGround;
  std::string sequence;  // from the "[" on
  bool bold = false;
  bool blink = false;
  int foregroundIndex = 0;
  int savedColumn = 0, savedRow = 0;
  MusicState music;
};

AnsiState ansi;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool InMusic() { return ansi.sequence.size() >= 2 && ansi.sequence[1] == 'M'; }

CharClass Classify(char c) {
  switch (c) {
    case kFormFeed: return kClassFormFeed;
    case kTab: return kClassTab;
    case kEsc: return kClassEsc;
    case kReturn: return kClassReturn;
    case '[': return kClassBracket;
    case kShiftOut: return kClassFinal;
    case 'A': case 'B': case 'C': case 'D': case 'H': case 'J':
    case 'f': case 'm': case 's': case 'u':
      return InMusic() ? kClassOther : kClassFinal;
    default: return kClassOther;
  }
}

// One or two digits at pos; -1 when there is no digit there.
int ReadParameter(const std::string& text, size_t& pos) {
  if (pos >= text.size() || !IsDigit(text[pos])) return -1;
  int value = text[pos++] - '0';
  if (pos < text.size() && IsDigit(text[pos])) value = value * 10 + (text[pos++] - '0');
  return value;
}

void TabOut() {
  // A window narrower than a tab stop never reaches one; a line's worth of spaces is enough.
  int written = 0;
  do {
    ConsoleWrite(" ");
    ++written;
  } while (ConsoleWhereX() % 8 != 0 && written < kMaxColumn);
}

void MoveBy(int columns, int rows) {
  int column = ConsoleWhereX() + columns;
  int row = ConsoleWhereY() + rows;
  if (row < 1 || row > kMaxRow || column < 1 || column > kMaxColumn) return;
  ConsoleGotoXY(column, row);
}

void MoveTo() {
  size_t pos = 1;
  int row = ReadParameter(ansi.sequence, pos);
  ++pos;  // the separator after the row
  int column = ReadParameter(ansi.sequence, pos);
  ConsoleGotoXY(column < 0 ? 1 : column, row < 0 ? 1 : row);
}

// What the flags of one attribute sequence must be for a rule to apply.
enum class Want : uint8_t { Any, Yes, No };

enum class Finish : uint8_t {
  GreyOnBlack,      // text colour 7, background 0, foreground index 7
  Grey,             // text colour 7, foreground index 7
  Bright,           // text colour: the bright form of the foreground index
  NormalBlink,      // text colour: the normal form of the index, blinking
  BrightBlink,      // text colour: the bright form of the index, blinking
  BlackBackground,  // background 0
};

struct FinishRule {
  Want reset, touched, foreground, background, bold, blink;
  Finish finish;
};

// After the parameters have been acted on, every rule whose flags hold is applied, in this
// order, so a later rule overrides an earlier one's text colour. A reset puts back what no
// parameter of the same sequence set; an ESC [ 1 m alone brightens the present colour; bold
// always wins over a colour nobody set in this sequence.
constexpr FinishRule kFinishRules[] = {
    // reset        touched      foreground   background   bold         blink
    {Want::Yes, Want::Any, Want::No,  Want::No,  Want::Any, Want::Any, Finish::GreyOnBlack},
    {Want::Yes, Want::Any, Want::No,  Want::Yes, Want::Any, Want::Any, Finish::Grey},
    {Want::Yes, Want::Any, Want::No,  Want::Any, Want::Yes, Want::Any, Finish::Bright},
    {Want::Yes, Want::Any, Want::No,  Want::Any, Want::Any, Want::Yes, Finish::NormalBlink},
    {Want::Yes, Want::Any, Want::No,  Want::Any, Want::Yes, Want::Yes, Finish::BrightBlink},
    {Want::Yes, Want::Any, Want::Yes, Want::No,  Want::Any, Want::Any, Finish::BlackBackground},
    {Want::Any, Want::No,  Want::Any, Want::Any, Want::Any, Want::Any, Finish::Bright},
    {Want::Any, Want::Any, Want::No,  Want::Any, Want::Yes, Want::Any, Finish::Bright},
};

bool Holds(Want want, bool flag) { return want == Want::Any || (want == Want::Yes) == flag; }

void ApplyFinish(Finish finish) {
  const int index = ansi.foregroundIndex;
  switch (finish) {
    case Finish::GreyOnBlack:
      ConsoleTextColor(7);
      ConsoleTextBackground(0);
      ansi.foregroundIndex = 7;
      break;
    case Finish::Grey:
      ConsoleTextColor(7);
      ansi.foregroundIndex = 7;
      break;
    case Finish::Bright: ConsoleTextColor(Bright(index)); break;
    case Finish::NormalBlink: ConsoleTextColor(Normal(index) + 128); break;
    case Finish::BrightBlink: ConsoleTextColor(Bright(index) + 128); break;
    case Finish::BlackBackground: ConsoleTextBackground(0); break;
  }
}

void Attributes() {
  bool resetSeen = false, touched = false, foregroundSet = false, backgroundSet = false;
  bool anyParameter = false;
  auto act = [&](int n) {
    if (n == 0) {
      ansi.bold = false;
      ansi.blink = false;
      resetSeen = true;
      touched = true;
    } else if (n == 1) {
      ansi.bold = true;
    } else if (n == 2) {
      ConsoleClrScr();
      touched = true;
    } else if (n == 5) {
      ansi.blink = true;
      touched = true;
    } else if (n >= 30 && n <= 37) {
      ansi.foregroundIndex = n - 30;
      foregroundSet = true;
      touched = true;
      int colour = ansi.bold ? Bright(ansi.foregroundIndex) : Normal(ansi.foregroundIndex);
      ConsoleTextColor(colour + (ansi.blink ? 128 : 0));
    } else if (n >= 40 && n <= 47) {
      ConsoleTextBackground(Normal(n - 40));
      backgroundSet = true;
      touched = true;
    }
  };

  size_t pos = 1;
  while (pos < ansi.sequence.size()) {
    int n = ReadParameter(ansi.sequence, pos);
    if (n < 0) {
      ++pos;
      continue;
    }
    anyParameter = true;
    act(n);
    ++pos;  // its separator
  }
  if (!anyParameter) act(0);

  for (const FinishRule& rule : kFinishRules) {
    if (Holds(rule.reset, resetSeen) && Holds(rule.touched, touched) && Holds(rule.foreground, foregroundSet) &&
        Holds(rule.background, backgroundSet) && Holds(rule.bold, ansi.bold) && Holds(rule.blink, ansi.blink))
      ApplyFinish(rule.finish);
  }
}

void Execute(char final) {
  switch (final) {
    case 'A': case 'B': case 'C': case 'D': {
      size_t pos = 1;
      int n = ReadParameter(ansi.sequence, pos);
      if (n < 0) n = 1;
      if (final == 'A') MoveBy(0, -n);
      if (final == 'B') MoveBy(0, n);
      if (final == 'C') MoveBy(n, 0);
      if (final == 'D') MoveBy(-n, 0);
      break;
    }
    case 'H': case 'f': MoveTo(); break;
    case 's':
      ansi.savedColumn = ConsoleWhereX();
      ansi.savedRow = ConsoleWhereY();
      break;
    case 'u': ConsoleGotoXY(ansi.savedColumn, ansi.savedRow); break;
    case 'm': case 'J': Attributes(); break;
    case kShiftOut:
      if (InMusic()) {
        // The text holds "[M", the commands and the final code 14 when it fitted.
        std::string_view commands(ansi.sequence);
        commands.remove_prefix(2);
        if (!commands.empty() && commands.back() == kShiftOut) commands.remove_suffix(1);
        MusicPlay(commands, ansi.music);
      }
      break;
    default: break;
  }
}

void Append(char c) {
  if (ansi.sequence.size() < kSequenceMax) ansi.sequence.push_back(c);
}

void Feed(char c) {
  switch (kTransitions[ansi.state][Classify(c)]) {
    case kShow: ConsoleWrite(std::string_view(&c, 1)); break;
    case kClearWindow: ConsoleClrScr(); break;
    case kTabOut: TabOut(); break;
    case kStartEscape: ansi.state = kAfterEsc; break;
    case kShowEscGlyph:
      ConsolePutGlyph(static_cast<uint8_t>(kEsc));
      ansi.bold = false;
      ansi.blink = false;
      ansi.sequence.clear();
      ansi.state = kGround;
      break;
    case kOpenSequence:
      Append(c);
      ansi.state = kInSequence;
      break;
    case kAppend: Append(c); break;
    case kAbandon:
      ansi.sequence.clear();
      ansi.state = kGround;
      break;
    case kExecute:
      Append(c);
      ansi.state = kGround;
      Execute(c);
      ansi.sequence.clear();
      break;
  }
}

}  // namespace

void LocalAnsiInstall() { ConsoleWriteLn(" ANSI-BBS driver routines installed."); }

void LocalAnsiWrite(std::string_view text) {
  for (char c : text) Feed(c);
}

void LocalAnsiReset() { ansi = AnsiState{}; }
