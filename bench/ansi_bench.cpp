// Times the local ANSI renderer over a megabyte of BBS-style art, handed over one character
// per call as the text-file display hands it. Usage: ansi_bench [file]; without a file a
// mixture of colour changes, cursor moves, box characters and line ends is generated.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "localscreen/localscreen.h"
#include "platform/console.h"

namespace {

std::string GeneratedArt(size_t bytes) {
  std::mt19937 rng(1);
  std::string art;
  art.reserve(bytes + 100);
  const char* pieces[] = {"\x1b[0;1;33m", "\x1b[44m", "\x1b[0m", "\x1b[5;10H", "\x1b[2C", "\x1b[s",
                          "\x1b[u", "\x1b[1A", "\x1b[31;40m", "\t", "\r\n"};
  while (art.size() < bytes) {
    int kind = rng() % 10;
    if (kind < 3) {
      art += pieces[rng() % (sizeof pieces / sizeof *pieces)];
    } else {
      int run = 1 + rng() % 30;
      for (int i = 0; i < run; ++i) art.push_back(static_cast<char>(kind < 6 ? 'A' + rng() % 26 : 0xB0 + rng() % 48));
    }
  }
  art.resize(bytes);
  return art;
}

}  // namespace

int main(int argc, char** argv) {
  setenv("TABRINEL_CONSOLE", "none", 1);
  ConsoleOpen();
  ConsoleWindow(1, 1, 80, 24);

  std::string art;
  if (argc > 1) {
    std::ifstream in(argv[1], std::ios::binary);
    art.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  } else {
    art = GeneratedArt(1 << 20);
  }

  auto start = std::chrono::steady_clock::now();
  for (char c : art) LocalAnsiWrite(std::string_view(&c, 1));
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%zu bytes, one per call: %.3f s (%.1f MB/s)\n", art.size(), seconds,
              art.size() / seconds / 1e6);
  return 0;
}
