// DATABASE.IDX: a text file of one line per record of DATABASE.DTA, deleted records
// included, each line ended by CR LF. A line is four fields joined by commas:
//
//   field      written as
//   title      the title cut to 40 characters, then filled with blanks to exactly 40
//   number     the record's recordNumber in decimal, no blanks, no leading zeros
//   submitter  as stored in the record
//   date       as stored in the record (MM/DD/YYYY)
//
//   Commodore 1541 drive, boxed             ,12,JOHN DOE,07/04/1994
//                                           ,3,,                        <- a deleted record
//
// The comma rule: titles never hold a comma (Add and Change remove every comma a caller
// types), so the first comma of a line ends its title. The list splits a line with a
// looser rule that also copes with commas in the other fields: the first two commas end
// the title and the number (the character right after the first always starts the number,
// even another comma); the date is what follows the line's last comma, and the submitter
// everything between the number's comma and that one, commas and all ("SMITH, JOHN").
//
// The sort order is the DOS SORT filter's: whole lines, byte by byte as unsigned numbers,
// a-z counted as A-Z, a shorter line before a longer one it begins; lines that compare
// equal keep the file order of their records. So deleted records come first, live ones
// follow by title, and equal titles go by the number compared as text (10 before 2).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/text/text.h"
#include "store/record_format.h"

constexpr char kIndexSeparator = ',';
constexpr std::string_view kIndexLineEnd = "\r\n";
constexpr int kIndexTitleWidth = 40;
constexpr int kIndexFields = 4;
// The longest line: the title, three commas, a number and two full text slots.
constexpr size_t kIndexLineMax = kIndexTitleWidth + 3 + 11 + 2 * kTextSlotCapacity;

// The record's line, without its CR LF, into `line` (kIndexLineMax bytes); gives its length.
size_t EncodeIndexLine(char* line, const uint8_t* record);

// A line split as the list splits it.
struct IndexLineFields {
  std::string title, number, submitter, date;
};
IndexLineFields SplitIndexLine(std::string_view line);

// The number field of a line as the writer puts it: right after the 40 title characters and
// their comma, decimal digits without a leading zero, ended by a comma. False otherwise.
bool IndexLineNumber(std::string_view line, int32_t& number);
// The line of a deleted record: 40 blanks, its number and two empty fields. A live record
// has this line only when its title is blanks and its submitter and date are empty, which
// no save of the door makes.
bool IndexLineIsDeleted(std::string_view line);

// A CR or an LF inside a line (only outside programs put one in a field) would end it early
// for a reader that splits the file at its line ends.
bool IndexLineHasLineEnd(std::string_view line);

// The sort order above, for two lines without their CR LF.
bool IndexLineLess(std::string_view a, std::string_view b);
inline uint8_t IndexFold(uint8_t ch) { return AsciiUpper(ch); }
