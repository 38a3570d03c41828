// The number conversion and the small text helpers every floor above shares.
#include "util/text.h"

#include <algorithm>

#include "platform/text/text.h"

namespace {

// Gives -1 for a character that is no digit in the base, which ParseNumber turns into the error
// position; letters count only when hex is set.
int DigitValue(char ch, bool hex) {
  if (ch >= '0' && ch <= '9') return ch - '0';
  if (!hex) return -1;
  if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
  if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
  return -1;
}

}  // namespace

int ParseNumber(std::string_view text, int32_t& value) {
  // Cleared before any return, so each failing path leaves 0 behind; NumberOrZero relies on this.
  value = 0;
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  bool hex = false;
  if (i < text.size() && text[i] == '$') {
    hex = true;
    ++i;
  }
  // A sign or "$" with nothing after it is as much an error as an empty text.
  if (i >= text.size()) return static_cast<int>(i) + 1;

  // The negative side reaches one further than the positive, so -2147483648 converts.
  const int64_t limit = negative ? 2147483648LL : 2147483647LL;
  const int base = hex ? 16 : 10;
  int64_t magnitude = 0;
  for (; i < text.size(); ++i) {
    const int digit = DigitValue(text[i], hex);
    // Trailing blanks are not skipped as leading ones are: "12 " stops here and gives 3.
    if (digit < 0) return static_cast<int>(i) + 1;
    magnitude = magnitude * base + digit;
    // Tested after each digit, so the 64-bit magnitude never grows past 16 times the limit plus 15
    // and cannot overflow. "$FFFFFFFF" is refused at its eighth digit, giving 9, not read as -1.
    if (magnitude > limit) return static_cast<int>(i) + 1;
  }
  value = static_cast<int32_t>(negative ? -magnitude : magnitude);
  return 0;
}

int32_t NumberOrZero(std::string_view text) {
  int32_t value = 0;
  ParseNumber(text, value);
  return value;
}

std::string FitToWidth(std::string_view text, int width, char fill) {
  // A zero or negative width gives an empty text.
  const size_t target = width > 0 ? static_cast<size_t>(width) : 0;
  std::string result(text.substr(0, std::min(text.size(), target)));
  result.resize(target, fill);
  return result;
}

std::string CutToLength(std::string_view text, size_t n) {
  return std::string(text.substr(0, std::min(text.size(), n)));
}

std::string UpperText(std::string_view text) {
  std::string result(text);
  for (char& ch : result) ch = AsciiUpper(ch);
  return result;
}

// An unknown mode sets neither flag, so the text comes back unchanged.
std::string StripChar(std::string_view text, char mode, char ch) {
  const bool leading = mode == 'L' || mode == 'l' || mode == 'B' || mode == 'b';
  const bool trailing = mode == 'R' || mode == 'r' || mode == 'B' || mode == 'b';
  if (mode == 'A' || mode == 'a') {
    std::string result;
    for (char c : text) {
      if (c != ch) result += c;
    }
    return result;
  }
  if (leading) {
    while (!text.empty() && text.front() == ch) text.remove_prefix(1);
  }
  if (trailing) {
    while (!text.empty() && text.back() == ch) text.remove_suffix(1);
  }
  return std::string(text);
}

// A number outside 16 bits gives 0 instead of wrapping: "40000" and "$FFFF" both become 0, the
// same result as a text that is no number.
int16_t TextToInt(std::string_view text) {
  int32_t value = 0;
  if (ParseNumber(text, value) != 0) return 0;
  if (value < INT16_MIN || value > INT16_MAX) return 0;
  return static_cast<int16_t>(value);
}

std::string IntToText(int64_t value) { return std::to_string(value); }
