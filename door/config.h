// The door configuration file ("tabrinel.ctl"): one keyword per line, each keyword one row of
// kConfigOptions, which the reader, the defaults and the man page's keyword list all follow.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>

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
};

// Every keyword the file may hold; any other is skipped.
extern const std::span<const ConfigOption> kConfigOptions;

// Sets every configuration default in doorSession, then reads the file; ends the program
// (exit code 0, after its message) when the file is missing or a line is invalid.
void ReadDoorConfig(std::string_view fileName);
