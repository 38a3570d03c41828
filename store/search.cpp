// The search's match: a text within one row of the grid, without regard to the case of
// a-z. The grid is stored column by column, so the next cell of a row is 19 bytes on;
// memchr finds the candidate first characters, which keeps a search for an absent text
// close to the speed of reading the file.
#include <cstring>

#include "platform/text/text.h"
#include "store/record_format.h"
#include "store/scan.h"

namespace {

bool MatchesAt(const uint8_t* form, size_t offset, std::string_view upperText) {
  for (size_t k = 1; k < upperText.size(); ++k) {
    if (AsciiUpper(form[offset + k * kFormRows]) != static_cast<uint8_t>(upperText[k])) return false;
  }
  return true;
}

bool FindFrom(const uint8_t* form, size_t starts, uint8_t first, std::string_view upperText) {
  const uint8_t* at = form;
  const uint8_t* end = form + starts;
  while (at < end) {
    const void* found = std::memchr(at, first, static_cast<size_t>(end - at));
    if (found == nullptr) return false;
    const uint8_t* cell = static_cast<const uint8_t*>(found);
    if (MatchesAt(form, static_cast<size_t>(cell - form), upperText)) return true;
    at = cell + 1;
  }
  return false;
}

}  // namespace

bool GridContains(const uint8_t* form, std::string_view upperText) {
  const size_t length = upperText.size();
  if (length == 0) return true;
  if (length > static_cast<size_t>(kFormColumns)) return false;
  // Cells of the columns a match may start in: 1 to 81 - length.
  const size_t starts = (static_cast<size_t>(kFormColumns) + 1 - length) * kFormRows;
  const uint8_t first = static_cast<uint8_t>(upperText[0]);
  if (FindFrom(form, starts, first, upperText)) return true;
  return first >= 'A' && first <= 'Z' && FindFrom(form, starts, static_cast<uint8_t>(first + 32), upperText);
}
