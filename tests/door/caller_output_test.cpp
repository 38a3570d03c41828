// Output to a caller: what it costs in key looks, and what a caller who takes none of it
// (a real socket that is never read) cannot stop.
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "caller_fixture.h"
#include "door/display.h"
#include "platform/os/os.h"
#include "platform/pc/pc.h"

namespace {

using CallerOutputTest = CallerSessionTest;

int statusCalls = 0;
void CountStatusCalls(const CpuRegs& regs) {
  if (RegHigh(regs.ax) == 0x03) ++statusCalls;
}

// A key look is a status call to the serial service and a look at the local keyboard; one
// after every byte shown would cost both for each byte of a screen. (Looks are also at most
// one a millisecond, so a fast run may take fewer than one a line.)
TEST_F(CallerOutputTest, TextFileLooksForKeysByTheLineNotByTheByte) {
  const std::filesystem::path path = std::filesystem::temp_directory_path() /
                                     ("tabrinel-display-" + std::to_string(getpid()) + ".txt");
  std::string text;
  for (int i = 0; i < 20; ++i) text += std::string(60, 'a' + i % 26) + "\r\n";
  text += std::string(1000, 'z');  // one line that does not end, as ANSI screens have
  std::ofstream(path, std::ios::binary) << text;
  doorOutput.moreEnabled = false;
  statusCalls = 0;
  FossilServiceObserve(CountStatusCalls);
  DoorDisplayFile("/" + path.relative_path().string());
  FossilServiceObserve(nullptr);
  std::filesystem::remove(path);
  EXPECT_EQ(Sent().substr(0, text.size()), text);
  EXPECT_GE(statusCalls, 1);  // before the first byte
  EXPECT_LE(statusCalls, 20 + 1000 / 100 + 2);
}

bool ScreenShows(const std::string& text) {
  for (int r = 0; r < textScreen.rows; ++r) {
    std::string row;
    for (int c = 0; c < kScreenColumns; ++c) row += static_cast<char>(textScreen.cells[r][c].ch);
    if (row.find(text) != std::string::npos) return true;
  }
  return false;
}

[[noreturn]] void StallUntilTheTimeLimit() {
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) _exit(90);
  LineCloseForTesting(1);
  setenv("TABRINEL_COM1", ("fd:" + std::to_string(pair[0])).c_str(), 1);
  if (!SerialOpen(1)) _exit(91);
  LineSetStallHook(DoorSuperviseStall);
  doorSession.statusLineEnabled = true;
  doorSession.timeLeft = 1;
  ClockTime now = ClockGetTime();
  doorSession.sessionStartTime = {static_cast<uint16_t>(now.hour), static_cast<uint16_t>(now.minute),
                                  static_cast<uint16_t>(now.second), 0};
  DoorStartClock(now);
  ExitChainInstall([] { std::fprintf(stderr, "limit shown=%d\n", ScreenShows("Time limit exceeded")); });
  // The minute is up by the time the flush has waited a second for the caller.
  ClockPassForTesting(2 * 60);
  const std::string block(4096, 'x');
  for (int i = 0; i < 1024; ++i) DoorWrite(block);  // 4 MB: far past the socket's buffers
  _exit(92);
}

TEST_F(CallerOutputTest, TimeLimitEndsASessionWhoseCallerTakesNoOutput) {
  EXPECT_EXIT(StallUntilTheTimeLimit(), testing::ExitedWithCode(0), "limit shown=1");
}

}  // namespace
