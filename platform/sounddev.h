// The voice card in place of the Sound Blaster voice driver: the driver's function numbers
// are answered from the machine's sound system. The card counts as present when the
// machine offers a playback device (an ALSA /dev/snd/pcmC*D*p node) or a sound server's
// socket (PulseAudio or PipeWire in $XDG_RUNTIME_DIR, or $PULSE_SERVER set).
#pragma once

#include <cstdint>
#include <vector>

enum SoundDevFunction : int {
  kSoundDevSetInterrupt = 2,
  kSoundDevInitialise = 3,   // 0 ready; 1 the card fails (no sound device)
  kSoundDevStatusWord = 5,   // argument: where the driver reports its status
  kSoundDevTerminate = 9,
};

bool SoundDevPresent();
// The driver's entry: a function number and its argument (a number, or the status word for
// function 5); gives the driver's 16-bit result. Unknown functions answer 0.
uint16_t SoundDevCall(int function, uint32_t argument, uint16_t* status);

// Tests: every call's function number in order, and a fixed result for function 3
// (negative: probe the machine again).
const std::vector<int>& SoundDevCallLog();
void SoundDevSetInitResultForTesting(int result);
void SoundDevResetForTesting();
