// An imported row made a record by the rules a caller's Add keeps: a title of 1 to 40
// characters without commas, the submitter and today's date when the file has none, the
// form's 19 rows of 80 columns.
#include <cstring>

#include "store/index_format.h"
#include "tools/tools.h"

namespace {

// Only the line numbers kept are limited; titlesWithCommas goes on counting, and ImportRun prints
// dots when it is the larger.
constexpr size_t kCommaLinesShown = 10;

// A text the index could not hold as one line: ♪ and ◙ are CR and LF.
bool HoldsLineEnd(const std::string& cp437) {
  return cp437.find('\r') != std::string::npos || cp437.find('\n') != std::string::npos;
}

// On false the callers skip their own length and content checks, so text that cannot be converted
// gives one error and not several.
bool Convert(const std::string& utf8, const char* what, std::string& out, std::vector<std::string>& errors,
             ImportNotes& notes) {
  out.clear();
  if (TextToCp437(utf8, out, notes.unmapped)) return true;
  errors.push_back(std::string(what) + " is not valid UTF-8");
  return false;
}

// Empty text passes, so the caller has to fix the length first, as IsRecordDate does.
bool IsDigits(std::string_view text) {
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// MM/DD/YYYY, as a save stamps it.
bool IsRecordDate(const std::string& date) {
  // The length is tested first because the fixed indexes and slices below rely on all ten
  // characters being there.
  if (date.size() != 10 || date[2] != '/' || date[5] != '/') return false;
  const std::string_view d(date);
  if (!IsDigits(d.substr(0, 2)) || !IsDigits(d.substr(3, 2)) || !IsDigits(d.substr(6, 4))) return false;
  const int month = (date[0] - '0') * 10 + (date[1] - '0');
  const int day = (date[3] - '0') * 10 + (date[4] - '0');
  // The day is held to 31 whatever the month: 02/31/1995 passes, 13/01/1995 does not.
  return month >= 1 && month <= 12 && day >= 1 && day <= 31;
}

// The date needs no such check, as IsRecordDate lets only digits and slashes through.
void CheckLineEnds(const std::string& text, const char* what, std::vector<std::string>& errors) {
  if (HoldsLineEnd(text)) errors.push_back(std::string(what) + " holds \u266A or \u25D9, which would end its index line");
}

}  // namespace

// Faults are gathered instead of stopping at the first, so one run shows all that is wrong with a
// row. On false the record may be half filled and must not be used.
bool ImportMakeRecord(const ImportRow& row, const ImportDefaults& defaults, DbRecord& record,
                      std::vector<std::string>& errors, ImportNotes& notes) {
  const size_t before = errors.size();
  record = DbRecord{};
  std::string title;
  if (!row.hasTitle) {
    errors.push_back("no title");
  } else if (Convert(row.title, "the title", title, errors, notes)) {
    // The length is taken before commas are removed, so 41 characters are refused even when one of
    // them is a comma.
    if (title.size() > kIndexTitleWidth) {
      errors.push_back("the title has " + std::to_string(title.size()) + " characters; 40 at most");
    } else if (title.find(kIndexSeparator) != std::string::npos) {
      std::string kept;
      for (char c : title) {
        if (c != kIndexSeparator) kept += c;
      }
      title = kept;
      if (notes.commaLines.size() < kCommaLinesShown) notes.commaLines.push_back(row.line);
      ++notes.titlesWithCommas;
    }
    // A title of nothing but commas ends up here, emptied by the loop above.
    if (title.empty() && errors.size() == before) errors.push_back("the title is empty");
    CheckLineEnds(title, "the title", errors);
  }
  record.title = title;

  if (row.hasSubmitter && !row.submitter.empty()) {
    if (Convert(row.submitter, "the submitter", record.submitter, errors, notes)) {
      // An encoded text has its length in a single byte in front of it, which QuotedText in
      // tools/export.cpp reads back.
      if (record.submitter.size() > kTextSlotCapacity) errors.push_back("the submitter is longer than 255 characters");
      CheckLineEnds(record.submitter, "the submitter", errors);
    }
  } else if (defaults.submitter.empty()) {
    errors.push_back("no submitter, and no tabrinel.ctl here names the sysop");
  } else {
    // The default is neither converted nor checked, so it must already be in the record's own
    // character set.
    record.submitter = defaults.submitter;
  }

  if (row.hasDate && !row.date.empty()) {
    if (Convert(row.date, "the date", record.date, errors, notes) && !IsRecordDate(record.date)) {
      errors.push_back("the date \"" + row.date + "\" is not MM/DD/YYYY");
    }
  } else {
    record.date = defaults.date;
  }

  if (defaults.form != nullptr) {
    record.form = *defaults.form;
  } else {
    std::memset(record.form.cells, ' ', sizeof record.form.cells);
  }
  // Only JSON can bring too many rows this far; the CSV header refuses a column past row19.
  if (row.form.size() > static_cast<size_t>(kFormRows)) {
    errors.push_back("the form has " + std::to_string(row.form.size()) + " rows; 19 at most");
  } else {
    for (size_t r = 0; r < row.form.size(); ++r) {
      std::string cells;
      const std::string what = "form row " + std::to_string(r + 1);
      if (!Convert(row.form[r], what.c_str(), cells, errors, notes)) continue;
      if (cells.size() > static_cast<size_t>(kFormColumns)) {
        errors.push_back(what + " has " + std::to_string(cells.size()) + " characters; 80 at most");
        continue;
      }
      // A given row replaces the whole template row: "AB" becomes two letters and 78 blanks, and
      // an empty string blanks it. Rows beyond the last one given keep the template.
      cells.resize(kFormColumns, ' ');
      for (int c = 0; c < kFormColumns; ++c) {
        GridCell(record.form, c + 1, static_cast<int>(r) + 1) = static_cast<uint8_t>(cells[static_cast<size_t>(c)]);
      }
    }
  }
  return errors.size() == before;
}
