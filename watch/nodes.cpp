// The node list: one line per running door, for a sysop to read at a glance.
#include <ctime>

#include "platform/text/text.h"
#include "watch/watch.h"

namespace {

// Lays out the node table as UTF-8 text from records holding CP437 strings. Each row is built cell
// by cell, with widths counted on the CP437 text, where one byte is one column, before conversion
// makes some characters longer.
constexpr size_t kNameWidth = 30;

// `shownWidth` is passed separately because `text.size()` counts UTF-8 bytes: an accented letter
// takes two bytes but one column, and would be padded one space short.
std::string Padded(std::string text, size_t width, size_t shownWidth) {
  if (shownWidth < width) text.append(width - shownWidth, ' ');
  return text;
}

std::string RightAligned(const std::string& text, size_t width) {
  return text.size() < width ? std::string(width - text.size(), ' ') + text : text;
}

std::string ClockText(int64_t since) {
  if (since <= 0) return "";
  std::time_t t = static_cast<std::time_t>(since);
  char buffer[16];
  const std::tm* local = std::localtime(&t);
  if (!local || std::strftime(buffer, sizeof buffer, "%H:%M:%S", local) == 0) return "";
  return buffer;
}

}  // namespace

std::string WatchPrintableName(const std::string& cp437) {
  std::string out;
  for (char c : cp437) {
    uint8_t ch = static_cast<uint8_t>(c);
    if (ch < 0x20 || ch == 0x7F) {
      out += '.';
    } else {
      Cp437AppendUtf8(ch, out);
    }
  }
  return out;
}

std::string WatchNodesTable(const std::vector<WatchNodeRow>& rows) {
  std::string out = "NODE  PID      CALLER                          LEFT  DOING      SINCE\n";
  for (const WatchNodeRow& row : rows) {
    const NodeRecord& r = row.record;
    // Cut before conversion, so the cut cannot split a UTF-8 sequence.
    std::string name = r.caller.substr(0, kNameWidth);
    bool answered = row.state.empty();
    out += RightAligned(std::to_string(r.node), 4) + "  ";
    out += Padded(std::to_string(r.pid), 7, std::to_string(r.pid).size()) + "  ";
    out += Padded(WatchPrintableName(name), kNameWidth, name.size()) + "  ";
    out += RightAligned(answered ? std::to_string(r.minutesLeft) : "", 4) + "  ";
    std::string doing = answered ? r.activity.substr(0, 20) : row.state;
    out += Padded(WatchPrintableName(doing), 9, doing.size()) + "  ";
    // Without a start time the row ends in padding, which the loop below strips; it stops at the
    // latest at the previous line feed.
    out += answered ? ClockText(r.since) : "";
    while (!out.empty() && out.back() == ' ') out.pop_back();
    out += '\n';
  }
  return out;
}
