// PCBOARD.SYS, the fixed-layout drop file of PCBoard, in its two layouts. Both readers use
// only the first record of 128 bytes; newer boards write 144 bytes and pad with NULs.
//
// Older layout (version 12):
//   offset  len  field
//     10     1   speed code: '1' 1200, '2' 2400, '4' 4800, '9' 9600, 'L' local, else 300
//     14    25   caller's name, blank padded
//     57     1   graphics flag: '0' plain text, else ANSI
//     72     4   time value A, MBF single, seconds
//     76     4   time value B, MBF single, seconds
//     80     4   time value C, MBF single, seconds   (minutes left = (A + B - C) / 60)
//
// Newer layout (version 14):
//     11     1   graphics flag: 'Y' ANSI, 'N' or '7' plain text
//     18     5   connect speed as text ("2400 ", "19200", "LOCAL")
//     25    15   caller's first name
//     84    25   caller's full name
//    109     2   minutes left, 16-bit signed, little-endian
//    125     1   port digit
#pragma once

#include <cstddef>

constexpr size_t kPcbRecordSize = 128;

constexpr size_t kPcbOldSpeedCode = 10;
constexpr size_t kPcbOldName = 14;
constexpr size_t kPcbOldNameLength = 25;
constexpr size_t kPcbOldGraphics = 57;
constexpr size_t kPcbOldTimeA = 72;
constexpr size_t kPcbOldTimeB = 76;
constexpr size_t kPcbOldTimeC = 80;
constexpr int kPcbOldMaxMinutes = 255;

constexpr size_t kPcbNewGraphics = 11;
constexpr size_t kPcbNewSpeed = 18;
constexpr size_t kPcbNewSpeedLength = 5;
constexpr size_t kPcbNewFirstName = 25;
constexpr size_t kPcbNewFirstNameLength = 15;
constexpr size_t kPcbNewFullName = 84;
constexpr size_t kPcbNewFullNameLength = 25;
constexpr size_t kPcbNewMinutes = 109;
constexpr size_t kPcbNewPort = 125;

constexpr const char* kPcbFileName = "PCBOARD.SYS";
