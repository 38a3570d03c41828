#include "localscreen/music.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "platform/pc/pc.h"

void PrintTo(const MusicTone& t, std::ostream* os) {
  *os << "{" << t.hz << "," << t.soundMs << "," << t.silentMs << "}";
}

namespace {

TEST(MusicTable, DoublesTheSecondOctaveUpward) {
  EXPECT_EQ(kMusicFrequencies[0], 0);
  EXPECT_EQ(kMusicFrequencies[1], 65);
  EXPECT_EQ(kMusicFrequencies[24], 247);
  EXPECT_EQ(kMusicFrequencies[25], 262);
  EXPECT_EQ(kMusicFrequencies[37], 524);
  EXPECT_EQ(kMusicFrequencies[84], 7904);
}

struct ParseCase {
  std::string commands;
  std::vector<MusicTone> tones;
};


// Fresh state: octave 4, quarter notes, tempo 120 (500 ms a quarter), 7/8 sounding.
// A quarter therefore sounds 437 ms (437.5 cut) and rests 62 ms.
const ParseCase kCases[] = {
    {"O0E", {{82, 437, 62}}},
    {"O6E", {{5280, 437, 62}}},
    {"N1", {{65, 437, 62}}},
    {"N84", {{7904, 437, 62}}},
    {"O9E", {{1320, 437, 62}}},          // an octave digit out of range gives 4
    {"OE", {{1320, 437, 62}}},           // so does a missing one
    {"o0e", {{82, 437, 62}}},            // letters are taken in upper case
    {"O0C#C+C-", {{69, 437, 62}, {69, 437, 62}, {0, 437, 62}}},  // C- below the table is silence
    {"O6B#", {{0, 437, 62}}},            // and B# above it
    {"C", {{1048, 437, 62}}},
    {"C.", {{1048, 656, 62}}},           // a dot stretches the sounding time only
    {"C..", {{1048, 984, 62}}},
    {"C8C", {{1048, 218, 31}, {1048, 437, 62}}},  // a note's own length does not stick
    {"C0", {{1048, 437, 62}}},
    {"L8CL0C", {{1048, 218, 31}, {1048, 218, 31}}},
    {"MSC", {{1048, 375, 125}}},
    {"MLC", {{1048, 500, 0}}},
    {"MSMNC", {{1048, 437, 62}}},
    {"MXC", {{1048, 437, 62}}},          // an unknown articulation letter is skipped
    {"MC", {}},                          // the C was taken as the articulation letter
    {"T60C", {{1048, 875, 125}}},
    {"T0C", {{1048, 437, 62}}},          // tempo 0 keeps the beat
    {"T255C", {{1048, 205, 29}}},
    {"N0", {{0, 437, 0}}},
    {"N", {{0, 437, 0}}},
    {"N99", {{0, 437, 62}}},             // beyond the table: silence of the note's length
    {"P4", {{0, 500, 0}}},
    {"P0", {{0, 2000, 0}}},              // pause lengths are kept to 1-64
    {"P99", {{0, 31, 0}}},
    {"O0<C", {{65, 437, 62}}},
    {"O6>C", {{4192, 437, 62}}},
    {"O3>C<<C", {{1048, 437, 62}, {262, 437, 62}}},
    {"XYZ 1;?", {}},                     // non-commands are skipped
    {"L99999999999C", {{1048, 0, 0}}},   // a long number saturates instead of overflowing
    {"T1L1C" + std::string(80, '.'), {{1048, 240000, 30000}}},  // dots stop at four minutes
};

TEST(MusicParse, TonesForCommandStrings) {
  for (const ParseCase& c : kCases) {
    MusicState state;
    EXPECT_EQ(MusicParse(c.commands, state), c.tones) << c.commands;
  }
}

TEST(MusicParse, StateCarriesFromOneStringToTheNext) {
  MusicState state;
  MusicParse("O2L8T60MS", state);
  EXPECT_EQ(state.octave, 2);
  auto tones = MusicParse("C", state);
  ASSERT_EQ(tones.size(), 1u);
  EXPECT_EQ(tones[0], (MusicTone{262, 375, 125}));
}

TEST(MusicParse, RandomCommandsStayInsideTheTable) {
  std::mt19937 rng(7);
  const std::string alphabet = "ABCDEFGNOLTPM<>#+-.0123456789 ";
  for (int round = 0; round < 2000; ++round) {
    std::string s;
    int n = rng() % 40;
    for (int i = 0; i < n; ++i) s.push_back(alphabet[rng() % alphabet.size()]);
    MusicState state;
    for (const MusicTone& t : MusicParse(s, state)) {
      bool known = t.hz == 0;
      for (uint16_t f : kMusicFrequencies) known = known || f == t.hz;
      ASSERT_TRUE(known) << s << " gave " << t.hz;
      ASSERT_GE(t.soundMs, 0) << s;
      ASSERT_GE(t.silentMs, 0) << s;
    }
    ASSERT_GE(state.octave, 0);
    ASSERT_LE(state.octave, 6);
  }
}

TEST(MusicPlay, SwitchesTheSpeakerWithTheNoteTimes) {
  SpeakerRecordForTesting(true);
  MusicState state;
  // Tempo 240 and sixteenths: 62 ms a note, 54 of them sounding.
  MusicPlay("T240L16O0CP16E", state);
  const auto& events = SpeakerRecordedEvents();
  std::vector<uint16_t> switches;
  for (const SpeakerEvent& e : events) switches.push_back(e.hz);
  // On, off, the pause keeps it off, on, off, and off again at the end of the string.
  EXPECT_EQ(switches, (std::vector<uint16_t>{65, 0, 0, 82, 0, 0}));
  ASSERT_EQ(events.size(), 6u);
  EXPECT_GE(events[1].atMillis - events[0].atMillis, 54u);
  EXPECT_GE(events[3].atMillis - events[1].atMillis, 7u + 62u);  // rest of C, then the pause
  EXPECT_GE(events[4].atMillis - events[3].atMillis, 54u);
  SpeakerRecordForTesting(false);
}

}  // namespace
