// The file being imported, line by line, with memory bounded by the longest line allowed.
#include <cstring>

#include "tools/tools.h"

namespace {

constexpr size_t kChunk = 1 << 20;

// More bytes after the unread ones; false at the end of the input.
bool Fill(InputStream& input) {
  // Once the end is seen it stays the end, so a terminal or pipe is not read again.
  if (input.atEnd) return false;
  if (input.file == nullptr) {
    // Text in memory is copied over in one go; when it has been used up, end is no longer 0 and
    // the next call reports the end.
    if (input.at == 0 && input.end == 0 && !input.memory.empty()) {
      input.buffer.assign(input.memory.begin(), input.memory.end());
      input.end = input.buffer.size();
      return true;
    }
    input.atEnd = true;
    return false;
  }
  if (input.at > 0) {
    std::memmove(input.buffer.data(), input.buffer.data() + input.at, input.end - input.at);
    input.end -= input.at;
    input.at = 0;
  }
  // InputNextLine calls only when nothing is unread, so the buffer stays at one chunk.
  if (input.buffer.size() < input.end + kChunk) input.buffer.resize(input.end + kChunk);
  const size_t got = std::fread(input.buffer.data() + input.end, 1, kChunk, input.file);
  if (got == 0) {
    input.atEnd = true;
    input.readError = std::ferror(input.file) != 0;
    return false;
  }
  input.end += got;
  return true;
}

}  // namespace

void InputFromFile(InputStream& input, std::FILE* file) {
  input = InputStream{};
  input.file = file;
}

void InputFromMemory(InputStream& input, std::string_view bytes) {
  input = InputStream{};
  input.memory = bytes;
}

// A last line without a line feed still counts as a line, while a line feed at the very end does
// not start another, empty one.
bool InputNextLine(InputStream& input, std::string& line, bool& tooLong) {
  line.clear();
  tooLong = false;
  size_t length = 0;  // of the line so far, held or not
  bool any = false;
  for (;;) {
    if (input.at == input.end && !Fill(input)) {
      if (!any) return false;
      break;
    }
    any = true;
    const char* start = input.buffer.data() + input.at;
    const size_t left = input.end - input.at;
    const char* lf = static_cast<const char*>(std::memchr(start, '\n', left));
    const size_t take = lf != nullptr ? static_cast<size_t>(lf - start) : left;
    length += take;
    // The length keeps growing after the text is dropped, so the rest of a long line is consumed
    // without being stored. A carriage return counts towards the limit, as it is removed only
    // afterwards.
    if (length > kInputLineMax) {
      tooLong = true;
      line.clear();
    } else {
      line.append(start, take);
    }
    input.at += take;
    if (lf != nullptr) {
      ++input.at;
      break;
    }
  }
  ++input.lineNumber;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (!input.started) {
    input.started = true;
    if (line.compare(0, 3, "\xEF\xBB\xBF") == 0) line.erase(0, 3);
  }
  return true;
}
