// The voice-card driver's substitute. Nothing plays a clip, so the driver's life is only
// set-up and release; what matters is that initialisation tells the truth about whether
// the machine can make a sound at all.
#include "platform/pc/pc.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>

namespace {

// Answers the voice driver's function numbers from one shared record. Each call is logged before
// it is dispatched, and initialising takes its result from a forced value or from a fresh probe of
// the machine.
struct SoundDev {
  std::vector<int> calls;
  int forcedInitResult = -1;
  uint16_t* status = nullptr;
  int interrupt = 0;
  bool initialised = false;
};

SoundDev dev;

bool Exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

bool HasPlaybackNode() {
  DIR* dir = opendir("/dev/snd");
  if (!dir) return false;
  bool found = false;
  while (struct dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    // ALSA ends playback nodes in p and capture nodes in c: pcmC0D0p counts, pcmC0D0c does not.
    // The prefix test also guarantees back() a non-empty name.
    if (name.rfind("pcmC", 0) == 0 && name.back() == 'p') {
      found = true;
      break;
    }
  }
  closedir(dir);
  return found;
}

bool HasSoundServer() {
  const char* server = std::getenv("PULSE_SERVER");
  // A set variable is taken at its word, without connecting; an empty one counts as unset.
  if (server && *server) return true;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (!runtime || !*runtime) return false;
  std::string dir = runtime;
  return Exists(dir + "/pulse/native") || Exists(dir + "/pipewire-0");
}

}  // namespace

bool SoundDevPresent() { return HasPlaybackNode() || HasSoundServer(); }

uint16_t SoundDevCall(int function, uint32_t argument, uint16_t* status) {
  dev.calls.push_back(function);
  switch (function) {
    case kSoundDevSetInterrupt:
      dev.interrupt = static_cast<int>(argument);
      return 0;
    case kSoundDevInitialise: {
      // A forced 0 or 1 skips the probe; -1 lets it decide.
      int result = dev.forcedInitResult >= 0 ? dev.forcedInitResult : (SoundDevPresent() ? 0 : 1);
      dev.initialised = result == 0;
      return static_cast<uint16_t>(result);
    }
    case kSoundDevStatusWord:
      dev.status = status;
      // Null is accepted and replaces any earlier pointer.
      if (dev.status) *dev.status = 0;
      return 0;
    case kSoundDevTerminate:
      dev.initialised = false;
      // The word belongs to the caller, so it is forgotten, not freed.
      dev.status = nullptr;
      return 0;
    default:
      return 0;
  }
}

const std::vector<int>& SoundDevCallLog() { return dev.calls; }
void SoundDevSetInitResultForTesting(int result) { dev.forcedInitResult = result; }
// Also clears the log and the forced result.
void SoundDevResetForTesting() { dev = SoundDev{}; }
