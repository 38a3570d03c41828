/*
 * Supplies the benchmarks' input, read whole from a file or generated from a fixed seed.
 */
#include "bench/art.h"

#include <fstream>
#include <iterator>
#include <random>
#include <vector>

std::string GeneratedArt(size_t bytes, std::initializer_list<std::string_view> pieces) {
  const std::vector<std::string_view> choices(pieces);
  std::mt19937 rng(1);
  std::string art;
  art.reserve(bytes + 100);
  while (art.size() < bytes) {
    // Of ten kinds, 0 to 2 add a control sequence, 3 to 5 a run of letters, and 6 to 9 a run of
    // bytes 0xB0 to 0xDF.
    int kind = rng() % 10;
    if (kind < 3) {
      art += choices[rng() % choices.size()];
    } else {
      int run = 1 + rng() % 30;
      for (int i = 0; i < run; ++i) art.push_back(static_cast<char>(kind < 6 ? 'A' + rng() % 26 : 0xB0 + rng() % 48));
    }
  }
  // The last piece may overshoot, so the cut can split a sequence.
  art.resize(bytes);
  return art;
}

std::string ArtOrGenerated(const char* path, std::initializer_list<std::string_view> pieces) {
  if (path == nullptr || std::string_view(path) == "-") return GeneratedArt(1 << 20, pieces);
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
