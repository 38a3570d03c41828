// DATABASE.DTA: fixed 2292-byte records, little-endian, no header, no padding.
//
//   offset  size  field
//        0   256  title       length byte + 255 bytes
//      256   256  submitter   length byte + 255 bytes
//      512   256  date        length byte + 255 bytes (MM/DD/YYYY)
//      768  1520  form        80 x 19 grid stored column by column: (c-1)*19 + (r-1)
//     2288     4  recordNumber, signed 32-bit, the record's own position
#pragma once

#include <cstdint>
#include <string>

constexpr int kFormColumns = 80;
constexpr int kFormRows = 19;
constexpr int kFormCells = kFormColumns * kFormRows;
constexpr int kRecordSize = 2292;
constexpr int kTextSlotSize = 256;
constexpr int kTitleOffset = 0;
constexpr int kSubmitterOffset = 256;
constexpr int kDateOffset = 512;
constexpr int kFormOffset = 768;
constexpr int kRecordNumberOffset = 2288;

struct FormGrid {
  uint8_t cells[kFormCells];
};

// column 1-80, row 1-19
inline uint8_t& GridCell(FormGrid& grid, int column, int row) {
  return grid.cells[(column - 1) * kFormRows + (row - 1)];
}
inline uint8_t GridCell(const FormGrid& grid, int column, int row) {
  return grid.cells[(column - 1) * kFormRows + (row - 1)];
}

struct DbRecord {
  std::string title;
  std::string submitter;
  std::string date;
  FormGrid form;
  int32_t recordNumber;
};

void EncodeRecord(const DbRecord& record, uint8_t out[kRecordSize]);
void DecodeRecord(const uint8_t in[kRecordSize], DbRecord& record);
