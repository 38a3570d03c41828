// --export: every record (every slot with --all) in file order under the shared lock, one
// line each, in UTF-8. Saves wait while it runs, so the file is one moment's records.
#include <cerrno>
#include <cstring>

#include "store/data_file.h"
#include "store/records.h"
#include "tools/tools.h"

namespace {

constexpr size_t kFlushBytes = 1 << 20;

std::string FormRow(const uint8_t* record, int row) {
  char cells[kFormColumns];
  for (int c = 0; c < kFormColumns; ++c) {
    cells[c] = static_cast<char>(record[kFormOffset + c * kFormRows + (row - 1)]);
  }
  return std::string(cells, kFormColumns);
}

// Every text field quoted: a spreadsheet then keeps its blanks and never reads it as a number.
void CsvField(std::string_view cp437, std::string& out) {
  std::string utf8;
  TextAppendUtf8(cp437, utf8);
  out += '"';
  for (char c : utf8) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

// No byte of the UTF-8 is a control character (they are glyphs), so only these need escapes.
void JsonString(std::string_view cp437, std::string& out) {
  std::string utf8;
  TextAppendUtf8(cp437, utf8);
  out += '"';
  for (char c : utf8) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  out += '"';
}

}  // namespace

std::string ExportHeader(ToolsFormat format) {
  if (format == ToolsFormat::Json) return "";
  std::string header = "number,title,submitter,date";
  for (int row = 1; row <= kFormRows; ++row) header += ",row" + std::to_string(row);
  return header + "\r\n";
}

void ExportAppendRecord(const uint8_t* record, int32_t position, ToolsFormat format, std::string& out) {
  const std::string_view title = EncodedText(record, kTitleOffset);
  const std::string_view submitter = EncodedText(record, kSubmitterOffset);
  const std::string_view date = EncodedText(record, kDateOffset);
  if (format == ToolsFormat::Csv) {
    out += std::to_string(position);
    for (std::string_view text : {title, submitter, date}) {
      out += ',';
      CsvField(text, out);
    }
    for (int row = 1; row <= kFormRows; ++row) {
      out += ',';
      CsvField(FormRow(record, row), out);
    }
    out += "\r\n";
    return;
  }
  out += "{\"number\":" + std::to_string(position);
  if (!EncodedIsLive(record)) out += ",\"deleted\":true";
  out += ",\"title\":";
  JsonString(title, out);
  out += ",\"submitter\":";
  JsonString(submitter, out);
  out += ",\"date\":";
  JsonString(date, out);
  out += ",\"form\":[";
  for (int row = 1; row <= kFormRows; ++row) {
    if (row > 1) out += ',';
    JsonString(FormRow(record, row), out);
  }
  out += "]}\n";
}

int ExportRun(const ExportOptions& options, const std::string& path) {
  DosFile data;
  if (!DataOpen(data, DataAccess::Read)) {
    std::fprintf(stderr, "tabrinel: no %s here\n", kDataFileName);
    return kToolsExitTrouble;
  }
  const bool toStdout = path.empty() || path == "-";
  std::FILE* out = toStdout ? stdout : std::fopen(path.c_str(), "wb");
  if (out == nullptr) {
    std::fprintf(stderr, "tabrinel: cannot write %s: %s\n", path.c_str(), std::strerror(errno));
    DataClose(data);
    return kToolsExitTrouble;
  }
  RecordBlock block;
  uint8_t* buffer = RecordBlockData(block);
  std::string text = ExportHeader(options.format);
  int64_t written = 0;
  bool failed = false;
  for (int32_t first = 0;;) {
    const int32_t got = DataReadRecords(data, first, kBlockRecords, buffer);
    if (got == 0) break;
    for (int32_t i = 0; i < got; ++i) {
      const uint8_t* record = buffer + static_cast<size_t>(i) * kRecordSize;
      if (!options.all && !EncodedIsLive(record)) continue;
      ExportAppendRecord(record, first + i, options.format, text);
      ++written;
      if (text.size() >= kFlushBytes) {
        failed = failed || std::fwrite(text.data(), 1, text.size(), out) != text.size();
        text.clear();
      }
    }
    first += got;
  }
  DataClose(data);
  RecordBlockRelease(block);
  failed = failed || std::fwrite(text.data(), 1, text.size(), out) != text.size();
  failed = (toStdout ? std::fflush(out) : std::fclose(out)) != 0 || failed;
  if (failed) {
    std::fprintf(stderr, "tabrinel: cannot write %s: %s\n", toStdout ? "standard output" : path.c_str(),
                 std::strerror(errno));
    return kToolsExitTrouble;
  }
  std::fprintf(stderr, "tabrinel: exported %lld records\n", static_cast<long long>(written));
  return kToolsExitClean;
}
