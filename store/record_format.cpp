// Byte-by-byte little-endian coding, so the file reads the same on any host.
#include "store/record_format.h"

#include <algorithm>
#include <cstring>

namespace {

void EncodeText(std::string_view text, uint8_t* slot) {
  // The cap keeps the length within the slot's single length byte: a text of 300 characters is
  // stored as its first 255.
  const size_t length = std::min<size_t>(text.size(), kTextSlotCapacity);
  // Clearing the whole slot first leaves zeros after a short text, so no stale buffer bytes reach
  // the file.
  std::memset(slot, 0, kTextSlotSize);
  slot[0] = static_cast<uint8_t>(length);
  std::memcpy(slot + 1, text.data(), length);
}

}  // namespace

void EncodeRecord(const DbRecord& record, uint8_t out[kRecordSize]) {
  EncodeText(record.title, out + kTitleOffset);
  EncodeText(record.submitter, out + kSubmitterOffset);
  EncodeText(record.date, out + kDateOffset);
  std::memcpy(out + kFormOffset, record.form.cells, kFormCells);
  SetEncodedRecordNumber(out, record.recordNumber);
}

// Touches only the four number bytes, so IndexUpdatePrepare can number an already encoded record
// once its slot is known. 300 is stored as 44, 1, 0, 0.
void SetEncodedRecordNumber(uint8_t* record, int32_t number) {
  const uint32_t bits = static_cast<uint32_t>(number);
  for (int i = 0; i < kRecordNumberSize; ++i) record[kRecordNumberOffset + i] = static_cast<uint8_t>(bits >> (8 * i));
}

int32_t EncodedRecordNumber(const uint8_t* record) {
  uint32_t number = 0;
  // Widened to unsigned before the shift, so a top byte of 128 or more is not shifted into a sign
  // bit.
  for (int i = 0; i < kRecordNumberSize; ++i) number |= static_cast<uint32_t>(record[kRecordNumberOffset + i]) << (8 * i);
  return static_cast<int32_t>(number);
}

void DecodeRecord(const uint8_t in[kRecordSize], DbRecord& record) {
  // The views point into the buffer; the strings copy them, so the record outlives it.
  record.title = std::string(EncodedText(in, kTitleOffset));
  record.submitter = std::string(EncodedText(in, kSubmitterOffset));
  record.date = std::string(EncodedText(in, kDateOffset));
  std::memcpy(record.form.cells, in + kFormOffset, kFormCells);
  record.recordNumber = EncodedRecordNumber(in);
}

bool SameRecord(const DbRecord& a, const DbRecord& b) {
  return a.title == b.title && a.submitter == b.submitter && a.date == b.date && a.recordNumber == b.recordNumber &&
         std::memcmp(a.form.cells, b.form.cells, kFormCells) == 0;
}
