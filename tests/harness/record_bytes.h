// DATABASE.DTA as the end-to-end tests write and read it, from the file's layout and not from
// store/, so that a fault there shows: records of 2292 bytes, three counted texts of up to 255
// characters (title, submitter, date), the 80 x 19 grid stored column by column, and the
// record number, little-endian.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr size_t kRecord = 2292;

inline std::string Slot(const std::string& text) {
  std::string slot(256, '\0');
  slot[0] = static_cast<char>(text.size());
  slot.replace(1, text.size(), text);
  return slot;
}

// `rows` are the grid's rows from row 1.
inline std::string EncodeRecord(const std::string& title, const std::string& submitter, const std::string& date,
                                const std::vector<std::string>& rows, int32_t number) {
  std::string grid(1520, ' ');
  for (size_t r = 0; r < rows.size(); ++r) {
    for (size_t c = 0; c < rows[r].size() && c < 80; ++c) grid[c * 19 + r] = rows[r][c];
  }
  std::string bytes = Slot(title) + Slot(submitter) + Slot(date) + grid;
  for (int i = 0; i < 4; ++i) bytes += static_cast<char>(static_cast<uint32_t>(number) >> (8 * i));
  return bytes;
}

inline std::string TextAt(const std::string& dta, size_t at) {
  return dta.substr(at + 1, static_cast<uint8_t>(dta[at]));
}
inline std::string TitleOf(const std::string& dta, size_t n) { return TextAt(dta, n * kRecord); }
inline std::string SubmitterOf(const std::string& dta, size_t n) { return TextAt(dta, n * kRecord + 256); }
inline std::string DateOf(const std::string& dta, size_t n) { return TextAt(dta, n * kRecord + 512); }
inline std::string GridRow(const std::string& dta, size_t n, int row) {
  std::string text;
  for (size_t c = 0; c < 80; ++c) text += dta[n * kRecord + 768 + c * 19 + static_cast<size_t>(row - 1)];
  return text;
}
inline int32_t NumberOf(const std::string& dta, size_t n) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(static_cast<uint8_t>(dta[n * kRecord + 2288 + i])) << (8 * i);
  return static_cast<int32_t>(v);
}
