// ANSI music, in the dialect BBS art uses after ESC [ M: notes A-G with # + - and a length,
// dots, N n (table entry), O n, < >, L n, T n, P n and MN/ML/MS.
//
// Choices for what the dialect leaves loose: T 0 keeps the tempo (60/0 has no beat); an
// entry beyond the table (N above 84, or B# in octave 6) is silence of the note's length; a
// note or L with length 0 keeps the current length; numbers stop growing at 9999 so that a
// long run of digits cannot overflow; a tone lasts at most four minutes, however many dots.
#include "localscreen/music.h"

#include <algorithm>
#include <string>

#include "platform/os/os.h"
#include "platform/pc/pc.h"
#include "util/text.h"

namespace {

constexpr std::array<uint16_t, 24> kFirstTwoOctaves = {
    65,  69,  73,  78,  82,  87,  92,  98,  104, 110, 116, 123,
    131, 139, 147, 156, 165, 175, 185, 196, 208, 220, 233, 247};

constexpr std::array<uint16_t, kMusicTableSize> BuildFrequencies() {
  std::array<uint16_t, kMusicTableSize> table{};
  for (size_t i = 0; i < kFirstTwoOctaves.size(); ++i) table[i + 1] = kFirstTwoOctaves[i];
  for (size_t i = kFirstTwoOctaves.size() + 1; i < table.size(); ++i)
    table[i] = static_cast<uint16_t>(table[i - 12] * 2);
  return table;
}

// Semitone above C of each note letter A to G.
constexpr int kSemitone[7] = {9, 11, 0, 2, 4, 5, 7};

constexpr int kNumberLimit = 9999;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Reads the digits at pos; returns -1 when there is none.
int ReadNumber(std::string_view s, size_t& pos) {
  if (pos >= s.size() || !IsDigit(s[pos])) return -1;
  int value = 0;
  while (pos < s.size() && IsDigit(s[pos])) {
    value = std::min(kNumberLimit, value * 10 + (s[pos] - '0'));
    ++pos;
  }
  return value;
}

double WholeNoteMs(const MusicState& state, int divisor) { return 4.0 / divisor * state.beatMs; }

uint16_t Frequency(int entry) {
  return entry >= 1 && entry < kMusicTableSize ? kMusicFrequencies[entry] : 0;
}

// The longest plain note, a whole note at tempo 1. A run of dots multiplies without end; the
// time is held to this so that it stays a number of milliseconds at all.
constexpr double kLongestToneMs = 4.0 * 60000.0;

int WholeMs(double ms) { return static_cast<int>(std::min(ms, kLongestToneMs)); }

MusicTone Tone(uint16_t hz, double soundMs, double silentMs) {
  return MusicTone{hz, WholeMs(soundMs), WholeMs(silentMs)};
}

}  // namespace

const std::array<uint16_t, kMusicTableSize> kMusicFrequencies = BuildFrequencies();

std::vector<MusicTone> MusicParse(std::string_view commands, MusicState& state) {
  std::string s = UpperText(commands);
  // Every command may look one character ahead.
  s.push_back(' ');

  std::vector<MusicTone> tones;
  size_t pos = 0;
  while (pos < s.size()) {
    char c = s[pos++];
    if (c >= 'A' && c <= 'G') {
      int entry = state.octave * 12 + kSemitone[c - 'A'] + 1;
      if (s[pos] == '#' || s[pos] == '+') {
        ++entry;
        ++pos;
      } else if (s[pos] == '-') {
        --entry;
        ++pos;
      }
      int divisor = state.lengthDivisor;
      int n = ReadNumber(s, pos);
      if (n > 0) divisor = n;
      double duration = WholeNoteMs(state, divisor);
      double sound = duration * state.articulation;
      double silent = duration * (1.0 - state.articulation);
      while (pos < s.size() && s[pos] == '.') {
        sound *= 1.5;
        ++pos;
      }
      tones.push_back(Tone(Frequency(entry), sound, silent));
    } else if (c == 'N') {
      int n = std::max(0, ReadNumber(s, pos));
      double duration = WholeNoteMs(state, state.lengthDivisor);
      double sound = duration * state.articulation;
      double silent = duration * (1.0 - state.articulation);
      if (n == 0)
        tones.push_back(Tone(0, sound, 0));
      else
        tones.push_back(Tone(Frequency(n), sound, silent));
    } else if (c == 'O') {
      int octave = 4;
      if (IsDigit(s[pos])) {
        int digit = s[pos++] - '0';
        if (digit <= 6) octave = digit;
      }
      state.octave = octave;
    } else if (c == '<') {
      state.octave = std::max(0, state.octave - 1);
    } else if (c == '>') {
      state.octave = std::min(6, state.octave + 1);
    } else if (c == 'L') {
      int n = ReadNumber(s, pos);
      if (n > 0) state.lengthDivisor = n;
    } else if (c == 'T') {
      int n = ReadNumber(s, pos);
      if (n > 0) state.beatMs = 60.0 / n * 1000.0;
    } else if (c == 'P') {
      int n = std::clamp(ReadNumber(s, pos), 1, 64);
      tones.push_back(Tone(0, WholeNoteMs(state, n), 0));
    } else if (c == 'M') {
      if (pos < s.size()) {
        char kind = s[pos++];
        if (kind == 'N') state.articulation = 7.0 / 8.0;
        else if (kind == 'L') state.articulation = 1.0;
        else if (kind == 'S') state.articulation = 3.0 / 4.0;
      }
    }
  }
  return tones;
}

void MusicPlay(std::string_view commands, MusicState& state) {
  for (const MusicTone& tone : MusicParse(commands, state)) {
    if (tone.hz != 0) {
      SpeakerSound(tone.hz);
      if (tone.soundMs > 0) Delay(tone.soundMs);
      SpeakerNoSound();
      if (tone.silentMs > 0) Delay(tone.silentMs);
    } else {
      SpeakerNoSound();
      if (tone.soundMs + tone.silentMs > 0) Delay(tone.soundMs + tone.silentMs);
    }
  }
  SpeakerNoSound();
}
