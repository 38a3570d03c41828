// Times a megabyte of BBS-style ANSI art sent to a caller, byte by byte through the FOSSIL
// transmit call as door output sends it, once to a code page 437 caller and once to a UTF-8
// caller, over a socket that a thread drains. Usage: line_profile_bench [file] [rounds];
// without a file a mixture of colour changes, cursor moves, box characters and line ends is
// generated.
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "bench/art.h"
#include "platform/pc/pc.h"
#include "platform/line/line.h"

namespace {

// One send of the whole art to a fresh caller with this profile; seconds, and bytes on the wire.
double SendOnce(const std::string& art, const char* profile, size_t& wire) {
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) std::exit(1);
  std::string setting = "fd:" + std::to_string(sv[1]) + "," + profile;
  setenv("TABRINEL_COM1", setting.c_str(), 1);
  size_t received = 0;
  std::thread drain([&] {
    char buffer[65536];
    ssize_t n;
    while ((n = read(sv[0], buffer, sizeof buffer)) > 0) received += static_cast<size_t>(n);
  });
  CpuRegs regs{0x0400, 0, 0, 0, 0};
  Int14(regs);  // initialise port 0 (COM1)
  auto start = std::chrono::steady_clock::now();
  for (char c : art) {
    CpuRegs send{static_cast<uint16_t>(0x0100 | static_cast<uint8_t>(c)), 0, 0, 0, 0};
    Int14(send);
  }
  CpuRegs flush{0x0800, 0, 0, 0, 0};
  Int14(flush);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  LineCloseForTesting(1);
  FossilServiceResetForTesting();
  close(sv[1]);
  drain.join();
  close(sv[0]);
  wire = received;
  return seconds;
}

}  // namespace

int main(int argc, char** argv) {
  setenv("TABRINEL_CONSOLE", "none", 1);
  const std::string art = ArtOrGenerated(argc > 1 ? argv[1] : nullptr,
                                          {"\x1b[0;1;33m", "\x1b[44m", "\x1b[0m", "\x1b[5;10H", "\x1b[2C", "\x0c",
                                           "\x1b[1A", "\x1b[31;40m", "\r\n"});
  int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  double best[2] = {1e9, 1e9};
  size_t wire[2] = {0, 0};
  const char* profiles[2] = {"cp437", "utf8"};
  for (int round = 0; round < rounds; ++round)
    for (int p = 0; p < 2; ++p) best[p] = std::min(best[p], SendOnce(art, profiles[p], wire[p]));
  for (int p = 0; p < 2; ++p)
    std::printf("%-5s caller: %zu bytes in, %zu bytes on the wire, best of %d: %.3f s (%.1f MB/s)\n",
                profiles[p], art.size(), wire[p], rounds, best[p], art.size() / best[p] / 1e6);
  std::printf("utf8 / cp437: %.2fx\n", best[1] / best[0]);
  return 0;
}
