// Helpers shared by the text drop-file readers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// A text drop file as read: lines 1 to count (index 0 is line 1; lines past the end read as
// empty), how many of those the file really has, and the file as found, for messages.
struct DropLines {
  std::string path;
  std::vector<std::string> lines;
  size_t present = 0;
};
// A read error after the file is open ends the program through the I/O-error exit.
DropLines DropReadLines(std::string_view fileName, size_t count, bool& opened);
// The same, for a reader that cannot go on without its file: one that cannot be opened is
// reported on the console with `cannotOpen` and the program ends with exit code 0.
DropLines DropReadLinesOrExit(std::string_view fileName, size_t count, std::string_view cannotOpen);
// A value the session cannot run without (the time left, DOOR32.SYS's line): the number
// `text` (line `lineNumber`, or the part of it that counts) holds. When it holds none, or the
// line is missing, the file and the line are named with `what` it should be, on the console
// and in the log, and the program ends with exit code 0 as for a file that cannot be opened.
int32_t DropNeededNumber(const DropLines& file, size_t lineNumber, std::string_view text, std::string_view what);
// Drops the NUL bytes some writers pad line ends (and the file's end) with.
void DropTrimNulPadding(std::vector<std::string>& lines);
// "FIRST REST OF NAME": the text before the first blank, and everything after it (each cut to
// the name capacity). Without a blank the whole text is the first name.
void DropSplitName(std::string_view line, std::string& first, std::string& last);
// The digit at a 1-based position as a number; 0 for a non-digit or a short line.
int DropDigitAt(std::string_view line, size_t position);
// A text from a drop file as it may be stored and shown: every control byte (00h-1Fh, 7Fh)
// becomes ".", so a name can never carry a terminal sequence to the screens of later callers.
std::string DropCleanText(std::string_view text);
// The number with blanks around it ignored; 0 when it is not one.
int32_t DropTrimmedNumber(std::string_view text);
