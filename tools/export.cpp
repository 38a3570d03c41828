// --export: every record (every slot with --all) in file order under the shared lock, one
// line each, in UTF-8. Saves wait while it runs, so the file is one moment's records.
#include <cerrno>
#include <cstring>

#include "store/data_file.h"
#include "store/records.h"
#include "tools/tools.h"

namespace {

constexpr size_t kFlushBytes = 1 << 20;

// Each byte's text in either format, UTF-8 with the format's escapes: 4 bytes at most.
struct Glyph {
  char bytes[4];
  uint8_t length;
};
struct GlyphTable {
  Glyph glyph[256];
};

GlyphTable MakeTable(ToolsFormat format) {
  GlyphTable table{};
  for (int ch = 0; ch < 256; ++ch) {
    std::string text;
    // No byte of the UTF-8 is a control character (they are glyphs), so the quote (and for
    // JSON the backslash) are all that need escapes.
    const char byte = static_cast<char>(ch);
    if (byte == '"') {
      text = format == ToolsFormat::Csv ? "\"\"" : "\\\"";
    } else if (byte == '\\' && format == ToolsFormat::Json) {
      text = "\\\\";
    } else {
      TextAppendUtf8(std::string_view(&byte, 1), text);
    }
    Glyph& glyph = table.glyph[ch];
    glyph.length = static_cast<uint8_t>(text.size());
    std::memcpy(glyph.bytes, text.data(), text.size());
  }
  return table;
}

const GlyphTable& TableFor(ToolsFormat format) {
  static const GlyphTable csv = MakeTable(ToolsFormat::Csv);
  static const GlyphTable json = MakeTable(ToolsFormat::Json);
  return format == ToolsFormat::Csv ? csv : json;
}

// The cells from `bytes`, `step` apart, in quotes (every text field quoted: a spreadsheet
// then keeps its blanks and never reads it as a number). This is the export's inner loop.
void Quoted(const uint8_t* bytes, size_t count, size_t step, const GlyphTable& table, std::string& out) {
  size_t at = out.size();
  out.resize(at + count * 4 + 2);
  char* to = out.data();
  to[at++] = '"';
  for (size_t i = 0; i < count; ++i) {
    const Glyph& glyph = table.glyph[bytes[i * step]];
    std::memcpy(to + at, glyph.bytes, 4);
    at += glyph.length;
  }
  to[at++] = '"';
  out.resize(at);
}

void QuotedText(const uint8_t* record, int slot, const GlyphTable& table, std::string& out) {
  Quoted(record + slot + 1, record[slot], 1, table, out);
}

}  // namespace

std::string ExportHeader(ToolsFormat format) {
  if (format == ToolsFormat::Json) return "";
  std::string header = "number,title,submitter,date";
  for (int row = 1; row <= kFormRows; ++row) header += ",row" + std::to_string(row);
  return header + "\r\n";
}

void ExportAppendRecord(const uint8_t* record, int32_t position, ToolsFormat format, std::string& out) {
  const GlyphTable& table = TableFor(format);
  const bool csv = format == ToolsFormat::Csv;
  out += csv ? std::to_string(position) : "{\"number\":" + std::to_string(position);
  if (!csv && !EncodedIsLive(record)) out += ",\"deleted\":true";
  const char* names[] = {",\"title\":", ",\"submitter\":", ",\"date\":"};
  const int slots[] = {kTitleOffset, kSubmitterOffset, kDateOffset};
  for (int i = 0; i < 3; ++i) {
    out += csv ? "," : names[i];
    QuotedText(record, slots[i], table, out);
  }
  out += csv ? "" : ",\"form\":[";
  for (int row = 1; row <= kFormRows; ++row) {
    if (csv || row > 1) out += ',';
    // The grid is stored column by column: a row's cells are 19 bytes apart.
    Quoted(record + kFormOffset + (row - 1), kFormColumns, kFormRows, table, out);
  }
  out += csv ? "\r\n" : "]}\n";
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
