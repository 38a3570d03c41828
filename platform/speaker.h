// The PC speaker: a square tone switched on at a frequency and off again. Real output goes to
// the machine's sound system when one is present, to the console speaker on a Linux virtual
// terminal, and nowhere otherwise; callers keep their own timing (Delay) either way.
#pragma once

#include <cstdint>
#include <vector>

void SpeakerSound(uint16_t hz);  // 0 is the same as SpeakerNoSound
void SpeakerNoSound();

// Tests swap the real output for a recording: every switch is kept in order, hz 0 for off.
struct SpeakerEvent {
  uint16_t hz;
  uint64_t atMillis;  // ClockMillis() when the switch happened
};
void SpeakerRecordForTesting(bool record);
const std::vector<SpeakerEvent>& SpeakerRecordedEvents();
void SpeakerClearRecording();
