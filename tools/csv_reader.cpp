// CSV as RFC 4180 has it: fields split by commas, a field in double quotes may hold commas,
// line ends and quotes (doubled), and every record has as many fields as the header. Blank
// lines between records are passed over, as the spreadsheets that add them at the end mean.
#include <string>

#include "tools/tools.h"

namespace {

constexpr int kFormRowsAllowed = 19;

// The fields of one record's text; false with the reason when it breaks the rules.
bool SplitFields(const std::string& text, std::vector<std::string>& fields, std::string& error) {
  fields.assign(1, std::string());
  size_t i = 0;
  bool fieldStart = true;
  while (i < text.size()) {
    const char c = text[i];
    if (c == ',') {
      fields.emplace_back();
      fieldStart = true;
      ++i;
      continue;
    }
    if (c == '"' && fieldStart) {
      ++i;
      for (;;) {
        if (i >= text.size()) {
          error = "a quoted field is never closed";
          return false;
        }
        if (text[i] == '"') {
          if (i + 1 < text.size() && text[i + 1] == '"') {
            fields.back() += '"';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        fields.back() += text[i++];
      }
      if (i < text.size() && text[i] != ',') {
        error = "text after the closing quote of field " + std::to_string(fields.size());
        return false;
      }
      fieldStart = false;
      continue;
    }
    if (c == '"') {
      error = "a quote inside unquoted field " + std::to_string(fields.size());
      return false;
    }
    fields.back() += c;
    fieldStart = false;
    ++i;
  }
  return true;
}

// Whether a quoted field is still open after `line`, which follows `open` in the record: a
// quote opens a field only at its start, and a doubled one inside stands for itself.
bool QuoteOpenAfter(std::string_view line, bool open) {
  bool fieldStart = !open;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (open) {
      if (c != '"') continue;
      if (i + 1 < line.size() && line[i + 1] == '"') {
        ++i;
      } else {
        open = false;
      }
    } else if (c == ',') {
      fieldStart = true;
    } else {
      open = c == '"' && fieldStart;
      fieldStart = false;
    }
  }
  return open;
}

// The next record's text: physical lines joined while a quoted field is open. False at the end. `failed`: the record was too long, or its quote
// never closed; the reader goes on at the next line.
bool NextRecordText(InputStream& input, std::string& text, int64_t& firstLine, std::string& error, bool& failed) {
  std::string line;
  bool tooLong = false;
  failed = false;
  do {
    if (!InputNextLine(input, line, tooLong)) return false;
  } while (!tooLong && line.empty());
  firstLine = input.lineNumber;
  text.clear();
  bool open = false;
  for (;;) {
    if (tooLong || text.size() + line.size() > kInputLineMax) {
      error = "a record longer than " + std::to_string(kInputLineMax) + " bytes";
      failed = true;
      return true;
    }
    text += line;
    open = QuoteOpenAfter(line, open);
    if (!open) return true;
    if (!InputNextLine(input, line, tooLong)) {
      error = "a quoted field is never closed";
      failed = true;
      return true;
    }
    text += '\n';
  }
}

bool RowColumn(const std::string& name, int& row) {
  if (name.size() < 4 || name.compare(0, 3, "row") != 0 || name.size() > 6) return false;
  row = 0;
  for (size_t i = 3; i < name.size(); ++i) {
    if (name[i] < '0' || name[i] > '9') return false;
    row = row * 10 + (name[i] - '0');
  }
  return row >= 1 && name[3] != '0';
}

bool ReadHeader(CsvReader& reader, std::string& error) {
  std::string text;
  int64_t line = 0;
  bool failed = false;
  if (!NextRecordText(*reader.input, text, line, error, failed)) {
    error = "the file is empty: no header row";
    return false;
  }
  std::vector<std::string> fields;
  if (failed || !SplitFields(text, fields, error)) return false;
  bool title = false;
  for (size_t i = 0; i < fields.size(); ++i) {
    const std::string& name = fields[i];
    int row = 0;
    for (size_t j = 0; j < i; ++j) {
      if (fields[j] == name) {
        error = "column " + name + " is named twice";
        return false;
      }
    }
    if (RowColumn(name, row)) {
      if (row > kFormRowsAllowed) {
        error = "column " + name + ": the form has 19 rows";
        return false;
      }
    } else if (name == "title") {
      title = true;
    } else if (name != "number" && name != "submitter" && name != "date") {
      error = "unknown column \"" + name + "\" (number, title, submitter, date, row1 to row19)";
      return false;
    }
  }
  if (!title) {
    error = "no title column in the header";
    return false;
  }
  reader.columns = fields;
  return true;
}

}  // namespace

ReadResult CsvReadRow(CsvReader& reader, ImportRow& row, std::string& error) {
  row = ImportRow{};
  if (reader.headerFailed) return ReadResult::End;
  if (!reader.headerRead) {
    reader.headerRead = true;
    if (!ReadHeader(reader, error)) {
      // Without its header no row of the file can be read.
      reader.headerFailed = true;
      row.line = reader.input->lineNumber == 0 ? 1 : reader.input->lineNumber;
      return ReadResult::Error;
    }
  }
  std::string text;
  bool failed = false;
  if (!NextRecordText(*reader.input, text, row.line, error, failed)) return ReadResult::End;
  if (failed) return ReadResult::Error;
  std::vector<std::string> fields;
  if (!SplitFields(text, fields, error)) return ReadResult::Error;
  if (fields.size() != reader.columns.size()) {
    error = std::to_string(fields.size()) + " fields where the header has " + std::to_string(reader.columns.size());
    return ReadResult::Error;
  }
  for (size_t i = 0; i < fields.size(); ++i) {
    const std::string& name = reader.columns[i];
    int formRow = 0;
    if (name == "title") {
      row.hasTitle = true;
      row.title = std::move(fields[i]);
    } else if (name == "submitter") {
      row.hasSubmitter = true;
      row.submitter = std::move(fields[i]);
    } else if (name == "date") {
      row.hasDate = true;
      row.date = std::move(fields[i]);
    } else if (RowColumn(name, formRow)) {
      row.hasForm = true;
      if (row.form.size() < static_cast<size_t>(formRow)) row.form.resize(static_cast<size_t>(formRow));
      row.form[static_cast<size_t>(formRow - 1)] = std::move(fields[i]);
    }
  }
  // A slot exported with --all that holds no record: nothing in it to add.
  row.deleted = row.title.empty() && row.submitter.empty() && row.date.empty();
  return ReadResult::Row;
}
