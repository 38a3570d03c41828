// Key codes as the door's two keyboards deliver them: control characters, and the PC scan
// codes of the extended keys (which arrive after a 0).
#pragma once

#include <cstdint>

constexpr uint8_t kKeyCtrlA = 0x01;
constexpr uint8_t kKeyCtrlC = 0x03;
constexpr uint8_t kKeyBackspace = 0x08;
constexpr uint8_t kKeyTab = 0x09;
constexpr uint8_t kKeyCtrlK = 0x0B;
constexpr uint8_t kKeyEnter = 0x0D;
constexpr uint8_t kKeyCtrlQ = 0x11;
constexpr uint8_t kKeyCtrlR = 0x12;
constexpr uint8_t kKeyCtrlS = 0x13;
constexpr uint8_t kKeyEsc = 0x1B;

constexpr uint8_t kScanShiftTab = 15;
constexpr uint8_t kScanAltI = 23;
constexpr uint8_t kScanAltD = 32;
constexpr uint8_t kScanAltF = 33;
constexpr uint8_t kScanAltH = 35;
constexpr uint8_t kScanAltC = 46;
constexpr uint8_t kScanHome = 71;
constexpr uint8_t kScanUp = 72;
constexpr uint8_t kScanLeft = 75;
constexpr uint8_t kScanRight = 77;
constexpr uint8_t kScanEnd = 79;
constexpr uint8_t kScanDown = 80;
constexpr uint8_t kScanDelete = 83;
