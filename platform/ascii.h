// Upper case as DOS programs have it: a to z only; the code page 437 accented letters have
// no agreed capitals here. Every floor folds case through this one rule (texts through
// UpperText, which is built on it).
#pragma once

#include <cstdint>

constexpr char AsciiUpper(char ch) { return ch >= 'a' && ch <= 'z' ? static_cast<char>(ch - 'a' + 'A') : ch; }
constexpr uint8_t AsciiUpper(uint8_t ch) {
  return ch >= 'a' && ch <= 'z' ? static_cast<uint8_t>(ch - 'a' + 'A') : ch;
}
