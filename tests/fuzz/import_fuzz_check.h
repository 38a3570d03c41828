// What the two import readers' fuzz entries check of every row a file gives: an accepted row
// keeps Add's rules, and its record written out by the export and read back is the same record.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "store/record_format.h"
#include "tools/tools.h"

// `csv` matters only for the CSV format, and it reads through its own `input` pointer, so the
// caller must have pointed that at the same stream; the JSON reader takes `input` directly.
inline ReadResult FuzzNextRow(ToolsFormat format, InputStream& input, CsvReader& csv, ImportRow& row,
                              std::string& error) {
  return format == ToolsFormat::Csv ? CsvReadRow(csv, row, error) : JsonReadRow(input, row, error);
}

// Reads until End and aborts on the first broken rule; a row refused with a message is skipped and
// reading goes on.
inline void FuzzImportRows(ToolsFormat format, const uint8_t* data, size_t size) {
  InputStream input;
  InputFromMemory(input, std::string_view(reinterpret_cast<const char*>(data), size));
  CsvReader csv;
  csv.input = &input;
  const ImportDefaults defaults{"SYSOP NAME", "01/02/2003", nullptr};
  int64_t lastLine = 0;
  for (int rows = 0;; ++rows) {
    ImportRow row;
    std::string error;
    const ReadResult result = FuzzNextRow(format, input, csv, row, error);
    if (result == ReadResult::End) break;
    // Stops a reader that never reaches End: for 3 bytes, `rows` may go up to 4, and a sixth
    // result aborts.
    if (rows > static_cast<int>(size) + 1) std::abort();  // every row takes a line of its own
    if (row.line < lastLine || row.line > std::max<int64_t>(input.lineNumber, 1)) std::abort();
    lastLine = row.line;
    if (result == ReadResult::Error) {
      if (error.empty()) std::abort();
      continue;
    }
    DbRecord record;
    std::vector<std::string> errors;
    ImportNotes notes;
    if (!ImportMakeRecord(row, defaults, record, errors, notes)) {
      if (errors.empty()) std::abort();
      continue;
    }
    if (record.title.empty() || record.title.size() > 40 || record.title.find(',') != std::string::npos) std::abort();
    for (const std::string* text : {&record.title, &record.submitter}) {
      if (text->find('\r') != std::string::npos || text->find('\n') != std::string::npos) std::abort();
    }
    // The export works from the encoded bytes, so the round trip is compared in that form too, not
    // field by field.
    uint8_t bytes[kRecordSize];
    EncodeRecord(record, bytes);
    std::string out = ExportHeader(format);
    ExportAppendRecord(bytes, 0, format, out);
    InputStream again;
    InputFromMemory(again, out);
    CsvReader againCsv;
    againCsv.input = &again;
    ImportRow back;
    // The first result must already be a row, so the reader has to take in any export header by
    // itself.
    if (FuzzNextRow(format, again, againCsv, back, error) != ReadResult::Row) std::abort();
    DbRecord copy;
    errors.clear();
    if (!ImportMakeRecord(back, defaults, copy, errors, notes)) std::abort();
    uint8_t copyBytes[kRecordSize];
    EncodeRecord(copy, copyBytes);
    if (std::memcmp(bytes, copyBytes, kRecordSize) != 0) std::abort();
  }
}
