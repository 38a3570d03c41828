// Times the local ANSI renderer over a megabyte of BBS-style art, handed over one character
// per call as the text-file display hands it. Usage: ansi_bench [file]; without a file a
// mixture of colour changes, cursor moves, box characters and line ends is generated.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/art.h"
#include "localscreen/localscreen.h"
#include "platform/console/console.h"

int main(int argc, char** argv) {
  setenv("TABRINEL_CONSOLE", "none", 1);
  ConsoleOpen();
  ConsoleWindow(1, 1, 80, 24);

  const std::string art = ArtOrGenerated(argc > 1 ? argv[1] : nullptr,
                                          {"\x1b[0;1;33m", "\x1b[44m", "\x1b[0m", "\x1b[5;10H", "\x1b[2C", "\x1b[s",
                                           "\x1b[u", "\x1b[1A", "\x1b[31;40m", "\t", "\r\n"});

  auto start = std::chrono::steady_clock::now();
  for (char c : art) LocalAnsiWrite(std::string_view(&c, 1));
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%zu bytes, one per call: %.3f s (%.1f MB/s)\n", art.size(), seconds,
              art.size() / seconds / 1e6);
  return 0;
}
