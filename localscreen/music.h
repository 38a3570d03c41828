// ANSI music: the command strings BBS art carries after ESC [ M, turned into tones for the
// PC speaker. The parser is separate from the player so that its tones can be checked
// without waiting for them.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

constexpr int kMusicTableSize = 85;  // entry 0 is silence, 1-84 are C of octave 0 to B of 6

// Built from the first two octaves by doubling, so the table cannot drift from its rule.
extern const std::array<uint16_t, kMusicTableSize> kMusicFrequencies;

// Carried from one string to the next for the whole run of the program.
struct MusicState {
  int octave = 4;             // 0-6
  int lengthDivisor = 4;      // current note length is 1/lengthDivisor of a whole note
  double beatMs = 500.0;      // one quarter note; tempo 120
  double articulation = 7.0 / 8.0;  // part of a note that sounds
};

// One sound: the speaker at hz (0 keeps it off) for soundMs, then off for silentMs.
struct MusicTone {
  uint16_t hz;
  int soundMs;
  int silentMs;
  bool operator==(const MusicTone&) const = default;
};

std::vector<MusicTone> MusicParse(std::string_view commands, MusicState& state);
// Plays through the speaker layer with Delay for the timing; the speaker is off afterwards.
void MusicPlay(std::string_view commands, MusicState& state);
