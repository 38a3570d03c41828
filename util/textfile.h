// Text files read as DOS programs read them: line by line with CR LF, LF or CR line ends,
// a line cut at 255 characters, Ctrl-Z ending the file, reads past the end giving empty
// lines (and Ctrl-Z characters).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"

constexpr size_t kTextLineMax = 255;
constexpr char kCtrlZ = 0x1A;

struct TextFile {
  DosFile file;
  std::vector<char> buffer;
  size_t bufferPos = 0;
  size_t bufferLen = 0;
  int64_t fileOffset = 0;
  bool atEnd = false;  // physical end or a Ctrl-Z was reached
  bool readError = false;
};

bool TextOpen(TextFile& text, std::string_view name);  // name found without regard to case
void TextClose(TextFile& text);
bool TextEof(TextFile& text);
std::string TextReadLine(TextFile& text);
// The next character; Ctrl-Z at and after the end.
char TextReadChar(TextFile& text);
