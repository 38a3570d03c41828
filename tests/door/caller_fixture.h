// A remote session on the in-memory console with the caller on an in-memory COM1 under the
// FOSSIL-style service: what the caller's terminal receives is LineMemoryTakeSent(1), what
// the caller types goes in through LineMemoryCallerSends(1, ...).
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "door/input.h"
#include "door/output.h"
#include "door/session.h"
#include "door/supervision.h"
#include "platform/console/console.h"
#include "platform/pc/pc.h"
#include "platform/line/line.h"
#include "serial/serial.h"

class CallerSessionTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    setenv("TABRINEL_CONSOLE", "none", 1);
    ConsoleOpen();
  }
  void SetUp() override {
    FossilServiceResetForTesting();
    LineUseMemoryForTesting(1);
    SerialSelectFossil();
    ASSERT_TRUE(SerialOpen(1));
    DoorResetForTesting();
    doorSession.comPort = 1;
    KeyboardDropTypeAhead();
    ConsoleWindow(1, 1, 80, 24);
    ConsoleClrScr();
    LineMemoryTakeSent(1);
  }
  void TearDown() override {
    SerialClose();
    LineCloseForTesting(1);
  }

  static void CallerSends(const std::string& bytes) { LineMemoryCallerSends(1, bytes); }
  static std::string Sent() { return LineMemoryTakeSent(1); }
};
