// Upper case as DOS programs have it: a to z only; the code page 437 accented letters have
// no agreed capitals here. Every floor folds case through this one rule (texts through
// UpperText, which is built on it).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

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
