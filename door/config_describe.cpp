// DoorConfigDescribe: the configuration as the door holds it once the file is read, a line per
// keyword, for the sysop's --check-config.
#include <string>
#include <type_traits>

#include "door/config.h"
#include "door/session.h"
#include "util/text.h"

namespace {

// The field's value as a number, or -1 for a field that holds none.
int64_t NumberOf(const ConfigField& field) {
  // Flags come back as 0 or 1. The outer test has to come first and be resolved at compile time,
  // because a monostate cannot be applied to doorSession at all.
  return std::visit(
      [](auto member) -> int64_t {
        if constexpr (std::is_member_object_pointer_v<decltype(member)>) {
          using T = std::remove_reference_t<decltype(doorSession.*member)>;
          if constexpr (std::is_integral_v<T>) return static_cast<int64_t>(doorSession.*member);
        }
        return -1;
      },
      field);
}

// Works like NumberOf for text fields; any other field gives an empty text.
std::string TextOf(const ConfigField& field) {
  return std::visit(
      [](auto member) -> std::string {
        if constexpr (std::is_member_object_pointer_v<decltype(member)>) {
          using T = std::remove_reference_t<decltype(doorSession.*member)>;
          if constexpr (std::is_same_v<T, std::string>) return doorSession.*member;
        }
        return "";
      },
      field);
}

// Only the colours shown as another one.
std::string RemapsOf(const ConfigField& field) {
  return std::visit(
      [](auto member) -> std::string {
        if constexpr (std::is_member_object_pointer_v<decltype(member)>) {
          using T = std::remove_reference_t<decltype(doorSession.*member)>;
          if constexpr (std::is_array_v<T>) {
            // Lists the entries that differ from their own index, separated by blanks: colour 4
            // shown as 12 and 7 shown as 15 give "4=12 7=15". An untouched table gives "none".
            std::string out;
            for (size_t i = 0; i < std::extent_v<T>; ++i) {
              if ((doorSession.*member)[i] == i) continue;
              out += (out.empty() ? "" : " ") + IntToText(static_cast<int64_t>(i)) + "=" +
                     IntToText((doorSession.*member)[i]);
            }
            return out.empty() ? "none" : out;
          }
        }
        return "";
      },
      field);
}

// Turns the stored field back into the file's terms. The row index is needed only for the
// character set, whose value is not in doorSession.
std::string ValueOf(const ConfigOption& option, size_t row, const DoorConfigRead& read) {
  const int64_t number = NumberOf(option.field);
  switch (option.kind) {
    case ConfigKind::On: return number == 1 ? "on" : "off";
    // An Off keyword is in effect when its flag is clear, so COLOR and MONO, which share
    // localColor, show opposite values.
    case ConfigKind::Off: return number == 0 ? "on" : "off";
    case ConfigKind::Number: return IntToText(number) + option.unit;
    case ConfigKind::Word: return TextOf(option.field);
    case ConfigKind::Path: {
      const std::string path = TextOf(option.field);
      return path.empty() ? "(none)" : path;
    }
    case ConfigKind::Choice:
      for (const ConfigChoice& choice : option.choices)
        if (choice.value == number) return choice.word;
      // No word in the table stands for kBbsNone, so the default of BBSTYPE gets a wording of its
      // own.
      return number == kBbsNone ? "(none: no drop file)" : IntToText(number);
    case ConfigKind::Remap: return RemapsOf(option.field);
    // DoorConfigLoad sets the line and the word together, so a nonzero line means charsetWord is
    // filled. Otherwise the row's default is shown, which must be a text, or std::get throws.
    case ConfigKind::Charset: return read.setOnLine[row] != 0 ? read.charsetWord : std::get<const char*>(option.initial);
    case ConfigKind::Ignored: return "(no effect)";
  }
  return "";
}

}  // namespace

std::vector<std::string> DoorConfigDescribe(const DoorConfigRead& read, std::string_view fileName) {
  std::vector<std::string> lines;
  for (size_t row = 0; row < kConfigOptions.size(); ++row) {
    const ConfigOption& option = kConfigOptions[row];
    // Rows sharing a field (COMPORT, FORCECOM) both show whichever line set it last.
    int line = read.setOnLine[row];
    if (!std::holds_alternative<std::monostate>(option.field))
      for (size_t other = 0; other < kConfigOptions.size(); ++other)
        if (kConfigOptions[other].field == option.field && read.setOnLine[other] > line) line = read.setOnLine[other];
    std::string entry = option.keyword;
    // resize also cuts, so a keyword must stay below 14 characters to keep a blank after it;
    // CALLERCHARSET has 13.
    entry.resize(14, ' ');
    std::string value = ValueOf(option, row, read);
    // Values are padded but never cut, so a long path moves the last column to the right.
    if (value.size() < 24) value.resize(24, ' ');
    entry += value + " " + (line == 0 ? std::string("default") : std::string(fileName) + " line " + IntToText(line));
    lines.push_back(entry);
  }
  return lines;
}
