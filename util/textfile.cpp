// Text files read in large blocks. Linux BBSes write LF or mixed line ends,
// DOS ones CR LF, and old editors a lone CR, so all three end a line; a Ctrl-Z ends the
// file as DOS editors meant it to.
#include "util/textfile.h"

namespace {

constexpr size_t kReadBlock = 64 * 1024;

// Makes the next byte available; false at the physical end, after a read error or when
// the file was never opened.
bool Fill(TextFile& text) {
  if (text.bufferPos < text.bufferLen) return true;
  if (text.file.fd < 0 || text.readError) return false;
  if (text.buffer.size() < kReadBlock) text.buffer.resize(kReadBlock);
  const int64_t got = DosReadAt(text.file, text.fileOffset, text.buffer.data(), text.buffer.size());
  if (got < 0) {
    text.readError = true;
    return false;
  }
  text.bufferPos = 0;
  text.bufferLen = static_cast<size_t>(got);
  text.fileOffset += got;
  return got > 0;
}

// The next byte without taking it; Ctrl-Z once the end (or a Ctrl-Z) is reached.
char Peek(TextFile& text) {
  if (text.atEnd) return kCtrlZ;
  if (!Fill(text)) {
    text.atEnd = true;
    return kCtrlZ;
  }
  const char ch = text.buffer[text.bufferPos];
  // The Ctrl-Z stays where it is: every later read sees the end again.
  if (ch == kCtrlZ) text.atEnd = true;
  return ch;
}

}  // namespace

bool TextOpen(TextFile& text, std::string_view name) {
  text = TextFile{};
  return DosOpen(text.file, DosResolveName(name), DosOpenMode::Read);
}

void TextClose(TextFile& text) {
  if (text.file.fd >= 0) DosClose(text.file);
  text.file.fd = -1;
  text.buffer.clear();
  text.buffer.shrink_to_fit();
  text.bufferPos = text.bufferLen = 0;
}

bool TextEof(TextFile& text) {
  Peek(text);
  return text.atEnd;
}

std::string TextReadLine(TextFile& text) {
  std::string line;
  for (;;) {
    const char ch = Peek(text);
    if (text.atEnd) return line;
    ++text.bufferPos;
    if (ch == '\n') return line;
    if (ch == '\r') {
      if (Peek(text) == '\n') ++text.bufferPos;
      return line;
    }
    // Past the limit the line is still consumed up to its end, but not kept.
    if (line.size() < kTextLineMax) line += ch;
  }
}

char TextReadChar(TextFile& text) {
  const char ch = Peek(text);
  if (text.atEnd) return kCtrlZ;
  ++text.bufferPos;
  return ch;
}
