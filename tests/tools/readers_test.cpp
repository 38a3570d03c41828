// The readers of the files a sysop imports, and the rules a row must keep to become a record.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tools/tools.h"

namespace {

// What a whole input gave: the accepted rows, and each error with the line it was reported for.
struct Read {
  std::vector<ImportRow> rows;
  std::vector<std::pair<int64_t, std::string>> errors;
};

// Reads to the end and goes on after an error, so a reader has to move past a bad row or this loop
// would not finish. The CSV reader is kept across calls because the header read first governs the
// later rows; JSON rows are read straight from the input.
Read ReadAll(ToolsFormat format, std::string_view text) {
  InputStream input;
  InputFromMemory(input, text);
  CsvReader csv;
  csv.input = &input;
  Read read;
  for (;;) {
    // A fresh row each turn keeps fields set by one row from showing up in the next.
    ImportRow row;
    std::string error;
    const ReadResult result = format == ToolsFormat::Csv ? CsvReadRow(csv, row, error) : JsonReadRow(input, row, error);
    if (result == ReadResult::End) break;
    if (result == ReadResult::Error) {
      read.errors.emplace_back(row.line, error);
    } else {
      read.rows.push_back(row);
    }
  }
  return read;
}

// One malformed input, with the line and a part of the message expected of the first error. Later
// errors are not compared.
struct BadCase {
  const char* name;
  ToolsFormat format;
  std::string text;
  int64_t line;
  const char* error;
};

TEST(ImportReaders, MalformedInputIsReportedWithItsLineNumber) {
  const std::string header = "title,submitter\r\n";
  const BadCase cases[] = {
      {"csv empty file", ToolsFormat::Csv, "", 1, "no header"},
      {"csv unknown column", ToolsFormat::Csv, "title,colour\r\n", 1, "unknown column"},
      {"csv no title column", ToolsFormat::Csv, "submitter\r\nA\r\n", 1, "no title column"},
      {"csv row20", ToolsFormat::Csv, "title,row20\r\n", 1, "19 rows"},
      {"csv unbalanced quote", ToolsFormat::Csv, header + "ok,A\r\n\"open,A\r\nnext,B\r\n", 3, "never closed"},
      {"csv too many fields", ToolsFormat::Csv, header + "ok,A\r\na,b,c\r\n", 3, "3 fields where the header has 2"},
      {"csv too few fields", ToolsFormat::Csv, header + "a\r\n", 2, "1 fields"},
      {"csv quote inside field", ToolsFormat::Csv, header + "a\"b,c\r\n", 2, "quote inside unquoted"},
      {"csv text after quote", ToolsFormat::Csv, header + "\"a\"b,c\r\n", 2, "after the closing quote"},
      {"csv long line", ToolsFormat::Csv, header + "x,y\r\n" + std::string(200000, 'a') + "\r\nz,w\r\n", 3,
       "longer than"},
      {"json not an object", ToolsFormat::Json, "[1]\n", 1, "expected '{'"},
      {"json unknown key", ToolsFormat::Json, "{\"title\":\"a\"}\n{\"colour\":1}\n", 2, "unknown key"},
      {"json key twice", ToolsFormat::Json, "{\"title\":\"a\",\"title\":\"b\"}\n", 1, "twice"},
      {"json unclosed string", ToolsFormat::Json, "{\"title\":\"a}\n", 1, "never closed"},
      {"json control in string", ToolsFormat::Json, "{\"title\":\"a\tb\"}\n", 1, "control character"},
      {"json lone surrogate", ToolsFormat::Json, "{\"title\":\"\\udc00\"}\n", 1, "surrogate"},
      {"json bad escape", ToolsFormat::Json, "{\"title\":\"\\q\"}\n", 1, "unknown escape"},
      {"json trailing text", ToolsFormat::Json, "{\"title\":\"a\"} x\n", 1, "after the object"},
      {"json form not strings", ToolsFormat::Json, "{\"form\":[1]}\n", 1, "expected '\"'"},
      {"json number malformed", ToolsFormat::Json, "{\"number\":01}\n", 1, "malformed number"},
      {"json deleted not boolean", ToolsFormat::Json, "{\"deleted\":1}\n", 1, "neither true nor false"},
      {"json long line", ToolsFormat::Json, "{}\n" + std::string(100000, ' ') + "x\n", 2, "longer than"},
  };
  for (const BadCase& c : cases) {
    const Read read = ReadAll(c.format, c.text);
    ASSERT_FALSE(read.errors.empty()) << c.name;
    EXPECT_EQ(read.errors[0].first, c.line) << c.name << ": " << read.errors[0].second;
    EXPECT_NE(read.errors[0].second.find(c.error), std::string::npos) << c.name << ": " << read.errors[0].second;
  }
}

// The input opens with a UTF-8 byte order mark, which must not become part of the first column's
// name, and its last line ends in a bare LF.
TEST(ImportReaders, CsvQuotingLineEndsAndBlankLinesFollowTheRfc) {
  const Read read = ReadAll(ToolsFormat::Csv,
                            "\xEF\xBB\xBFrow2,title,date\r\n"
                            "\"a, \"\"b\"\"\",\"x\ny\",01/02/1994\r\n"
                            "\r\n"
                            "plain,t2,\n");
  // The streamed message is evaluated only when the assertion fails, so errors[0] is not touched
  // when the list is empty.
  ASSERT_TRUE(read.errors.empty()) << read.errors[0].second;
  ASSERT_EQ(read.rows.size(), 2u);
  EXPECT_EQ(read.rows[0].line, 2);
  // The header names row2 but no row1, so the form still has two rows and the text lands in the
  // second.
  EXPECT_EQ(read.rows[0].form.size(), 2u);
  EXPECT_EQ(read.rows[0].form[1], "a, \"b\"");
  EXPECT_EQ(read.rows[0].title, "x\ny");
  EXPECT_FALSE(read.rows[0].hasSubmitter);
  EXPECT_EQ(read.rows[1].line, 5);  // the quoted line end and the blank line counted
  EXPECT_EQ(read.rows[1].title, "t2");
  // An empty field under a date column counts as given, unlike the submitter above, which has no
  // column at all.
  EXPECT_TRUE(read.rows[1].hasDate);
  EXPECT_EQ(read.rows[1].date, "");
}

TEST(ImportReaders, JsonEscapesAndSurrogatePairsGiveUtf8) {
  const Read read = ReadAll(ToolsFormat::Json,
                            "{\"number\":-1.5e3, \"title\":\"\\u00c9t\\u00E9 \\ud83d\\ude00 \\\"q\\\" \\\\\","
                            " \"form\":[\"r1\",\"\\u0000\"], \"deleted\":false}\r\n"
                            "{\"deleted\":true}\n");
  ASSERT_TRUE(read.errors.empty()) << read.errors[0].second;
  ASSERT_EQ(read.rows.size(), 2u);
  // The pair d83d de00 joins into U+1F600, written as the four bytes F0 9F 98 80; the accented
  // letters take two bytes each, whatever the case of their hex digits.
  EXPECT_EQ(read.rows[0].title, "\xC3\x89t\xC3\xA9 \xF0\x9F\x98\x80 \"q\" \\");
  ASSERT_EQ(read.rows[0].form.size(), 2u);
  // Built with a length, because a plain literal would end at the NUL and compare as empty.
  EXPECT_EQ(read.rows[0].form[1], std::string(1, '\0'));
  EXPECT_FALSE(read.rows[0].deleted);
  EXPECT_TRUE(read.rows[1].deleted);
}

// A row and a part of the first error it must give.
struct RuleCase {
  const char* name;
  ImportRow row;
  const char* error;  // nullptr: accepted
};

ImportRow Row(std::string title, std::vector<std::string> form = {}) {
  ImportRow row;
  row.line = 7;
  row.hasTitle = true;
  row.title = std::move(title);
  row.hasForm = !form.empty();
  row.form = std::move(form);
  return row;
}

TEST(ImportRules, RowsBreakingAddsRulesAreRefused) {
  ImportRow badDate = Row("t");
  badDate.hasDate = true;
  badDate.date = "13/01/1994";
  ImportRow noTitle;
  ImportRow badSubmitter = Row("t");
  badSubmitter.hasSubmitter = true;
  // The first byte of a two-byte sequence with nothing after it.
  badSubmitter.submitter = "\xC3";
  // The limits count characters and not bytes: forty accented letters are 80 bytes and pass. A
  // title of commas alone is empty once they are removed. The pair C0 AF is a slash spelled in two
  // bytes, which UTF-8 forbids.
  const RuleCase cases[] = {
      {"forty characters", Row(std::string(40, 'x')), nullptr},
      {"forty-one characters", Row(std::string(41, 'x')), "41 characters; 40 at most"},
      {"forty accented letters", Row([] { std::string s; for (int i = 0; i < 40; ++i) s += "\xC3\xA9"; return s; }()), nullptr},
      {"empty title", Row(""), "the title is empty"},
      {"only commas", Row(",,,"), "the title is empty"},
      {"no title", noTitle, "no title"},
      {"invalid UTF-8", Row("a\xFF"), "not valid UTF-8"},
      {"overlong UTF-8", Row("\xC0\xAF"), "not valid UTF-8"},
      {"LF glyph in title", Row("a\xE2\x97\x99"), "would end its index line"},
      {"twenty rows", Row("t", std::vector<std::string>(20, "r")), "20 rows; 19 at most"},
      {"eighty-one columns", Row("t", {"", std::string(81, 'c')}), "form row 2 has 81 characters"},
      {"date not MM/DD/YYYY", badDate, "is not MM/DD/YYYY"},
      {"submitter invalid UTF-8", badSubmitter, "the submitter is not valid UTF-8"},
  };
  FormGrid layout;
  // Dots mark cells that came from the layout, so they can be told from blanks and from a row's
  // own text.
  std::memset(layout.cells, '.', sizeof layout.cells);
  // The defaults hold a pointer to the layout, so the layout has to live as long as they are used.
  const ImportDefaults defaults{"JANE ROE", "12/24/2025", &layout};
  for (const RuleCase& c : cases) {
    DbRecord record;
    std::vector<std::string> errors;
    ImportNotes notes;
    const bool ok = ImportMakeRecord(c.row, defaults, record, errors, notes);
    if (c.error == nullptr) {
      EXPECT_TRUE(ok) << c.name << ": " << (errors.empty() ? "" : errors[0]);
      continue;
    }
    ASSERT_FALSE(ok) << c.name;
    EXPECT_NE(errors[0].find(c.error), std::string::npos) << c.name << ": " << errors[0];
  }
}

TEST(ImportRules, AcceptedRowGetsDefaultsCommasRemovedAndUnmappedCounted) {
  FormGrid layout;
  std::memset(layout.cells, '.', sizeof layout.cells);
  const ImportDefaults defaults{"JANE ROE", "12/24/2025", &layout};
  // The comma goes and the check mark, which has no CP437 byte, becomes a question mark, giving "A
  // B ?". The second form row is given but empty, and the third pairs a character CP437 has with
  // one it lacks.
  ImportRow row = Row("A, B \xE2\x9C\x93", {"Name: \xE2\x98\xBA", "", "\xE2\x88\x9A\xE2\x82\xAC"});
  DbRecord record;
  std::vector<std::string> errors;
  ImportNotes notes;
  ASSERT_TRUE(ImportMakeRecord(row, defaults, record, errors, notes)) << errors[0];
  EXPECT_EQ(record.title, "A B ?");
  EXPECT_EQ(record.submitter, "JANE ROE");
  EXPECT_EQ(record.date, "12/24/2025");
  EXPECT_EQ(notes.titlesWithCommas, 1);
  EXPECT_EQ(notes.commaLines, std::vector<int64_t>{7});
  EXPECT_EQ(notes.unmapped, 2);  // the check mark and the euro sign
  // GridCell counts column and row from 1. "Name: " fills columns 1 to 6, so the smiley is in
  // column 7 and column 8 is the first past the text.
  EXPECT_EQ(GridCell(record.form, 7, 1), 0x01);  // the smiley's byte
  EXPECT_EQ(GridCell(record.form, 8, 1), ' ');   // a given row is blank past its end
  EXPECT_EQ(GridCell(record.form, 1, 2), ' ');   // an empty row given is a blank row
  EXPECT_EQ(GridCell(record.form, 1, 3), 0xFB);  // the square root
  EXPECT_EQ(GridCell(record.form, 1, 4), '.');   // rows not given are the layout's

  // With no submitter in the row and an empty default there is no name to store, so the row is
  // refused.
  ImportRow noName = Row("t");
  errors.clear();
  EXPECT_FALSE(ImportMakeRecord(noName, ImportDefaults{"", "12/24/2025", nullptr}, record, errors, notes));
  EXPECT_NE(errors[0].find("no submitter"), std::string::npos);
}

// Takes all 256 byte values to UTF-8 and back. Bytes below 0x20 and 0x7F have to travel as the
// glyphs CP437 shows for them, because as themselves they would be control bytes in the exported
// text.
TEST(RecordText, EveryByteComesBackFromItsUtf8) {
  std::string all;
  for (int ch = 0; ch < 256; ++ch) all += static_cast<char>(ch);
  std::string utf8;
  TextAppendUtf8(all, utf8);
  // The cast matters where char is signed: without it every byte from 0x80 up would be negative
  // and count as below 0x20.
  for (char c : utf8) EXPECT_FALSE(static_cast<uint8_t>(c) < 0x20 || c == 0x7F) << "a control byte in the UTF-8";
  std::string back;
  int64_t unmapped = 0;
  ASSERT_TRUE(TextToCp437(utf8, back, unmapped));
  EXPECT_EQ(back, all);
  EXPECT_EQ(unmapped, 0);
}

}  // namespace
