#include <gtest/gtest.h>

#include "platform/keyboard.h"

namespace {

TEST(FlushLocalKeyboard, LeavesNoKeyWaitingAndNeverBlocks) {
  for (const char* typed : {"x", "abc\r", "\x1b[A", "q\x1b[Bz"}) {
    KeyboardInjectTerminalBytes(typed);
    ASSERT_TRUE(KeyboardKeyPressed()) << typed;
    FlushLocalKeyboard();
    EXPECT_FALSE(KeyboardKeyPressed()) << typed;
  }
  FlushLocalKeyboard();  // nothing waiting: must not block
  EXPECT_FALSE(KeyboardKeyPressed());
}

}  // namespace
