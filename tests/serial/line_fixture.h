// Shared set-up for the serial tests: every COM port back to power-on, with in-memory line
// endpoints standing in for the caller.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/console/console.h"
#include "platform/pc/pc.h"
#include "platform/line/line.h"
#include "serial/serial.h"

class SerialLineTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetMachine(); }
  void TearDown() override {
    SerialClose();
    ResetMachine();
  }

  static void ResetMachine() {
    UartResetForTesting();
    FossilServiceResetForTesting();
    PicResetForTesting();
    for (int com = 1; com <= kLineCount; ++com) LineCloseForTesting(com);
  }

  static std::string AllBytes() {
    std::string bytes;
    for (int b = 0; b < 256; ++b) bytes.push_back(static_cast<char>(b));
    return bytes;
  }

  // The caller's bytes, once the emulated UART has handed every one of them over.
  static void CallerSends(int com, const std::string& bytes) {
    uint64_t before = UartBytesDelivered(com);
    LineMemoryCallerSends(com, bytes);
    if (UartLineAttached(com)) {
      ASSERT_TRUE(UartWaitDeliveredForTesting(com, before + bytes.size(), 5000));
    }
  }

  static std::string ReceiveAll() {
    std::string got;
    while (SerialCharReady()) got.push_back(static_cast<char>(SerialReceive()));
    return got;
  }

  static bool ConsoleShows(const std::string& text) {
    for (int row = 0; row < textScreen.rows; ++row) {
      std::string line;
      for (int col = 0; col < kScreenColumns; ++col)
        line.push_back(static_cast<char>(textScreen.cells[row][col].ch));
      if (line.find(text) != std::string::npos) return true;
    }
    return false;
  }
};
