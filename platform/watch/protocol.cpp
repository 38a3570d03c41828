// Encoding and decoding of the watch socket's messages, byte by byte and little-endian, so
// the layout is the same whatever the machine.
#include "platform/watch/watch.h"

#include <algorithm>

namespace {

// Only the low 16 bits are kept, low byte first: 0x1234 goes out as 34 12.
void PutU16(std::string& out, uint32_t value) {
  out += static_cast<char>(value & 0xFF);
  out += static_cast<char>((value >> 8) & 0xFF);
}

void PutU32(std::string& out, uint32_t value) {
  PutU16(out, value & 0xFFFF);
  PutU16(out, value >> 16);
}

void PutU64(std::string& out, uint64_t value) {
  PutU32(out, static_cast<uint32_t>(value & 0xFFFFFFFFu));
  PutU32(out, static_cast<uint32_t>(value >> 32));
}

// The cast keeps bytes from 0x80 up positive where char is signed; otherwise they would smear ones
// over the higher bytes in GetU16. There is no bounds check here or in the Get functions, so
// callers compare sizes first.
uint8_t Byte(std::string_view in, size_t at) { return static_cast<uint8_t>(in[at]); }

uint32_t GetU16(std::string_view in, size_t at) { return Byte(in, at) | (Byte(in, at + 1) << 8); }

uint32_t GetU32(std::string_view in, size_t at) { return GetU16(in, at) | (GetU16(in, at + 2) << 16); }

uint64_t GetU64(std::string_view in, size_t at) {
  // The high half is widened before the shift, because shifting a 32-bit value by 32 is undefined.
  return static_cast<uint64_t>(GetU32(in, at)) | (static_cast<uint64_t>(GetU32(in, at + 4)) << 32);
}

void PutShortText(std::string& out, std::string_view text) {
  // The length has to fit in one byte, so longer text is cut to 255 bytes.
  size_t length = std::min<size_t>(text.size(), 255);
  out += static_cast<char>(length);
  out.append(text.substr(0, length));
}

bool GetShortText(std::string_view in, size_t& at, std::string& text) {
  if (at >= in.size()) return false;
  size_t length = Byte(in, at++);
  // `at` is at most in.size() here, so the subtraction cannot wrap. An empty text at the very end
  // passes with 0 bytes needed and 0 left.
  if (in.size() - at < length) return false;
  text.assign(in.substr(at, length));
  at += length;
  return true;
}

bool SameCell(const ScreenCell& a, const ScreenCell& b) { return a.ch == b.ch && a.attr == b.attr; }

// A run is three bytes (row, column, count) and then two for each cell. Row and column count from
// 1 on the wire, hence the -1 when indexing.
void AppendRun(std::string& out, const TextScreen& now, int row, int column, int count) {
  out += static_cast<char>(row);
  out += static_cast<char>(column);
  out += static_cast<char>(count);
  for (int i = 0; i < count; ++i) {
    const ScreenCell& cell = now.cells[row - 1][column - 1 + i];
    out += static_cast<char>(cell.ch);
    out += static_cast<char>(cell.attr);
  }
}

}  // namespace

void WatchAppendMessage(std::string& out, char type, std::string_view payload) {
  // Cut before the length is written, so the header always agrees with the bytes that follow.
  payload = payload.substr(0, std::min(payload.size(), kWatchMaxPayload));
  out += type;
  PutU16(out, static_cast<uint32_t>(payload.size()));
  out.append(payload);
}

// On false the buffer is untouched, so a caller can append more bytes and try again. The length
// sits after the type byte, and the header check comes first so that the subtraction below cannot
// wrap.
bool WatchTakeMessage(std::string& buffer, WatchMessage& message) {
  if (buffer.size() < kWatchHeaderSize) return false;
  size_t length = GetU16(buffer, 1);
  if (buffer.size() - kWatchHeaderSize < length) return false;
  message.type = buffer[0];
  message.payload.assign(buffer, kWatchHeaderSize, length);
  buffer.erase(0, kWatchHeaderSize + length);
  return true;
}

// With no `before`, every row goes out as one run of full width. Otherwise only the differences
// are sent, and an empty string means there is nothing to send.
std::string WatchEncodeScreen(const TextScreen& now, const TextScreen* before, int bells) {
  // A change of row count redraws everything: the rows beyond the shorter screen are new.
  bool full = before == nullptr || before->rows != now.rows;
  std::string runs;
  for (int row = 1; row <= now.rows; ++row) {
    if (full) {
      AppendRun(runs, now, row, 1, kScreenColumns);
      continue;
    }
    int column = 1;
    while (column <= kScreenColumns) {
      if (SameCell(now.cells[row - 1][column - 1], before->cells[row - 1][column - 1])) {
        ++column;
        continue;
      }
      // A short stretch of equal cells costs less inside the run than a new run's header.
      int end = column;
      int equalStretch = 0;
      for (int c = column; c <= kScreenColumns; ++c) {
        if (SameCell(now.cells[row - 1][c - 1], before->cells[row - 1][c - 1])) {
          // Up to three equal cells are carried inside a run and the fourth ends it. If columns 5
          // and 8 differ and 9 to 12 do not, the run covers 5 to 8 and the search goes on at 9.
          if (++equalStretch > 3) break;
        } else {
          equalStretch = 0;
          // Moves only on a differing cell, so equal cells at the tail are not sent.
          end = c;
        }
      }
      AppendRun(runs, now, row, column, end - column + 1);
      column = end + 1;
    }
  }
  // `full` is tested first, which keeps a null `before` from being read.
  bool cursorMoved = full || before->cursorColumn != now.cursorColumn || before->cursorRow != now.cursorRow ||
                     before->cursorStart != now.cursorStart || before->cursorEnd != now.cursorEnd;
  if (runs.empty() && !cursorMoved && bells == 0) return std::string();
  std::string out;
  out += static_cast<char>(full ? kScreenFlagFull : 0);
  out += static_cast<char>(now.rows);
  out += static_cast<char>(now.cursorColumn);
  out += static_cast<char>(now.cursorRow);
  out += static_cast<char>(now.cursorStart);
  out += static_cast<char>(now.cursorEnd);
  // The count travels in one byte: 300 bells arrive as 255.
  out += static_cast<char>(std::clamp(bells, 0, 255));
  out += runs;
  return out;
}

// The header is checked before the screen is touched, but runs are applied as they are read. After
// a false the screen may therefore be partly updated and should not be relied on.
bool WatchApplyScreen(std::string_view payload, TextScreen& screen, int& bells) {
  if (payload.size() < kScreenRuns) return false;
  int rows = Byte(payload, kScreenRows);
  int cursorColumn = Byte(payload, kScreenCursorColumn);
  int cursorRow = Byte(payload, kScreenCursorRow);
  if (rows != 25 && rows != kScreenMaxRows) return false;
  if (cursorColumn < 1 || cursorColumn > kScreenColumns || cursorRow < 1 || cursorRow > rows) return false;
  // Differences make sense only against a screen of the same height; a new row count has to come
  // with the full flag.
  if (!(Byte(payload, kScreenFlags) & kScreenFlagFull) && rows != screen.rows) return false;
  screen.rows = rows;
  screen.cursorColumn = cursorColumn;
  screen.cursorRow = cursorRow;
  screen.cursorStart = Byte(payload, kScreenCursorStart);
  screen.cursorEnd = Byte(payload, kScreenCursorEnd);
  bells = Byte(payload, kScreenBells);
  size_t at = kScreenRuns;
  while (at < payload.size()) {
    if (payload.size() - at < 3) return false;
    int row = Byte(payload, at);
    int column = Byte(payload, at + 1);
    int count = Byte(payload, at + 2);
    at += 3;
    // A run may end exactly in the last column but not wrap: starting there, a count of 1 passes
    // and 2 fails.
    if (row < 1 || row > rows || column < 1 || count < 1 || column - 1 + count > kScreenColumns) return false;
    // The whole run is measured before any cell is copied, so the reads in the loop stay inside
    // the payload.
    if (payload.size() - at < static_cast<size_t>(count) * 2) return false;
    for (int i = 0; i < count; ++i) {
      screen.cells[row - 1][column - 1 + i] = {Byte(payload, at), Byte(payload, at + 1)};
      at += 2;
    }
  }
  return true;
}

std::string WatchEncodeNode(const NodeRecord& record) {
  std::string out;
  PutU16(out, static_cast<uint32_t>(record.node));
  PutU32(out, static_cast<uint32_t>(record.pid));
  // Negative minutes survive as two's complement: -1 goes out as FF FF, and the int16_t cast in
  // WatchDecodeNode makes it -1 again.
  PutU16(out, static_cast<uint32_t>(static_cast<uint16_t>(record.minutesLeft)));
  PutU64(out, static_cast<uint64_t>(record.since));
  PutShortText(out, record.caller);
  PutShortText(out, record.activity);
  return out;
}

bool WatchDecodeNode(std::string_view payload, NodeRecord& record) {
  // Covers all the fixed-size fields at once; the two texts check their own lengths.
  if (payload.size() < kNodeCaller) return false;
  record.node = static_cast<int>(GetU16(payload, kNodeNumber));
  record.pid = static_cast<int>(GetU32(payload, kNodePid));
  record.minutesLeft = static_cast<int16_t>(GetU16(payload, kNodeMinutesLeft));
  record.since = static_cast<int64_t>(GetU64(payload, kNodeSince));
  size_t at = kNodeCaller;
  // The order is part of the layout: reading the caller moves `at` to the activity. If either text
  // is cut short the result is false, though the numbers in `record` have already been replaced.
  return GetShortText(payload, at, record.caller) && GetShortText(payload, at, record.activity);
}
