/*
 * Injects a plain key, several keys and escape sequences, and checks that one call drops them all
 * and returns even when nothing is waiting.
 */
#include <gtest/gtest.h>

#include "platform/console/console.h"

namespace {

TEST(KeyboardDropTypeAheadAndNextKey, LeavesNoKeyWaitingAndNeverBlocks) {
  for (const char* typed : {"x", "abc\r", "\x1b[A", "q\x1b[Bz"}) {
    KeyboardInjectTerminalBytes(typed);
    ASSERT_TRUE(KeyboardKeyPressed()) << typed;
    KeyboardDropTypeAheadAndNextKey();
    EXPECT_FALSE(KeyboardKeyPressed()) << typed;
  }
  KeyboardDropTypeAheadAndNextKey();  // nothing waiting: must not block
  EXPECT_FALSE(KeyboardKeyPressed());
}

}  // namespace
