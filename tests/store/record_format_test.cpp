/*
 * Pins the on-disk bytes of a record by encoding into a raw buffer, checking fixed offsets and
 * decoding back. Three text slots of 256 bytes, each a length byte and up to 255 characters, come
 * first, then the 80 by 19 form, then the 32-bit record number. Files already written depend on
 * these offsets, so a change that breaks them here makes old data unreadable.
 */
#include "store/record_format.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

TEST(RecordFormat, FieldsLandAtTheirByteOffsets) {
  DbRecord record{};
  record.title = "Hello";
  record.submitter = "JOHN DOE";
  record.date = "07/04/1994";
  std::memset(record.form.cells, ' ', kFormCells);
  GridCell(record.form, 1, 1) = 'A';
  GridCell(record.form, 2, 1) = 'B';
  GridCell(record.form, 1, 2) = 'C';
  GridCell(record.form, 80, 19) = 'Z';
  record.recordNumber = 0x01020304;

  uint8_t bytes[kRecordSize];
  // A non-zero fill makes any byte that EncodeRecord fails to write show up in the zero checks
  // below.
  std::memset(bytes, 0xEE, sizeof bytes);
  EncodeRecord(record, bytes);

  EXPECT_EQ(bytes[0], 5);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes + 1), 5), "Hello");
  EXPECT_EQ(bytes[256], 8);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes + 257), 8), "JOHN DOE");
  EXPECT_EQ(bytes[512], 10);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes + 513), 10), "07/04/1994");
  // Past each text's length the slot is zero, never left-over memory.
  for (int i = 6; i < 256; ++i) ASSERT_EQ(bytes[i], 0) << i;
  for (int i = 257 + 8; i < 512; ++i) ASSERT_EQ(bytes[i], 0) << i;
  for (int i = 513 + 10; i < 768; ++i) ASSERT_EQ(bytes[i], 0) << i;
  // Column by column: the next column of row 1 is 19 bytes on.
  EXPECT_EQ(bytes[768], 'A');
  // A cell lies at 768 + (column - 1) * 19 + (row - 1); for column 80, row 19 that is 768 + 79 *
  // 19 + 18 = 768 + 1519.
  EXPECT_EQ(bytes[768 + 19], 'B');
  EXPECT_EQ(bytes[769], 'C');
  EXPECT_EQ(bytes[768 + 1519], 'Z');
  EXPECT_EQ(bytes[770], ' ');
  // The number is stored low byte first; its four bytes all differ, so a swapped order cannot
  // pass.
  EXPECT_EQ(bytes[2288], 0x04);
  EXPECT_EQ(bytes[2289], 0x03);
  EXPECT_EQ(bytes[2290], 0x02);
  EXPECT_EQ(bytes[2291], 0x01);

  DbRecord back{};
  DecodeRecord(bytes, back);
  EXPECT_EQ(back.title, "Hello");
  EXPECT_EQ(back.submitter, "JOHN DOE");
  EXPECT_EQ(back.date, "07/04/1994");
  EXPECT_EQ(std::memcmp(back.form.cells, record.form.cells, kFormCells), 0);
  EXPECT_EQ(back.recordNumber, 0x01020304);
}

TEST(RecordFormat, NegativeNumberAndOverlongTextRoundTrip) {
  DbRecord record{};
  record.title = std::string(300, 'x');
  record.recordNumber = -2;
  uint8_t bytes[kRecordSize];
  EncodeRecord(record, bytes);
  EXPECT_EQ(bytes[0], 255);
  EXPECT_EQ(bytes[255], 'x');
  // Byte 256 is the length of the empty submitter: the 300 characters were cut to 255 and did not
  // spill into the next slot.
  EXPECT_EQ(bytes[256], 0);
  EXPECT_EQ(bytes[2288], 0xFE);
  EXPECT_EQ(bytes[2291], 0xFF);
  DbRecord back{};
  DecodeRecord(bytes, back);
  EXPECT_EQ(back.title, std::string(255, 'x'));
  EXPECT_EQ(back.recordNumber, -2);
}

TEST(RecordFormat, BytesPastTheLengthAreNotRead) {
  uint8_t bytes[kRecordSize];
  // With every byte a 'q', a decoder that ignored a length byte would return extra letters instead
  // of "qq", nothing and "q".
  std::memset(bytes, 'q', sizeof bytes);
  bytes[0] = 2;
  bytes[256] = 0;
  bytes[512] = 1;
  DbRecord back{};
  DecodeRecord(bytes, back);
  EXPECT_EQ(back.title, "qq");
  EXPECT_EQ(back.submitter, "");
  EXPECT_EQ(back.date, "q");
}

}  // namespace
