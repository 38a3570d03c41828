// The Sound Blaster voice driver start-up.
#pragma once

#include <cstddef>
#include <cstdint>

void VoiceInstall();  // chains the exit procedure at program start
void VoiceStart(uint32_t memoryReserve, uint32_t bufferLimit);

// What VoiceStart prepared, for tests.
struct VoiceReport {
  bool libraryOpen;     // TELORIN.VOC was found and its directory read
  uint16_t clipSize;    // the largest clip length, as 16 bits
  size_t driverBytes;   // CT-VOICE.DRV as loaded
  bool driverAligned;   // the driver starts on a paragraph boundary
  bool initialised;     // function 5 done; the exit procedure terminates the driver
  bool workBuffer;      // the 25000-byte buffer was taken
  int clipBuffers;      // besides the two directory-sized ones
};
VoiceReport VoiceReportState();
