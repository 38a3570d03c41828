// The PC's colour numbers against ANSI's. The PC counts 0 black, 1 blue, 2 green, 3 cyan,
// 4 red, 5 magenta, 6 brown, 7 light grey (8 to 15 the bright forms); ANSI counts 0 black,
// 1 red, 2 green, 3 yellow, 4 blue, 5 magenta, 6 cyan, 7 white. The two orders swap blue with
// red and cyan with brown, so the one table maps either way.
#pragma once

constexpr int kPcToAnsiColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

constexpr int PcToAnsiColour(int pc) { return kPcToAnsiColour[pc & 7]; }
constexpr int AnsiToPcColour(int ansi) { return kPcToAnsiColour[ansi & 7]; }

static_assert([] {
  for (int c = 0; c < 8; ++c) {
    if (AnsiToPcColour(PcToAnsiColour(c)) != c) return false;
  }
  return true;
}(), "the colour order is its own inverse");
