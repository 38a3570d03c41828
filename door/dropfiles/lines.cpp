// Line access and name splitting for the text drop files.
#include "door/dropfiles/lines.h"

#include "door/session.h"
#include "door/startup.h"
#include "platform/console/console.h"
#include "platform/os/os.h"
#include "util/text.h"
#include "util/textfile.h"

namespace {
// Reads a fixed number of lines from a text drop file and turns them into names, digits and
// numbers for the format readers. DropReadLines records how many lines were really there, and
// DropNeededNumber later uses that count to tell a missing line from a bad one. Failures to open
// pass through the shared text below, so it must be used before the next read replaces it.
std::string openError;  // why the last DropReadLines could not open its file
}  // namespace

DropLines DropReadLines(std::string_view fileName, size_t count, bool& opened) {
  DropLines read;
  read.path = DosResolveName(fileName);
  read.lines.resize(count);
  TextFile file;
  opened = TextOpen(file, fileName);
  if (!opened) {
    openError = DosErrorText();
    return read;
  }
  for (size_t i = 0; i < count; ++i) {
    if (!TextEof(file)) read.present = i + 1;
    read.lines[i] = TextReadLine(file);
  }
  const bool readError = file.readError;
  TextClose(file);
  if (readError) IoErrorExit(kErrorRead, read.path, DosErrorText());
  return read;
}

DropLines DropReadLinesOrExit(std::string_view fileName, size_t count, std::string_view cannotOpen) {
  bool opened = false;
  DropLines read = DropReadLines(fileName, count, opened);
  if (!opened) {
    DoorStartFailure(cannotOpen);
    DoorStartFailureKept(read.path + ": " + openError);
    ProgramExit(0);
  }
  return read;
}

// Without this the session would run for 0 minutes and end as "Time limit exceeded", which
// says nothing of the file.
int32_t DropNeededNumber(const DropLines& file, size_t lineNumber, std::string_view text, std::string_view what) {
  int32_t value = 0;
  // The count is tested first, so a missing line, which reads as empty text, is reported as
  // missing and not as a bad number.
  if (lineNumber <= file.present && ParseNumber(text, value) == 0) return value;
  const std::string where = file.path + " line " + IntToText(static_cast<int64_t>(lineNumber)) + ": ";
  if (lineNumber <= file.present) {
    DoorStartFailure("\a\a" + where + "\"" + DropCleanText(file.lines[lineNumber - 1]) + "\" is not " +
                     std::string(what) + "\a\a");
  } else {
    const std::string has = file.present == 0   ? "the file is empty"
                            : file.present == 1 ? "the file has 1 line"
                                                : "the file has " + IntToText(static_cast<int64_t>(file.present)) + " lines";
    DoorStartFailure("\a\a" + where + "missing (" + has + "); it must be " + std::string(what) + "\a\a");
  }
  ProgramExit(0);
}

// Only NULs at the very end go; one inside the text, or before a trailing blank, stays.
void DropTrimNulPadding(std::vector<std::string>& lines) {
  for (std::string& line : lines)
    while (!line.empty() && line.back() == '\0') line.pop_back();
}

std::string DropCleanText(std::string_view text) {
  std::string clean(text);
  for (char& ch : clean) {
    // Where char is signed, bytes from 80h up would be negative, pass the test below 20h and turn
    // into dots.
    const auto byte = static_cast<unsigned char>(ch);
    if (byte < 0x20 || byte == 0x7F) ch = '.';
  }
  return clean;
}

void DropSplitName(std::string_view raw, std::string& first, std::string& last) {
  const std::string line = DropCleanText(raw);
  // Only the first blank splits: "JOHN VAN DYKE" gives "JOHN" and "VAN DYKE", and a leading blank
  // gives an empty first name.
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
  // Position 0 is refused because position - 1 would wrap. For "COM1:" position 4 is index 3,
  // giving 1.
  if (position == 0 || line.size() < position) return 0;
  const char ch = line[position - 1];
  return ch >= '0' && ch <= '9' ? ch - '0' : 0;
}

int32_t DropTrimmedNumber(std::string_view text) { return NumberOrZero(StripChar(text, 'B', ' ')); }
