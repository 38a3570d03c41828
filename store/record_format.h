// DATABASE.DTA: fixed 2292-byte records, little-endian, no header, no padding.
//
//   offset  size  field
//        0   256  title       length byte + 255 bytes
//      256   256  submitter   length byte + 255 bytes
//      512   256  date        length byte + 255 bytes (MM/DD/YYYY)
//      768  1520  form        80 x 19 grid stored column by column: (c-1)*19 + (r-1)
//     2288     4  recordNumber, signed 32-bit, the record's own position
//
// Record n starts at n * 2292. A text slot's bytes past its length byte's count carry no
// meaning; they are written as zero. A record with an empty title is deleted.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

constexpr int kFormColumns = 80;
constexpr int kFormRows = 19;
constexpr int kFormCells = kFormColumns * kFormRows;
constexpr int kRecordSize = 2292;
constexpr int kTextSlotSize = 256;
constexpr int kTextSlotCapacity = kTextSlotSize - 1;
constexpr int kTitleOffset = 0;
constexpr int kSubmitterOffset = 256;
constexpr int kDateOffset = 512;
constexpr int kFormOffset = 768;
constexpr int kRecordNumberOffset = 2288;
constexpr int kRecordNumberSize = 4;
// The fields follow one another without a gap and fill the record exactly.
static_assert(kTitleOffset == 0 && kSubmitterOffset == kTitleOffset + kTextSlotSize &&
              kDateOffset == kSubmitterOffset + kTextSlotSize && kFormOffset == kDateOffset + kTextSlotSize &&
              kRecordNumberOffset == kFormOffset + kFormCells &&
              kRecordSize == kRecordNumberOffset + kRecordNumberSize);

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

// Texts longer than a slot holds are cut to 255 characters.
void EncodeRecord(const DbRecord& record, uint8_t out[kRecordSize]);
void DecodeRecord(const uint8_t in[kRecordSize], DbRecord& record);
// Equal in every significant byte (text slots to their length).
bool SameRecord(const DbRecord& a, const DbRecord& b);

// Field views straight over the encoded bytes, for the passes that touch every record.
inline std::string_view EncodedText(const uint8_t* record, int slotOffset) {
  return std::string_view(reinterpret_cast<const char*>(record + slotOffset + 1), record[slotOffset]);
}
inline bool EncodedIsLive(const uint8_t* record) { return record[kTitleOffset] != 0; }
int32_t EncodedRecordNumber(const uint8_t* record);
void SetEncodedRecordNumber(uint8_t* record, int32_t number);
