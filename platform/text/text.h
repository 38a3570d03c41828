// The text of the PC and of today's terminals: code page 437, UTF-8, the case folding
// every floor shares and the control codes. Pure functions and constants; no POSIX.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Upper case as DOS programs have it: a to z only; the code page 437 accented letters have
// no agreed capitals here. Every floor folds case through this one rule (texts through
// UpperText, which is built on it).

constexpr char AsciiUpper(char ch) { return ch >= 'a' && ch <= 'z' ? static_cast<char>(ch - 'a' + 'A') : ch; }
constexpr uint8_t AsciiUpper(uint8_t ch) {
  return ch >= 'a' && ch <= 'z' ? static_cast<uint8_t>(ch - 'a' + 'A') : ch;
}

// Names that other programs send or store (file names, terminal types, character sets) are
// compared under the same rule.
constexpr bool AsciiSameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
  return true;
}

// Code page 437, the PC's character set, and its Unicode counterparts. Both directions come
// from one table of glyphs, so the screen and the keyboard can never disagree on a character.

// Case folding for what callers search for: a to z and code page 437's accented letters that
// have a capital in it too (ç/Ç, ü/Ü, é/É, ä/Ä, å/Å, æ/Æ, ö/Ö, ñ/Ñ); letters without one (à,
// â, ÿ...) stay as they are. Names, keywords and the index's order keep AsciiUpper.
uint8_t Cp437Upper(uint8_t ch);
uint8_t Cp437Lower(uint8_t ch);

// The Unicode code point shown for a cell byte (0 shows as a blank).
uint32_t Cp437ToUnicode(uint8_t ch);
// Appends the UTF-8 form of the cell byte's glyph.
void Cp437AppendUtf8(uint8_t ch, std::string& out);
// The byte whose glyph is the code point; false when code page 437 has no such character.
bool UnicodeToCp437(uint32_t codePoint, uint8_t& ch);

// UTF-8, one character at a time, from bytes that may still be arriving: the sysop's
// terminal, the caller's terminal and the code page 437 table all read it through here.
// Strict as RFC 3629 has it: no overlong forms, no surrogates, nothing above U+10FFFF.

constexpr int kUtf8NeedMore = -1;

// How many of the leading bytes form one valid character: its length (1 to 4) when it is
// complete, 0 when they cannot form one, kUtf8NeedMore when they may once more bytes arrive.
int Utf8CharLength(std::string_view bytes);
// The code point of the complete character of `length` bytes at the front of `bytes`.
uint32_t Utf8CodePoint(std::string_view bytes, size_t length);

// The control codes that the screen, the terminals, the text files and the line give a
// meaning to; every floor names them from here.
constexpr char kNul = 0x00;
constexpr char kBell = 0x07;
constexpr char kBackspace = 0x08;
constexpr char kTab = 0x09;
constexpr char kLineFeed = 0x0A;
constexpr char kFormFeed = 0x0C;
constexpr char kReturn = 0x0D;
constexpr char kCtrlZ = 0x1A;  // the end of a DOS text file
constexpr char kEsc = 0x1B;
