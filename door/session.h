// The door session record: the one process-wide record of caller, line, BBS and door
// configuration facts. Start-up fills it; everything else reads it.
#pragma once

#include <cstdint>
#include <string>

// bbsType values: which BBS wrote the drop file.
enum BbsType : uint8_t {
  kBbsNone = 1,
  kBbsPcBoard12 = 4,
  kBbsWwiv = 5,
  kBbsDorinfo = 7,
  kBbsPhoenix = 8,
  kBbsWildcat = 9,
  kBbsPcBoard14 = 10,
  kBbsCommandLine = 11,
  kBbsDoor32 = 12,
  kBbsDoorSys = 13,
};

constexpr size_t kNameCapacity = 30;
constexpr size_t kBbsNameCapacity = 70;
constexpr size_t kDoorTitleCapacity = 60;

struct SessionTime {
  uint16_t hour, minute, second, hundredths;
};

struct DoorSession {
  // Caller.
  std::string userFirstName;
  std::string userLastName;
  uint16_t securityLevel;
  int16_t timeLeft;
  int16_t graphicsMode;
  bool ansiEnabled;
  uint8_t nodeNumber;
  // Line.
  bool localMode;
  uint8_t comPort;
  uint32_t baudRate;  // bits per second; today's lines run far above 32767
  bool useFossil;
  // BBS and sysop.
  uint8_t bbsType;
  std::string sysopFirstName;
  std::string sysopLastName;
  std::string bbsName;
  std::string doorTitle;
  // Display and behaviour.
  bool localColor;
  bool quietMode;
  bool filterAllow;
  bool statusLineEnabled;
  uint8_t statusForeground;
  uint8_t statusBackground;
  uint16_t defaultForeground;
  uint16_t defaultBackground;
  uint8_t foregroundRemap[16];
  uint8_t backgroundRemap[8];
  bool color1;
  bool use43Lines;
  uint16_t maxTime;
  bool soundBlaster;
  int32_t inactivitySeconds;  // 0 (or less): no inactivity time-out
  std::string logFilePath;    // LOGFILE, as written; empty: no session log
  uint8_t serviceNodes;       // NODES: a service start takes a free node of 1..this
  uint16_t serviceLevel;      // SERVICELEVEL: a service start's caller without a drop file
  // Screen and clock.
  uint8_t screenLines;
  SessionTime sessionStartTime;
};

// Created zeroed when the process starts, as every record of the door.
extern DoorSession doorSession;

// For tests: every global of the door as a plain remote ANSI session with no configuration
// starts (identity colour maps, colour on, 25 lines, no status line, the page pause armed,
// nothing held or typed ahead). A test then sets only what it is about.
void DoorResetForTesting();
