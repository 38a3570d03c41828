// JSON Lines: each line one JSON object (RFC 8259) of the keys the export writes. Strings
// take every escape, \u surrogate pairs included; a control character inside a string, a
// key twice, an unknown key or a value of the wrong kind makes the line an error. Nothing
// nests deeper than the form's array of strings, so the reader needs no recursion.
#include <string>

#include "tools/tools.h"

namespace {

// The position is that of the next unread byte. The text is only a view, so the line behind it
// must outlive the cursor.
struct Cursor {
  std::string_view text;
  size_t at = 0;
  std::string error;
};

void SkipBlanks(Cursor& c) {
  while (c.at < c.text.size() &&
         (c.text[c.at] == ' ' || c.text[c.at] == '\t' || c.text[c.at] == '\r' || c.text[c.at] == '\n')) {
    ++c.at;
  }
}

// The first message is kept, being the closest to the fault: when Number has reported a malformed
// number, the wider message Member adds after it changes nothing. Columns count bytes from 1.
bool Fail(Cursor& c, const std::string& what) {
  if (c.error.empty()) c.error = what + " at column " + std::to_string(c.at + 1);
  return false;
}

// Blanks are skipped before the character but not after it, so String can use this for its opening
// quote without losing blanks that belong to the text.
bool Expect(Cursor& c, char ch) {
  SkipBlanks(c);
  if (c.at >= c.text.size() || c.text[c.at] != ch) return Fail(c, std::string("expected '") + ch + "'");
  ++c.at;
  return true;
}

// The length is checked once for all four digits. Each digit shifts the earlier ones up by four
// bits: 00E9 gives 0, 0, 14 and then 14 * 16 + 9 = 233.
bool Hex4(Cursor& c, uint32_t& value) {
  if (c.at + 4 > c.text.size()) return Fail(c, "a \\u escape cut short");
  value = 0;
  for (int i = 0; i < 4; ++i) {
    const char h = c.text[c.at++];
    value <<= 4;
    if (h >= '0' && h <= '9') {
      value |= static_cast<uint32_t>(h - '0');
    } else if (h >= 'a' && h <= 'f') {
      value |= static_cast<uint32_t>(h - 'a' + 10);
    } else if (h >= 'A' && h <= 'F') {
      value |= static_cast<uint32_t>(h - 'A' + 10);
    } else {
      return Fail(c, "a \\u escape with a character that is not hexadecimal");
    }
  }
  return true;
}

// The code must not be a surrogate, which Escape sees to. U+266A takes the three-byte branch and
// becomes E2 99 AA.
void AppendUtf8(uint32_t code, std::string& out) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// The backslash is already consumed on entry, and c.at stands on the character after it.
bool Escape(Cursor& c, std::string& out) {
  if (c.at >= c.text.size()) return Fail(c, "a string cut short");
  const char e = c.text[c.at++];
  switch (e) {
    case '"': out += '"'; return true;
    case '\\': out += '\\'; return true;
    case '/': out += '/'; return true;
    case 'b': out += '\b'; return true;
    case 'f': out += '\f'; return true;
    case 'n': out += '\n'; return true;
    case 'r': out += '\r'; return true;
    case 't': out += '\t'; return true;
    case 'u': break;
    default: return Fail(c, "an unknown escape");
  }
  uint32_t code = 0;
  if (!Hex4(c, code)) return false;
  // A low half is valid only after a high one, and the branch below consumes it there, so one met
  // here stands alone.
  if (code >= 0xDC00 && code <= 0xDFFF) return Fail(c, "a lone low surrogate");
  if (code >= 0xD800 && code <= 0xDBFF) {
    uint32_t low = 0;
    if (c.text.substr(c.at, 2) != "\\u") return Fail(c, "a high surrogate without its low half");
    c.at += 2;
    if (!Hex4(c, low)) return false;
    if (low < 0xDC00 || low > 0xDFFF) return Fail(c, "a high surrogate without its low half");
    // Each half carries ten bits: D83D and DE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600.
    code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
  }
  AppendUtf8(code, out);
  return true;
}

// A string's contents, still UTF-8 (checked when converted).
bool String(Cursor& c, std::string& out) {
  out.clear();
  if (!Expect(c, '"')) return false;
  for (;;) {
    if (c.at >= c.text.size()) return Fail(c, "a string is never closed");
    const char ch = c.text[c.at];
    if (ch == '"') {
      ++c.at;
      return true;
    }
    // Without the cast, bytes from 0x80 up would be negative where char is signed, and all UTF-8
    // beyond ASCII would be refused as control characters.
    if (static_cast<uint8_t>(ch) < 0x20) return Fail(c, "a control character inside a string");
    ++c.at;
    if (ch == '\\') {
      if (!Escape(c, out)) return false;
    } else {
      out += ch;
    }
  }
}

// A mismatch neither moves the cursor nor sets an error, so Member can try "true" and then
// "false". Letters following the word are left for Object, which then finds no comma or brace.
bool Literal(Cursor& c, std::string_view word) {
  if (c.text.substr(c.at, word.size()) != word) return false;
  c.at += word.size();
  return true;
}

// A JSON number; the export writes whole numbers, but any valid number is taken.
bool Number(Cursor& c) {
  const size_t start = c.at;
  // Only the form of the number is checked and its value is dropped, since an imported record gets
  // its position from the free slots.
  if (c.at < c.text.size() && c.text[c.at] == '-') ++c.at;
  auto digits = [&c] {
    const size_t from = c.at;
    while (c.at < c.text.size() && c.text[c.at] >= '0' && c.text[c.at] <= '9') ++c.at;
    return c.at - from;
  };
  const size_t whole = c.at;
  const size_t count = digits();
  // A leading zero may only stand alone: 0 and 0.5 pass, 007 does not.
  if (count == 0 || (count > 1 && c.text[whole] == '0')) return Fail(c, "a malformed number");
  if (c.at < c.text.size() && c.text[c.at] == '.') {
    ++c.at;
    if (digits() == 0) return Fail(c, "a malformed number");
  }
  if (c.at < c.text.size() && (c.text[c.at] == 'e' || c.text[c.at] == 'E')) {
    ++c.at;
    if (c.at < c.text.size() && (c.text[c.at] == '+' || c.text[c.at] == '-')) ++c.at;
    if (digits() == 0) return Fail(c, "a malformed number");
  }
  return c.at > start;
}

// The number of rows is not limited here; ImportMakeRecord refuses more than 19. A comma before
// the closing bracket is an error, because String then wants another quote.
bool Form(Cursor& c, std::vector<std::string>& rows) {
  if (!Expect(c, '[')) return false;
  SkipBlanks(c);
  if (c.at < c.text.size() && c.text[c.at] == ']') {
    ++c.at;
    return true;
  }
  for (;;) {
    rows.emplace_back();
    SkipBlanks(c);
    if (!String(c, rows.back())) return false;
    SkipBlanks(c);
    if (c.at < c.text.size() && c.text[c.at] == ',') {
      ++c.at;
      continue;
    }
    return Expect(c, ']');
  }
}

bool Member(Cursor& c, ImportRow& row, unsigned& seen) {
  std::string key;
  SkipBlanks(c);
  if (!String(c, key) || !Expect(c, ':')) return false;
  SkipBlanks(c);
  // A key's place in this list is also its bit in seen and its case in the switch, so the three
  // must change together. "title" is 1, so it sets the bit of value 2. The default case stands for
  // "deleted", the last one.
  static constexpr std::string_view kKeys[] = {"number", "title", "submitter", "date", "form", "deleted"};
  unsigned which = 0;
  while (which < std::size(kKeys) && kKeys[which] != key) ++which;
  if (which == std::size(kKeys)) return Fail(c, "unknown key \"" + key + "\"");
  if ((seen & (1u << which)) != 0) return Fail(c, "key \"" + key + "\" twice");
  seen |= 1u << which;
  switch (which) {
    case 0: return Number(c) || Fail(c, "\"number\" is not a number");
    case 1: row.hasTitle = true; return String(c, row.title);
    case 2: row.hasSubmitter = true; return String(c, row.submitter);
    case 3: row.hasDate = true; return String(c, row.date);
    case 4: row.hasForm = true; return Form(c, row.form);
    default:
      if (Literal(c, "true")) {
        row.deleted = true;
        return true;
      }
      return Literal(c, "false") || Fail(c, "\"deleted\" is neither true nor false");
  }
}

// An empty object is accepted as a row; ImportMakeRecord then refuses it for having no title.
bool Object(Cursor& c, ImportRow& row) {
  if (!Expect(c, '{')) return false;
  unsigned seen = 0;
  SkipBlanks(c);
  if (c.at < c.text.size() && c.text[c.at] == '}') {
    ++c.at;
  } else {
    for (;;) {
      if (!Member(c, row, seen)) return false;
      SkipBlanks(c);
      if (c.at < c.text.size() && c.text[c.at] == ',') {
        ++c.at;
        continue;
      }
      if (!Expect(c, '}')) return false;
      break;
    }
  }
  SkipBlanks(c);
  // This holds the input to one object a line: a second one on the same line is an error.
  if (c.at != c.text.size()) return Fail(c, "text after the object");
  return true;
}

}  // namespace

// Each line is read on its own, so an error costs just that line. On Error the row may be partly
// filled, and only its line number is meant for use.
ReadResult JsonReadRow(InputStream& input, ImportRow& row, std::string& error) {
  row = ImportRow{};
  std::string line;
  bool tooLong = false;
  // A line that is too long comes back with its text cleared, so without the tooLong test it would
  // be passed over as blank and its error lost.
  do {
    if (!InputNextLine(input, line, tooLong)) return ReadResult::End;
  } while (!tooLong && line.find_first_not_of(" \t") == std::string::npos);
  row.line = input.lineNumber;
  if (tooLong) {
    error = "a line longer than " + std::to_string(kInputLineMax) + " bytes";
    return ReadResult::Error;
  }
  Cursor c{line};
  if (!Object(c, row)) {
    // Whenever Object returns false, Fail has run somewhere below it, so there is a message to
    // hand on.
    error = c.error;
    return ReadResult::Error;
  }
  return ReadResult::Row;
}
