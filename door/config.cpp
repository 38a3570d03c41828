// ReadDoorConfig: the sysop's door configuration file, one keyword per line, read by the
// table of its keywords.
#include "door/config.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <type_traits>

#include "door/session.h"
#include "door/startup.h"
#include "platform/os/os.h"
#include "platform/console/console.h"
#include "platform/line/line.h"
#include "util/files.h"
#include "util/text.h"
#include "util/textfile.h"

namespace {

// The first three words of a line. The capitals are what keywords and choices are compared with;
// words the line does not have stay empty.
struct ConfigWords {
  std::string keyword;
  std::string first;
  std::string second;
  std::string asWritten[3];  // in their own letter case (a path, the warnings)
};

// QUICK and RBBS share a value, so a lookup from value back to word finds QUICK for both.
constexpr ConfigChoice kBbsTypes[] = {
    {"PCB12", kBbsPcBoard12}, {"WWIV", kBbsWwiv},       {"QUICK", kBbsDorinfo},
    {"RBBS", kBbsDorinfo},    {"PHOENIX", kBbsPhoenix}, {"WILDCAT", kBbsWildcat},
    {"PCB14", kBbsPcBoard14}, {"EDIT", kBbsCommandLine},
    {"DOOR32", kBbsDoor32},   {"DOORSYS", kBbsDoorSys},
};
constexpr ConfigChoice kOnOff[] = {{"ON", 1}, {"OFF", 0}};

using Kind = ConfigKind;
// The fifth column depends on the kind: the bits kept for a Number, the characters for a Word, the
// highest colour for a Remap. Where two keywords share a field, only one row carries the default
// and the other has {}, otherwise the later row would overwrite it: COMPORT gives port 1 and
// FORCECOM nothing. The flags' true and false are held as int32_t, so they are stored as numbers.
// A row's position is also its index in DoorConfigRead::setOnLine.
const ConfigOption kOptions[] = {
    {"QUIET", Kind::On, &DoorSession::quietMode, false},
    {"FORCECOM", Kind::Number, &DoorSession::comPort, {}, 8},
    {"COMPORT", Kind::Number, &DoorSession::comPort, 1, 8},
    {"COLOR", Kind::On, &DoorSession::localColor, true},
    {"MONO", Kind::Off, &DoorSession::localColor, {}},
    {"SYSOPFIRST", Kind::Word, &DoorSession::sysopFirstName, "ORLAN", kNameCapacity},
    {"SYSOPLAST", Kind::Word, &DoorSession::sysopLastName, "VESKE", kNameCapacity},
    {"BBSNAME", Kind::Word, &DoorSession::bbsName, "The Not-Yet-Named bbs", kBbsNameCapacity},
    {"BBSTYPE", Kind::Choice, &DoorSession::bbsType, kBbsNone, 0, kBbsTypes},
    {"STATUS", Kind::Choice, &DoorSession::statusLineEnabled, true, 0, kOnOff},
    {"MAXTIME", Kind::Number, &DoorSession::maxTime, 999, 16, {}, " minutes"},
    {"INTERNAL", Kind::Off, &DoorSession::useFossil, true},
    {"STARFORE", Kind::Number, &DoorSession::statusForeground, 0, 8},
    {"STATBACK", Kind::Number, &DoorSession::statusBackground, 7, 8},
    // The default colours are 16-bit fields that were only ever given a byte.
    {"FOREGROUND", Kind::Number, &DoorSession::defaultForeground, 7, 8},
    {"BACKGROUND", Kind::Number, &DoorSession::defaultBackground, 0, 8},
    {"FILTERALLOW", Kind::On, &DoorSession::filterAllow, false},
    {"COLOR1", Kind::On, &DoorSession::color1, false},
    {"43LINE", Kind::On, &DoorSession::use43Lines, false},
    // A remap table can never name a colour that does not exist.
    {"REMAPFORE", Kind::Remap, &DoorSession::foregroundRemap, {}, 15},
    {"REMAPBACK", Kind::Remap, &DoorSession::backgroundRemap, {}, 7},
    {"SOUNDBLASTER", Kind::On, &DoorSession::soundBlaster, false},
    // The voice driver finds its card itself.
    {"SBINT", Kind::Ignored, {}, {}},
    {"SBADDR", Kind::Ignored, {}, {}},
    {"INACTIVITY", Kind::Number, &DoorSession::inactivitySeconds, 0, 32, {}, " seconds"},
    {"LOGFILE", Kind::Path, &DoorSession::logFilePath, ""},
    {"CALLERCHARSET", Kind::Charset, {}, "AUTO"},
    {"NODES", Kind::Number, &DoorSession::serviceNodes, 8, 8},
    {"SERVICELEVEL", Kind::Number, &DoorSession::serviceLevel, 10, 16},
};

// The type a field of the session record holds (void for no field).
template <typename Member>
struct FieldOf {
  using Type = void;
};
// Matches any pointer to a member of DoorSession, arrays included: a remap field gives uint8_t[16]
// or uint8_t[8]. A monostate falls to the general template and its void, which passes none of the
// type tests below.
template <typename T>
struct FieldOf<T DoorSession::*> {
  using Type = T;
};
template <typename Member>
using FieldType = typename FieldOf<Member>::Type;

// std::visit compiles the lambda for every alternative, so the assignment has to sit behind `if
// constexpr`: it would not compile for a text or an array. A field that is not a number is left
// alone. The value is cast to the field's width, so callers cut it to range first.
void StoreNumber(const ConfigField& field, int32_t value) {
  std::visit(
      [value](auto member) {
        using T = FieldType<decltype(member)>;
        if constexpr (std::is_integral_v<T>) doorSession.*member = static_cast<T>(value);
      },
      field);
}

// The counterpart of StoreNumber for text fields; a field of another type is left alone.
void StoreText(const ConfigField& field, const std::string& text) {
  std::visit(
      [&text](auto member) {
        if constexpr (std::is_same_v<FieldType<decltype(member)>, std::string>) doorSession.*member = text;
      },
      field);
}

// The colour table a Remap row names; empty for any other field.
std::span<uint8_t> RemapTable(const ConfigField& field) {
  // The span points into doorSession itself, so writing through it changes the live table, and its
  // size is that of the field, 16 or 8.
  return std::visit(
      [](auto member) -> std::span<uint8_t> {
        if constexpr (std::is_array_v<FieldType<decltype(member)>>) {
          return doorSession.*member;
        } else {
          return {};
        }
      },
      field);
}

// Keeps the low bits as an unsigned pattern: 300 in 8 bits becomes 44, and -1 in 16 bits becomes
// 65535. The early return is needed because shifting a 32-bit value by 32 is undefined.
int32_t LowBits(int32_t value, int32_t bits) {
  if (bits >= 32) return value;
  return static_cast<int32_t>(static_cast<uint32_t>(value) & ((uint32_t{1} << bits) - 1));
}

// The character set has no field in doorSession; it is handed to the line code. An unknown word
// changes nothing and makes the caller treat the line as invalid.
bool ConfigureCharset(std::string_view word) {
  LineCharset charset;
  if (!LineCharsetFromWord(word, charset)) return false;
  LineConfigureCharset(charset);
  return true;
}

// A text from the file as a warning may show it.
std::string Shown(std::string_view text) {
  std::string shown(text);
  // Control characters become dots, so a tab or an escape from the file cannot act on the screen:
  // "MAX", a tab and "TIME" show as "MAX.TIME". The cast keeps bytes from 0x80 up from counting as
  // negative and being replaced.
  for (char& c : shown)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '.';
  return shown;
}

// The number a Number row stores, and the warning when that is not what the line says.
int32_t NumberWithWarning(const ConfigOption& option, const ConfigWords& w, std::string& warning) {
  int32_t value = 0;
  const std::string shownKeyword = Shown(w.asWritten[0]);
  // A missing or unreadable number is no error: 0 is returned and stored in place of the default,
  // and the warning says so.
  if (w.first.empty()) {
    warning = shownKeyword + " has no value; 0" + option.unit;
    return 0;
  }
  if (ParseNumber(w.first, value) != 0) {
    warning = shownKeyword + " " + Shown(w.asWritten[1]) + " is not a number; 0" + option.unit;
    return 0;
  }
  const int32_t stored = LowBits(value, option.range);
  // The cut value is stored all the same, and the warning quotes it: MAXTIME 70000 is kept in 16
  // bits as 4464 and reported as "4464 minutes".
  if (stored != value) warning = shownKeyword + " " + Shown(w.asWritten[1]) + " is out of range; " + IntToText(stored) + option.unit;
  return stored;
}

// False: the line is invalid. `warning` gets what the sysop may not have meant.
bool Apply(const ConfigOption& option, const ConfigWords& w, std::string& warning) {
  switch (option.kind) {
    // The flag kinds look at no further word, so "QUIET OFF" sets quietMode just as "QUIET" does.
    case Kind::On: StoreNumber(option.field, 1); return true;
    case Kind::Off: StoreNumber(option.field, 0); return true;
    case Kind::Number: StoreNumber(option.field, NumberWithWarning(option, w, warning)); return true;
    // Only the first word after the keyword is taken, in capitals: "BBSNAME My Board" stores "MY".
    case Kind::Word: StoreText(option.field, CutToLength(w.first, static_cast<size_t>(option.range))); return true;
    case Kind::Path: StoreText(option.field, w.asWritten[1]); return true;
    case Kind::Choice:
      for (const ConfigChoice& choice : option.choices) {
        if (w.first != choice.word) continue;
        StoreNumber(option.field, choice.value);
        return true;
      }
      // Reached with no word or an unlisted one. The field keeps its earlier value, and
      // DoorConfigLoad stops reading at this line.
      return false;
    case Kind::Remap: {
      const std::span<uint8_t> table = RemapTable(option.field);
      // The limit is the smaller of the row's range and the table's last index, so a wrong range
      // cannot lead outside the array; for an empty table it is -1 and no colour passes.
      const int32_t last = std::min(option.range, static_cast<int32_t>(table.size()) - 1);
      const int32_t from = NumberOrZero(w.first);
      const int32_t to = NumberOrZero(w.second);
      // Both colours are checked before the write. REMAPFORE 4 12 sets entry 4 to 12, while
      // REMAPBACK 9 1 only produces a warning, since its limit is 7. Neither makes the line
      // invalid.
      if (from >= 0 && from <= last && to >= 0 && to <= last) {
        table[from] = static_cast<uint8_t>(to);
      } else {
        warning = Shown(w.asWritten[0]) + " " + Shown(w.asWritten[1]) + " " + Shown(w.asWritten[2]) +
                  " names a colour outside 0 to " + IntToText(last) + "; the line has no effect";
      }
      return true;
    }
    case Kind::Charset: return ConfigureCharset(w.first);
    case Kind::Ignored: return true;
  }
  return true;
}

// Puts a row's field into its starting state. A remap table becomes the identity, whatever the
// row's default column holds.
void SetDefault(const ConfigOption& option) {
  if (option.kind == Kind::Remap) {
    const std::span<uint8_t> table = RemapTable(option.field);
    for (size_t i = 0; i < table.size(); ++i) table[i] = static_cast<uint8_t>(i);
    return;
  }
  if (const int32_t* number = std::get_if<int32_t>(&option.initial)) return StoreNumber(option.field, *number);
  const char* const* text = std::get_if<const char*>(&option.initial);
  // No default on this row: the field belongs to another keyword's row, or there is none, so
  // nothing may be written.
  if (text == nullptr) return;
  if (option.kind == Kind::Charset) {
    ConfigureCharset(*text);
  } else {
    StoreText(option.field, *text);
  }
}

// Comments may start in the second column so that "x;..." or " ;..." can be used to
// disable a line.
bool SkippedLine(const std::string& line) {
  if (line.empty()) return true;
  // The second column is tested whatever the first one holds, so a keyword line is switched off by
  // putting a semicolon over its second letter.
  if (line[0] == ';' || (line.size() > 1 && line[1] == ';')) return true;
  // Only blanks count as empty here. A line holding just a tab goes on and ends as an unknown
  // keyword with a warning.
  return line.find_first_not_of(' ') == std::string::npos;
}

// Only the blank separates words: a tab stays inside its word.
ConfigWords SplitWords(const std::string& line) {
  ConfigWords words;
  // Runs parallel to asWritten, so word number `count` is stored in both forms.
  std::string* upper[3] = {&words.keyword, &words.first, &words.second};
  int count = 0;
  size_t i = 0;
  while (count < 3) {
    while (i < line.size() && line[i] == ' ') ++i;
    // Trailing blanks end here without adding an empty word. Words after the third are ignored:
    // "remapfore 4  12 x" gives REMAPFORE, 4 and 12.
    if (i >= line.size()) break;
    const size_t end = line.find(' ', i);
    const size_t stop = end == std::string::npos ? line.size() : end;
    words.asWritten[count] = line.substr(i, stop - i);
    *upper[count] = UpperText(words.asWritten[count]);
    ++count;
    i = stop;
  }
  return words;
}

// The error_code overload does not throw, so a directory that cannot be read does not get in the
// way of the message being built.
std::string CurrentDirectory() {
  std::error_code ignored;
  return std::filesystem::current_path(ignored).string();
}

// Adds the system's reason and the current directory, because a relative file name is looked up
// from there.
[[noreturn]] void ConfigMissing(std::string_view fileName, const DoorConfigRead& read) {
  DoorStartFailure("\a\a\aConfiguration file, " + std::string(fileName) + ", is missing!\a\a\a");
  DoorStartFailureKept(std::string(fileName) + ": " + read.openErrorText + " (in " + CurrentDirectory() + ")");
  Delay(2000);
  ProgramExit(0);
}

[[noreturn]] void ConfigInvalid(std::string_view fileName, const DoorConfigRead& read) {
  ConsoleWriteLn("\a\a\a\a\a");
  ConsoleWriteLn("Invalid Parameter, " + read.invalidLine);
  ConsoleWriteLn("\a\a\a\a\a");
  // The sysop's copy says where, and survives the end of the door's screen.
  const std::string where = std::string(fileName) + " line " + IntToText(read.invalidLineNumber) + ": ";
  DoorStartFailureKept(where + "Invalid Parameter, " + Shown(read.invalidLine));
  Delay(2000);
  ProgramExit(0);
}

}  // namespace

const std::span<const ConfigOption> kConfigOptions(kOptions);

// Fills doorSession and reports the rest in the result, leaving messages and exits to
// DoorConfigSettle. The defaults go in before the file is opened, so they hold even when it is
// missing. When a keyword is repeated, the later line wins.
DoorConfigRead DoorConfigLoad(std::string_view fileName) {
  DoorConfigRead read;
  read.setOnLine.assign(kConfigOptions.size(), 0);
  for (const ConfigOption& option : kConfigOptions) SetDefault(option);
  TextFile file;
  if (!TextOpen(file, fileName)) {
    read.openErrorText = DosErrorText();
    return read;
  }
  read.found = true;
  const std::string prefix = std::string(fileName) + " line ";
  // The counter is stepped in the loop header, so skipped lines count too and the numbers match
  // those in an editor.
  for (int number = 1; !TextEof(file); ++number) {
    const std::string line = TextReadLine(file);
    if (SkippedLine(line)) continue;
    const ConfigWords words = SplitWords(line);
    std::string warning;
    bool known = false;
    for (size_t row = 0; row < kConfigOptions.size(); ++row) {
      const ConfigOption& option = kConfigOptions[row];
      if (words.keyword != option.keyword) continue;
      known = true;
      // An invalid line ends the reading at once. What earlier lines set stays in doorSession, and
      // their warnings stay in the result.
      if (!Apply(option, words, warning)) {
        read.invalidLineNumber = number;
        read.invalidLine = line;
        TextClose(file);
        return read;
      }
      read.setOnLine[row] = number;
      // The character set cannot be read back from a session field, so its word is kept for
      // DoorConfigDescribe.
      if (option.kind == Kind::Charset) read.charsetWord = words.first;
      break;
    }
    if (!known) {
      // A tab inside the keyword is the likeliest reason a keyword is not found.
      const bool tab = words.keyword.find('\t') != std::string::npos;
      warning = Shown(words.asWritten[0]) + (tab ? " (a tab is no separator)" : "") +
                " is not a keyword; the line is ignored";
    }
    if (!warning.empty()) read.warnings.push_back(prefix + IntToText(number) + ": " + warning);
  }
  // Taken after the loop because a failed read is noted in the file object rather than by
  // TextReadLine's result.
  read.readError = file.readError;
  if (read.readError) read.readErrorText = DosErrorText();
  TextClose(file);
  return read;
}

// The order matters because the failure branches do not return. A missing file has no lines to
// report on, so it comes first; the warnings go out before an invalid line ends the program, so
// the sysop sees them together with it.
void DoorConfigSettle(const DoorConfigRead& read, std::string_view fileName) {
  if (!read.found) ConfigMissing(fileName, read);
  for (const std::string& warning : read.warnings) DoorStartWarning(warning);
  if (read.invalidLineNumber != 0) ConfigInvalid(fileName, read);
  if (read.readError) IoErrorExit(kErrorRead, fileName, read.readErrorText);
}

void ReadDoorConfig(std::string_view fileName) { DoorConfigSettle(DoorConfigLoad(fileName), fileName); }
