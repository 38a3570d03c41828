// ReadDoorConfig: the sysop's door configuration file, one keyword per line.
#include "door/config.h"

#include <string>

#include "door/session.h"
#include "platform/os/os.h"
#include "platform/console/console.h"
#include "platform/line/line.h"
#include "util/files.h"
#include "util/text.h"
#include "util/textfile.h"

namespace {

struct ConfigWords {
  std::string keyword;
  std::string first;
  std::string second;
  std::string firstAsWritten;  // word 2 in its own letter case (a path)
};

using ConfigEffect = bool (*)(const ConfigWords& words);  // false: the line is invalid

uint8_t Low8(int32_t value) { return static_cast<uint8_t>(value); }
uint16_t Low16(int32_t value) { return static_cast<uint16_t>(value); }

bool SetQuiet(const ConfigWords&) {
  doorSession.quietMode = true;
  return true;
}
bool SetComPort(const ConfigWords& w) {
  doorSession.comPort = Low8(NumberOrZero(w.first));
  return true;
}
bool SetColor(const ConfigWords&) {
  doorSession.localColor = true;
  return true;
}
bool SetMono(const ConfigWords&) {
  doorSession.localColor = false;
  return true;
}
bool SetSysopFirst(const ConfigWords& w) {
  doorSession.sysopFirstName = CutToLength(w.first, kNameCapacity);
  return true;
}
bool SetSysopLast(const ConfigWords& w) {
  doorSession.sysopLastName = CutToLength(w.first, kNameCapacity);
  return true;
}
bool SetBbsName(const ConfigWords& w) {
  doorSession.bbsName = CutToLength(w.first, kBbsNameCapacity);
  return true;
}
bool SetBbsType(const ConfigWords& w) {
  static const struct {
    const char* word;
    uint8_t type;
  } kTypes[] = {
      {"PCB12", kBbsPcBoard12}, {"WWIV", kBbsWwiv},       {"QUICK", kBbsDorinfo},
      {"RBBS", kBbsDorinfo},    {"PHOENIX", kBbsPhoenix}, {"WILDCAT", kBbsWildcat},
      {"PCB14", kBbsPcBoard14}, {"EDIT", kBbsCommandLine},
      {"DOOR32", kBbsDoor32},   {"DOORSYS", kBbsDoorSys},
  };
  for (const auto& entry : kTypes) {
    if (w.first == entry.word) {
      doorSession.bbsType = entry.type;
      return true;
    }
  }
  return false;
}
bool SetStatus(const ConfigWords& w) {
  if (w.first == "ON") {
    doorSession.statusLineEnabled = true;
  } else if (w.first == "OFF") {
    doorSession.statusLineEnabled = false;
  } else {
    return false;
  }
  return true;
}
bool SetMaxTime(const ConfigWords& w) {
  doorSession.maxTime = Low16(NumberOrZero(w.first));
  return true;
}
bool SetInternal(const ConfigWords&) {
  doorSession.useFossil = false;
  return true;
}
bool SetStatusForeground(const ConfigWords& w) {
  doorSession.statusForeground = Low8(NumberOrZero(w.first));
  return true;
}
bool SetStatusBackground(const ConfigWords& w) {
  doorSession.statusBackground = Low8(NumberOrZero(w.first));
  return true;
}
// The default colours are 16-bit fields that were only ever given a byte.
bool SetForeground(const ConfigWords& w) {
  doorSession.defaultForeground = Low8(NumberOrZero(w.first));
  return true;
}
bool SetBackground(const ConfigWords& w) {
  doorSession.defaultBackground = Low8(NumberOrZero(w.first));
  return true;
}
bool SetFilterAllow(const ConfigWords&) {
  doorSession.filterAllow = true;
  return true;
}
bool SetColor1(const ConfigWords&) {
  doorSession.color1 = true;
  return true;
}
bool Set43Lines(const ConfigWords&) {
  doorSession.use43Lines = true;
  return true;
}
// Out-of-range entries are dropped so that a remap table can never name a colour that
// does not exist.
bool SetRemapFore(const ConfigWords& w) {
  const int32_t from = NumberOrZero(w.first);
  const int32_t to = NumberOrZero(w.second);
  if (from >= 0 && from <= 15 && to >= 0 && to <= 15) doorSession.foregroundRemap[from] = Low8(to);
  return true;
}
bool SetRemapBack(const ConfigWords& w) {
  const int32_t from = NumberOrZero(w.first);
  const int32_t to = NumberOrZero(w.second);
  if (from >= 0 && from <= 7 && to >= 0 && to <= 7) doorSession.backgroundRemap[from] = Low8(to);
  return true;
}
bool SetSoundBlaster(const ConfigWords&) {
  doorSession.soundBlaster = true;
  return true;
}
bool SetLogFile(const ConfigWords& w) {
  doorSession.logFilePath = w.firstAsWritten;
  return true;
}
bool SetInactivity(const ConfigWords& w) {
  doorSession.inactivitySeconds = NumberOrZero(w.first);
  return true;
}
// The caller's terminal: CP437, UTF8, or AUTO to tell them apart at connection.
bool SetCallerCharset(const ConfigWords& w) {
  LineCharset charset;
  if (!LineCharsetFromWord(w.first, charset)) return false;
  LineConfigureCharset(charset);
  return true;
}
// The voice driver finds its card itself; these are accepted so old files still load.
bool Ignore(const ConfigWords&) { return true; }

const struct {
  const char* keyword;
  ConfigEffect effect;
} kKeywords[] = {
    {"QUIET", SetQuiet},
    {"FORCECOM", SetComPort},
    {"COMPORT", SetComPort},
    {"COLOR", SetColor},
    {"MONO", SetMono},
    {"SYSOPFIRST", SetSysopFirst},
    {"SYSOPLAST", SetSysopLast},
    {"BBSNAME", SetBbsName},
    {"BBSTYPE", SetBbsType},
    {"STATUS", SetStatus},
    {"MAXTIME", SetMaxTime},
    {"INTERNAL", SetInternal},
    {"STARFORE", SetStatusForeground},
    {"STATBACK", SetStatusBackground},
    {"FOREGROUND", SetForeground},
    {"BACKGROUND", SetBackground},
    {"FILTERALLOW", SetFilterAllow},
    {"COLOR1", SetColor1},
    {"43LINE", Set43Lines},
    {"REMAPFORE", SetRemapFore},
    {"REMAPBACK", SetRemapBack},
    {"SOUNDBLASTER", SetSoundBlaster},
    {"SBINT", Ignore},
    {"SBADDR", Ignore},
    {"INACTIVITY", SetInactivity},
    {"LOGFILE", SetLogFile},
    {"CALLERCHARSET", SetCallerCharset},
};

void SetConfigDefaults() {
  DoorSession& s = doorSession;
  s.quietMode = false;
  s.comPort = 1;
  s.localColor = true;
  s.sysopFirstName = "ORLAN";
  s.sysopLastName = "VESKE";
  s.bbsName = "The Not-Yet-Named bbs";
  s.bbsType = kBbsNone;
  s.statusLineEnabled = true;
  s.maxTime = 999;
  s.useFossil = true;
  s.statusForeground = 0;
  s.statusBackground = 7;
  s.defaultForeground = 7;
  s.defaultBackground = 0;
  s.filterAllow = false;
  s.color1 = false;
  s.use43Lines = false;
  for (int i = 0; i < 16; ++i) s.foregroundRemap[i] = static_cast<uint8_t>(i);
  for (int i = 0; i < 8; ++i) s.backgroundRemap[i] = static_cast<uint8_t>(i);
  s.soundBlaster = false;
  s.inactivitySeconds = 0;
  s.logFilePath.clear();
  LineConfigureCharset(LineCharset::Auto);
}

// Comments may start in the second column so that "x;..." or " ;..." can be used to
// disable a line.
bool SkippedLine(const std::string& line) {
  if (line.empty()) return true;
  if (line[0] == ';' || (line.size() > 1 && line[1] == ';')) return true;
  return line.find_first_not_of(' ') == std::string::npos;
}

// Only the blank separates words: a tab stays inside its word.
ConfigWords SplitWords(const std::string& line) {
  std::string words[3];
  std::string firstAsWritten;
  int count = 0;
  size_t i = 0;
  while (count < 3) {
    while (i < line.size() && line[i] == ' ') ++i;
    if (i >= line.size()) break;
    const size_t end = line.find(' ', i);
    const size_t stop = end == std::string::npos ? line.size() : end;
    if (count == 1) firstAsWritten = line.substr(i, stop - i);
    words[count++] = UpperText(std::string_view(line).substr(i, stop - i));
    i = stop;
  }
  return ConfigWords{words[0], words[1], words[2], firstAsWritten};
}

[[noreturn]] void ConfigMissing(std::string_view fileName) {
  ConsoleWriteLn("\a\a\aConfiguration file, " + std::string(fileName) + ", is missing!\a\a\a");
  Delay(2000);
  ProgramExit(0);
}

[[noreturn]] void ConfigInvalid(const std::string& line) {
  ConsoleWriteLn("\a\a\a\a\a");
  ConsoleWriteLn("Invalid Parameter, " + line);
  ConsoleWriteLn("\a\a\a\a\a");
  Delay(2000);
  ProgramExit(0);
}

}  // namespace

void ReadDoorConfig(std::string_view fileName) {
  SetConfigDefaults();
  if (!FileReadable(fileName)) ConfigMissing(fileName);

  TextFile file;
  if (!TextOpen(file, fileName)) ConfigMissing(fileName);
  while (!TextEof(file)) {
    const std::string line = TextReadLine(file);
    if (SkippedLine(line)) continue;
    const ConfigWords words = SplitWords(line);
    for (const auto& entry : kKeywords) {
      if (words.keyword != entry.keyword) continue;
      if (!entry.effect(words)) {
        TextClose(file);
        ConfigInvalid(line);
      }
      break;
    }
  }
  const bool readError = file.readError;
  TextClose(file);
  if (readError) IoErrorExit(kErrorRead);
}
