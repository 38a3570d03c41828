// Key codes as the door's keyboards deliver them: control characters, and the PC scan codes
// of the extended keys (which arrive after a 0). Every floor reads keys, so the names live at
// the bottom.
#pragma once

#include <cstdint>

constexpr uint8_t kKeyNone = 0x00;  // also the first byte of an extended key
constexpr uint8_t kKeyCtrlA = 0x01;
constexpr uint8_t kKeyCtrlC = 0x03;
constexpr uint8_t kKeyCtrlD = 0x04;
constexpr uint8_t kKeyCtrlE = 0x05;
constexpr uint8_t kKeyBackspace = 0x08;
constexpr uint8_t kKeyTab = 0x09;
constexpr uint8_t kKeyLineFeed = 0x0A;
constexpr uint8_t kKeyCtrlK = 0x0B;
constexpr uint8_t kKeyEnter = 0x0D;
constexpr uint8_t kKeyCtrlN = 0x0E;
constexpr uint8_t kKeyCtrlQ = 0x11;
constexpr uint8_t kKeyCtrlR = 0x12;
constexpr uint8_t kKeyCtrlS = 0x13;
constexpr uint8_t kKeyCtrlX = 0x18;
constexpr uint8_t kKeyEsc = 0x1B;
constexpr uint8_t kKeyDel = 0x7F;

// The WordStar cursor diamond (Ctrl-E up, Ctrl-X down, Ctrl-D right, Ctrl-S left): the door's
// line input hands the caller's cursor keys on as these, because a line entry or a pause
// takes one byte per key and these are what BBS callers' editors already use.
constexpr uint8_t kKeyDiamondUp = kKeyCtrlE;
constexpr uint8_t kKeyDiamondDown = kKeyCtrlX;
constexpr uint8_t kKeyDiamondRight = kKeyCtrlD;
constexpr uint8_t kKeyDiamondLeft = kKeyCtrlS;

constexpr uint8_t kScanShiftTab = 15;
constexpr uint8_t kScanAltQ = 16;  // the first of the QWERTYUIOP row
constexpr uint8_t kScanAltI = 23;
constexpr uint8_t kScanAltA = 30;  // the first of the ASDFGHJKL row
constexpr uint8_t kScanAltD = 32;
constexpr uint8_t kScanAltF = 33;
constexpr uint8_t kScanAltH = 35;
constexpr uint8_t kScanAltZ = 44;  // the first of the ZXCVBNM row
constexpr uint8_t kScanAltC = 46;
constexpr uint8_t kScanF1 = 59;    // F1 to F10 are 59 to 68
constexpr uint8_t kScanF5 = 63;
constexpr uint8_t kScanF6 = 64;
constexpr uint8_t kScanF10 = 68;
constexpr uint8_t kScanHome = 71;
constexpr uint8_t kScanUp = 72;
constexpr uint8_t kScanPageUp = 73;
constexpr uint8_t kScanLeft = 75;
constexpr uint8_t kScanRight = 77;
constexpr uint8_t kScanEnd = 79;
constexpr uint8_t kScanDown = 80;
constexpr uint8_t kScanPageDown = 81;
constexpr uint8_t kScanInsert = 82;
constexpr uint8_t kScanDelete = 83;
