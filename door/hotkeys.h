// The sysop's hot keys, served inside DoorWaitKey from the local keyboard only.
#pragma once

#include <cstdint>

constexpr uint8_t kScanAltD = 32;
constexpr uint8_t kScanAltC = 46;
constexpr uint8_t kScanUp = 72;
constexpr uint8_t kScanDown = 80;
constexpr uint8_t kScanAltF = 33;
constexpr uint8_t kScanAltI = 23;
constexpr uint8_t kScanAltH = 35;

// Serves the scan code when it is a hot key; true when it was one (the key is consumed).
bool DoorServeHotKey(uint8_t scanCode);
void DropToDos();
void SysopChat();
void ShowSystemInfo();
void ShowSysopHelp();
