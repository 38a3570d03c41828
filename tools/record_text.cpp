// The record's texts between code page 437 and UTF-8.
#include "platform/text/text.h"
#include "tools/tools.h"

void TextAppendUtf8(std::string_view cp437, std::string& out) {
  for (char c : cp437) {
    const uint8_t ch = static_cast<uint8_t>(c);
    if (ch == 0) {
      out += "\xE2\x90\x80";  // U+2400
    } else {
      Cp437AppendUtf8(ch, out);
    }
  }
}

bool TextToCp437(std::string_view utf8, std::string& out, int64_t& unmapped) {
  size_t at = 0;
  while (at < utf8.size()) {
    // Printable ASCII is its own glyph: most of every file, so it skips the table.
    const char plain = utf8[at];
    if (plain >= 0x20 && plain < 0x7F) {
      out += plain;
      ++at;
      continue;
    }
    const int length = Utf8CharLength(utf8.substr(at));
    if (length <= 0) return false;  // invalid, or cut short at the end of the text
    const uint32_t code = Utf8CodePoint(utf8.substr(at), static_cast<size_t>(length));
    at += static_cast<size_t>(length);
    uint8_t ch = 0;
    // U+0000 too: JSON's "\u0000" is the plainest way to write the byte another program means.
    if (code == kTextNulSymbol || code == 0) {
      out += '\0';
    } else if (UnicodeToCp437(code, ch)) {
      out += static_cast<char>(ch);
    } else {
      out += '?';
      ++unmapped;
    }
  }
  return true;
}
