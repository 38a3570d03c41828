// The door configuration file ("tabrinel.ctl"): one keyword per line, each keyword one row of
// kConfigOptions, which the reader, the defaults and the man page's keyword list all follow.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "door/session.h"

// What a keyword's words do to its field.
enum class ConfigKind : uint8_t {
  On,       // no argument: the flag is set
  Off,      // no argument: the flag is cleared
  Number,   // a number (0 when the word is not wholly one), cut to its low `range` bits
  Word,     // one word in capitals, cut to `range` characters
  Path,     // one word in its own letter case
  Choice,   // one of `choices`; any other word (or none) makes the line invalid
  Remap,    // two numbers n m: colour n is shown as m; either above `range` changes nothing.
            // The default is every colour as itself.
  Charset,  // the caller's terminal for every line without a suffix of its own: CP437, UTF8
            // or AUTO; any other word makes the line invalid
  Ignored,  // accepted so that old files still load
};

struct ConfigChoice {
  const char* word;
  int32_t value;
};

using ConfigField =
    std::variant<std::monostate, bool DoorSession::*, uint8_t DoorSession::*, uint16_t DoorSession::*,
                 int32_t DoorSession::*, std::string DoorSession::*, uint8_t (DoorSession::*)[16],
                 uint8_t (DoorSession::*)[8]>;
// A number (flags 0 or 1) or a text; none where the field's default is on another keyword's row.
using ConfigDefault = std::variant<std::monostate, int32_t, const char*>;

struct ConfigOption {
  const char* keyword;
  ConfigKind kind;
  ConfigField field;
  ConfigDefault initial;
  int32_t range = 0;
  std::span<const ConfigChoice> choices = {};
  const char* unit = "";  // after a number in the warnings (" minutes")
};

// Every keyword the file may hold; any other is skipped.
extern const std::span<const ConfigOption> kConfigOptions;

// What reading the file found, beside the settings it left in doorSession.
struct DoorConfigRead {
  bool found = false;
  std::string openErrorText;  // why it could not be opened
  int invalidLineNumber = 0;  // the line that stopped the reading; 0 for none
  std::string invalidLine;    // as read, its own case and spacing
  bool readError = false;
  std::string readErrorText;
  // Lines that keep their meaning but are likely not what the sysop meant, each with its
  // line number: "tabrinel.ctl line 4: MAXTIME sixty is not a number; 0 minutes".
  std::vector<std::string> warnings;
  // Per row of kConfigOptions, the line that last set its field; 0 for the default.
  std::vector<int> setOnLine;
  std::string charsetWord;  // the last CALLERCHARSET word
};

// Sets every configuration default in doorSession, then reads the file; never ends the program.
DoorConfigRead DoorConfigLoad(std::string_view fileName);
// What start-up does with what was read: the warnings on the console and in the log; a missing
// file or an invalid line ends the program (exit code 0, after its message).
void DoorConfigSettle(const DoorConfigRead& read, std::string_view fileName);
// Both, without the log: for the tests.
void ReadDoorConfig(std::string_view fileName);

// config_describe.cpp: for --check-config, a line per keyword: the keyword, its value as the
// door holds it, and where it came from (the default or the file's line).
std::vector<std::string> DoorConfigDescribe(const DoorConfigRead& read, std::string_view fileName);
