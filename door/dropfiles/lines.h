// Helpers shared by the text drop-file readers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Lines 1 to count of the file (index 0 is line 1); lines past the end read as empty.
// A read error after the file is open ends the program through the I/O-error exit.
std::vector<std::string> DropReadLines(std::string_view fileName, size_t count, bool& opened);
// The same, for a reader that cannot go on without its file: one that cannot be opened is
// reported on the console with `cannotOpen` and the program ends with exit code 0.
std::vector<std::string> DropReadLinesOrExit(std::string_view fileName, size_t count, std::string_view cannotOpen);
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
