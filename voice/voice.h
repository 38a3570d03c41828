// The Sound Blaster voice driver start-up.
#pragma once

#include <cstdint>

void VoiceInstall();  // chains the exit procedure at program start
void VoiceStart(uint32_t memoryReserve, uint32_t bufferLimit);
