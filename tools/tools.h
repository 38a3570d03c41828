// The sysop's data tools: `tabrinel --check`, `--repair`, `--export` and `--import`, client
// modes of the door's binary that work on the files in place, beside nodes in use, under the
// lock a save takes. The record and index formats are store/'s; CSV and JSON are this
// folder's. docs/data-tools.md describes the formats and the reports.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "platform/os/os.h"
#include "store/record_format.h"

// Exit codes of every tool: all well, findings or refused input, could not run.
constexpr int kToolsExitClean = 0;
constexpr int kToolsExitFindings = 1;
constexpr int kToolsExitTrouble = 2;

// command.cpp. The tool the first parameter names runs and the program ends. `sysopName`
// gives the name an imported record without a submitter gets (empty when none is
// configured); it is asked only when needed.
[[noreturn]] void ToolsRun(std::string (*sysopName)());

// record_text.cpp: the record's code page 437 texts and UTF-8, both ways. Every byte has a
// character of its own, so nothing is lost: the control codes as the glyphs the PC shows for
// them, and byte 00h (a blank on the PC, which would make it a second space) as U+2400.
constexpr uint32_t kTextNulSymbol = 0x2400;
void TextAppendUtf8(std::string_view cp437, std::string& out);
// UTF-8 to code page 437; a character without a code page 437 form becomes "?", counted in
// `unmapped`. False when the text is not valid UTF-8.
bool TextToCp437(std::string_view utf8, std::string& out, int64_t& unmapped);

// input.cpp: the input in physical lines, from a file or from memory (tests, fuzzing). A line
// ends at LF, and a CR before it is dropped; a UTF-8 byte-order mark before the first line is
// dropped. A line longer than kInputLineMax is read to its end and reported, never held.
constexpr size_t kInputLineMax = 64 * 1024;
struct InputStream {
  std::FILE* file = nullptr;
  std::string_view memory;
  std::vector<char> buffer;
  size_t at = 0;
  size_t end = 0;
  bool atEnd = false;
  bool readError = false;
  bool started = false;
  int64_t lineNumber = 0;  // of the last line given
};
void InputFromFile(InputStream& input, std::FILE* file);
void InputFromMemory(InputStream& input, std::string_view bytes);
// False at the end of the input. `tooLong`: the line was longer than kInputLineMax; `line`
// is then empty.
bool InputNextLine(InputStream& input, std::string& line, bool& tooLong);

// One record as a file to import gives it, its texts still UTF-8 as read; `line` is where it
// starts. A field that was not there at all is absent; an empty one is empty.
struct ImportRow {
  int64_t line = 0;
  bool deleted = false;  // a slot exported with --all that holds no record
  bool hasTitle = false, hasSubmitter = false, hasDate = false, hasForm = false;
  std::string title, submitter, date;
  std::vector<std::string> form;  // rows from row 1; more than 19 is an error found later
};
enum class ReadResult { Row, End, Error };

// csv_reader.cpp: RFC 4180, the header row naming the columns (number, title, submitter,
// date, row1 to row19, in any order; only title is needed). An error leaves the reader at
// the next record, so every bad row of a file is reported.
struct CsvReader {
  InputStream* input = nullptr;
  std::vector<std::string> columns;
  bool headerRead = false;
  bool headerFailed = false;
};
ReadResult CsvReadRow(CsvReader& reader, ImportRow& row, std::string& error);

// json_reader.cpp: one JSON object per line, with the keys number, title, submitter, date,
// form (an array of strings) and deleted.
ReadResult JsonReadRow(InputStream& input, ImportRow& row, std::string& error);

// import_row.cpp: an imported row made a record as Add makes one, or the reasons it cannot
// be. Texts converted to code page 437; commas taken out of the title.
struct ImportDefaults {
  std::string submitter;  // code page 437; empty: a row without one is an error
  std::string date;       // MM/DD/YYYY
  const FormGrid* form = nullptr;  // the rows a row does not give; blanks when null
};
struct ImportNotes {
  int64_t unmapped = 0;       // characters that became "?"
  int64_t titlesWithCommas = 0;
  std::vector<int64_t> commaLines;  // the first few
};
bool ImportMakeRecord(const ImportRow& row, const ImportDefaults& defaults, DbRecord& record,
                      std::vector<std::string>& errors, ImportNotes& notes);

// export.cpp
enum class ToolsFormat { Csv, Json };
struct ExportOptions {
  ToolsFormat format = ToolsFormat::Csv;
  bool all = false;  // deleted slots too
};
// The header row (CSV) and one record's line, each with its line end.
std::string ExportHeader(ToolsFormat format);
void ExportAppendRecord(const uint8_t* record, int32_t position, ToolsFormat format, std::string& out);
int ExportRun(const ExportOptions& options, const std::string& path);

// import.cpp
struct ImportOptions {
  ToolsFormat format = ToolsFormat::Csv;
  bool dryRun = false;
};
int ImportRun(const ImportOptions& options, const std::string& path, std::string (*sysopName)());

// check.cpp: what --check finds, and --repair before and after its work.
struct FindingKind {
  int64_t count = 0;
  std::vector<std::string> shown;  // the first few, each a line of the report
};
struct Inspection {
  int32_t records = 0, live = 0, deleted = 0;
  int64_t tornBytes = 0;
  FindingKind misnumbered;      // records whose number field is not their position
  FindingKind looksDeleted;     // live records whose index line reads as a deleted one's
  FindingKind lineEnds;         // records with a CR or LF in a text, so in their line
  bool indexFound = false;
  int64_t indexLines = 0;
  FindingKind indexMalformed;   // lines without a number where the writer puts it, or too long
  FindingKind indexExtra, indexTwice, indexMissing, indexDisorder, indexMismatch;
  // Lines split by a record's own CR or LF: a rebuild writes them so again (see lineEnds).
  FindingKind indexLineEnds;
  bool indexUnended = false;    // the last line without its CR LF
  bool statePresent = false, stateProves = false;
  bool stateWithdrawn = false;  // by a save whose index was not written after it
  bool tempPresent = false;
};
// Both files read under the lock `data` holds (shared for --check, exclusive for --repair).
void CheckInspect(DosFile& data, Inspection& found);
// The index's findings: what a rebuild from the records mends.
bool CheckIndexFaulty(const Inspection& found);
// The report's lines on standard output; gives the exit code.
int CheckReport(const Inspection& found);
int CheckRun();

// repair.cpp
int RepairRun();
