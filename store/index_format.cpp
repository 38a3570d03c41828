// Writing, splitting and ordering the lines of DATABASE.IDX.
#include "store/index_format.h"

#include <algorithm>
#include <charconv>
#include <cstring>

// The caller's buffer is filled through raw copies with no bounds check or terminating zero, so it
// must hold kIndexLineMax bytes, and only the returned length marks the end.
size_t EncodeIndexLine(char* line, const uint8_t* record) {
  const std::string_view title = EncodedText(record, kTitleOffset);
  const size_t kept = std::min<size_t>(title.size(), kIndexTitleWidth);
  std::memcpy(line, title.data(), kept);
  std::memset(line + kept, ' ', kIndexTitleWidth - kept);
  char* at = line + kIndexTitleWidth;
  *at++ = kIndexSeparator;
  // Eleven characters hold any 32-bit number with its sign (-2147483648), and to_chars writes no
  // leading zeros, which NumberLength would refuse.
  at = std::to_chars(at, at + 11, EncodedRecordNumber(record)).ptr;
  *at++ = kIndexSeparator;
  const std::string_view submitter = EncodedText(record, kSubmitterOffset);
  std::memcpy(at, submitter.data(), submitter.size());
  at += submitter.size();
  *at++ = kIndexSeparator;
  const std::string_view date = EncodedText(record, kDateOffset);
  std::memcpy(at, date.data(), date.size());
  at += date.size();
  return static_cast<size_t>(at - line);
}

IndexLineFields SplitIndexLine(std::string_view line) {
  std::string fields[kIndexFields];
  int field = 0;
  size_t i = 0;
  for (; i < line.size() && field < 2; ++i) {
    if (line[i] != kIndexSeparator) {
      fields[field] += line[i];
      continue;
    }
    if (++field == 2) break;
    // This character is taken without being tested: "A,,7,BOB,07/04/1994" gives the number ",7"
    // and the submitter "BOB".
    if (i + 1 < line.size()) fields[field] += line[++i];
  }
  // A name may hold a comma ("SMITH, JOHN") and the date never does: the date is what
  // follows the line's last comma, and the submitter everything before it.
  if (field == 2) {
    // The break above left `i` on the second comma. For a deleted record the rest is a lone comma,
    // so both fields come out empty.
    const std::string_view rest = line.substr(i + 1);
    const size_t last = rest.rfind(kIndexSeparator);
    if (last == std::string_view::npos) {
      fields[2] = rest;
    } else {
      fields[2] = rest.substr(0, last);
      fields[3] = rest.substr(last + 1);
    }
  }
  return {fields[0], fields[1], fields[2], fields[3]};
}

// Equal lines give false both ways round, as std::sort requires; callers settle such ties by file
// order.
bool IndexLineLess(std::string_view a, std::string_view b) {
  const size_t common = std::min(a.size(), b.size());
  for (size_t i = 0; i < common; ++i) {
    const uint8_t fa = IndexFold(static_cast<uint8_t>(a[i]));
    const uint8_t fb = IndexFold(static_cast<uint8_t>(b[i]));
    if (fa != fb) return fa < fb;
  }
  return a.size() < b.size();
}

namespace {

// Digits from `at` up to the next comma: the length of the number, 0 when malformed.
size_t NumberLength(std::string_view line, size_t at, int32_t& number) {
  // 64 bits wide, so a digit too many still fits before the check in the loop: at most
  // 21474836479.
  int64_t value = 0;
  size_t i = at;
  for (; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i) {
    value = value * 10 + (line[i] - '0');
    if (value > INT32_MAX) return 0;
  }
  const size_t length = i - at;
  if (length == 0 || i == line.size() || line[i] != kIndexSeparator) return 0;
  // "0" alone passes, "07" does not; `number` is set only on success.
  if (length > 1 && line[at] == '0') return 0;
  number = static_cast<int32_t>(value);
  return length;
}

}  // namespace

bool IndexLineNumber(std::string_view line, int32_t& number) {
  if (line.size() <= kIndexTitleWidth || line[kIndexTitleWidth] != kIndexSeparator) return false;
  return NumberLength(line, kIndexTitleWidth + 1, number) != 0;
}

bool IndexLineIsDeleted(std::string_view line) {
  if (line.size() <= kIndexTitleWidth || line[kIndexTitleWidth] != kIndexSeparator) return false;
  for (int i = 0; i < kIndexTitleWidth; ++i) {
    if (line[i] != ' ') return false;
  }
  int32_t number = 0;
  const size_t length = NumberLength(line, kIndexTitleWidth + 1, number);
  // Record 3 needs 40 + 1 + 1 + 2 = 44 characters. NumberLength has checked the comma after the
  // number, so this length and a final comma leave no room for a submitter or date.
  return length != 0 && line.size() == kIndexTitleWidth + 1 + length + 2 && line.back() == kIndexSeparator;
}

bool IndexLineHasLineEnd(std::string_view line) {
  return std::memchr(line.data(), '\r', line.size()) != nullptr || std::memchr(line.data(), '\n', line.size()) != nullptr;
}
