// The search's match: a text within one row of the grid, without regard to the case of
// a-z and of code page 437's accented letters (a caller who searches for "piñata" expects
// "PIÑATA"). The grid is stored column by column, so the next cell of a row is 19 bytes on;
// memchr finds the candidate first characters, which keeps a search for an absent text
// close to the speed of reading the file.
#include <array>
#include <cstring>

#include "platform/text/text.h"
#include "store/record_format.h"
#include "store/scan.h"

namespace {

bool MatchesAt(const uint8_t* form, size_t offset, std::string_view upperText) {
  for (size_t k = 1; k < upperText.size(); ++k) {
    if (Cp437Upper(form[offset + k * kFormRows]) != static_cast<uint8_t>(upperText[k])) return false;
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

bool GridContains(const uint8_t* form, std::string_view text) {
  const size_t length = text.size();
  if (length == 0) return true;
  if (length > static_cast<size_t>(kFormColumns)) return false;
  std::array<char, kFormColumns> folded;
  for (size_t i = 0; i < length; ++i) folded[i] = static_cast<char>(Cp437Upper(static_cast<uint8_t>(text[i])));
  const std::string_view upperText(folded.data(), length);
  // Cells of the columns a match may start in: 1 to 81 - length.
  const size_t starts = (static_cast<size_t>(kFormColumns) + 1 - length) * kFormRows;
  const uint8_t first = static_cast<uint8_t>(upperText[0]);
  if (FindFrom(form, starts, first, upperText)) return true;
  const uint8_t small = Cp437Lower(first);
  return small != first && FindFrom(form, starts, small, upperText);
}
