// Line access and name splitting for the text drop files.
#include "door/dropfiles/lines.h"

#include "door/session.h"
#include "door/startup.h"
#include "platform/console/console.h"
#include "platform/os/os.h"
#include "util/text.h"
#include "util/textfile.h"

namespace {
std::string openError;  // why the last DropReadLines could not open its file
}  // namespace

std::vector<std::string> DropReadLines(std::string_view fileName, size_t count, bool& opened) {
  std::vector<std::string> lines(count);
  TextFile file;
  opened = TextOpen(file, fileName);
  if (!opened) {
    openError = OsLastErrorText();
    return lines;
  }
  for (size_t i = 0; i < count; ++i) lines[i] = TextReadLine(file);
  const bool readError = file.readError;
  TextClose(file);
  if (readError) IoErrorExit(kErrorRead, DosResolveName(fileName), OsLastErrorText());
  return lines;
}

std::vector<std::string> DropReadLinesOrExit(std::string_view fileName, size_t count, std::string_view cannotOpen) {
  bool opened = false;
  std::vector<std::string> lines = DropReadLines(fileName, count, opened);
  if (!opened) {
    DoorStartFailure(cannotOpen);
    DoorStartFailureKept(DosResolveName(fileName) + ": " + openError);
    ProgramExit(0);
  }
  return lines;
}

void DropTrimNulPadding(std::vector<std::string>& lines) {
  for (std::string& line : lines)
    while (!line.empty() && line.back() == '\0') line.pop_back();
}

std::string DropCleanText(std::string_view text) {
  std::string clean(text);
  for (char& ch : clean) {
    const auto byte = static_cast<unsigned char>(ch);
    if (byte < 0x20 || byte == 0x7F) ch = '.';
  }
  return clean;
}

void DropSplitName(std::string_view raw, std::string& first, std::string& last) {
  const std::string line = DropCleanText(raw);
  const size_t blank = line.find(' ');
  if (blank == std::string::npos) {
    first = CutToLength(line, kNameCapacity);
    last.clear();
    return;
  }
  first = CutToLength(std::string_view(line).substr(0, blank), kNameCapacity);
  last = CutToLength(std::string_view(line).substr(blank + 1), kNameCapacity);
}

int DropDigitAt(std::string_view line, size_t position) {
  if (position == 0 || line.size() < position) return 0;
  const char ch = line[position - 1];
  return ch >= '0' && ch <= '9' ? ch - '0' : 0;
}

int32_t DropTrimmedNumber(std::string_view text) { return NumberOrZero(StripChar(text, 'B', ' ')); }
