// A caller who takes no output holds the door inside a flush; the session's time limit must
// still end it there. A real socket that is never read stands for the stalled caller.
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "caller_fixture.h"
#include "platform/clock.h"
#include "platform/exitchain.h"

namespace {

using StallTest = CallerSessionTest;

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
  SerialOpen(1);
  if (!SerialOpenResult) _exit(91);
  LineSetStallHook(DoorSuperviseStall);
  doorSession.statusLineEnabled = true;
  doorSession.timeLeft = 1;
  ClockTime now = ClockGetTime();
  doorSession.sessionStartTime = {static_cast<uint16_t>(now.hour), static_cast<uint16_t>(now.minute),
                                  static_cast<uint16_t>(now.second), 0};
  ExitChainInstall([] { std::fprintf(stderr, "limit shown=%d\n", ScreenShows("Time limit exceeded")); });
  // The minute is up by the time the flush has waited a second for the caller.
  ClockSetOffsetForTesting(2 * 60);
  const std::string block(4096, 'x');
  for (int i = 0; i < 1024; ++i) DoorWrite(block);  // 4 MB: far past the socket's buffers
  _exit(92);
}

TEST_F(StallTest, TimeLimitEndsASessionWhoseCallerTakesNoOutput) {
  EXPECT_EXIT(StallUntilTheTimeLimit(), testing::ExitedWithCode(0), "limit shown=1");
}

}  // namespace
