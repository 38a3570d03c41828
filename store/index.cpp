// DATABASE.IDX, rebuilt from every record and sorted as the DOS SORT filter sorted it.
// The new index is written beside the old one and renamed over it, so a reader (or a
// node killed halfway) only ever finds a complete index.
#include <algorithm>
#include <array>
#include <charconv>

#include "platform/exitchain.h"
#include "store/data_file.h"
#include "store/index_lines.h"
#include "store/records.h"
#include "util/textfile.h"

namespace {

constexpr std::array<uint8_t, 256> MakeFoldTable() {
  std::array<uint8_t, 256> table{};
  for (int i = 0; i < 256; ++i) table[i] = static_cast<uint8_t>(i >= 'a' && i <= 'z' ? i - 32 : i);
  return table;
}
constexpr std::array<uint8_t, 256> kFold = MakeFoldTable();

std::string_view SpanText(const IndexLines& lines, const IndexLineSpan& span) {
  return std::string_view(lines.text.data() + span.offset, span.length);
}

}  // namespace

void AppendIndexLine(std::string& out, const uint8_t* record) {
  const std::string_view title = EncodedText(record, kTitleOffset);
  const size_t kept = std::min<size_t>(title.size(), kIndexTitleWidth);
  out.append(title.data(), kept);
  out.append(kIndexTitleWidth - kept, ' ');
  out += ',';
  char digits[16];
  const auto result = std::to_chars(digits, digits + sizeof digits, EncodedRecordNumber(record));
  out.append(digits, result.ptr);
  out += ',';
  out.append(EncodedText(record, kSubmitterOffset));
  out += ',';
  out.append(EncodedText(record, kDateOffset));
}

bool IndexLineLess(std::string_view a, std::string_view b) {
  const size_t common = std::min(a.size(), b.size());
  for (size_t i = 0; i < common; ++i) {
    const uint8_t fa = kFold[static_cast<uint8_t>(a[i])];
    const uint8_t fb = kFold[static_cast<uint8_t>(b[i])];
    if (fa != fb) return fa < fb;
  }
  return a.size() < b.size();
}

void IndexLinesReserve(IndexLines& lines, int32_t records) {
  // A typical line: 40 title characters, a number, two names and a date.
  lines.text.reserve(static_cast<size_t>(records) * 96);
  lines.spans.reserve(static_cast<size_t>(records) + 1);
}

void IndexLinesAdd(IndexLines& lines, const uint8_t* record) {
  const size_t offset = lines.text.size();
  AppendIndexLine(lines.text, record);
  lines.spans.push_back({static_cast<uint32_t>(offset), static_cast<uint32_t>(lines.text.size() - offset)});
}

void IndexLinesReplace(IndexLines& lines, int32_t n, const uint8_t* record) {
  // The old line stays in the buffer unreferenced: cheaper than moving the lines after it.
  const size_t offset = lines.text.size();
  AppendIndexLine(lines.text, record);
  lines.spans[static_cast<size_t>(n)] = {static_cast<uint32_t>(offset),
                                         static_cast<uint32_t>(lines.text.size() - offset)};
}

void IndexLinesGather(IndexLines& lines, DosFile& data) {
  IndexLinesReserve(lines, DataRecordCount(data));
  std::vector<uint8_t> block(static_cast<size_t>(kBlockRecords) * kRecordSize);
  for (int32_t first = 0;;) {
    const int32_t got = DataReadRecords(data, first, kBlockRecords, block.data());
    if (got == 0) break;
    for (int32_t i = 0; i < got; ++i) IndexLinesAdd(lines, block.data() + static_cast<size_t>(i) * kRecordSize);
    first += got;
  }
}

void IndexLinesCommit(IndexLines& lines) {
  std::stable_sort(lines.spans.begin(), lines.spans.end(),
                   [&lines](const IndexLineSpan& a, const IndexLineSpan& b) {
                     return IndexLineLess(SpanText(lines, a), SpanText(lines, b));
                   });
  const std::string tempName = DosResolveName(kSortTempFileName);
  TextWriter writer;
  if (!TextCreate(writer, tempName)) IoErrorExit(kErrorAccessDenied);
  for (const IndexLineSpan& span : lines.spans) {
    TextWrite(writer, SpanText(lines, span));
    TextWrite(writer, "\r\n");
  }
  if (!TextFinish(writer)) {
    DosRemove(tempName);
    IoErrorExit(kErrorWrite);
  }
  if (!DosRename(tempName, DosResolveName(kIndexFileName))) IoErrorExit(kErrorWrite);
}

void RebuildIndex() {
  DosFile data;
  DataOpen(data, DataAccess::Write);
  IndexLines lines;
  IndexLinesGather(lines, data);
  IndexLinesCommit(lines);
  DataClose(data);
}
