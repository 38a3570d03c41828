// The PC speaker on Linux. Output is chosen once, on the first tone:
//   - the sound system, through a raw-audio player (aplay, pacat or pw-play) fed a square
//     wave by a thread; the pipe is kept small and the thread blocks in write(), so the tone
//     follows the caller's timing with a short constant lag and costs no polling;
//   - the console speaker (KIOCSOUND) when a Linux virtual terminal can be opened;
//   - nothing.
// The caller's Delay keeps the rhythm whichever is used, so the program runs the same.
#include "platform/pc/pc.h"

#include <fcntl.h>
#include <linux/kd.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "platform/os/os.h"

namespace {

constexpr int kPitClock = 1193180;  // the PC timer's input clock, which KIOCSOUND divides
constexpr int kSampleRate = 8000;
constexpr int kChunkSamples = kSampleRate / 100;  // 10 ms per write
constexpr int kPipeBytes = 4096;                  // half a second of lag at most

enum class Output { Unchosen, Recording, SoundSystem, Console, Silent };

struct Speaker {
  Output output = Output::Unchosen;
  int consoleFd = -1;
  int playerFd = -1;
  std::atomic<int> hz{0};
  std::vector<SpeakerEvent> recorded;
  std::mutex lock;
};

Speaker speaker;

int OpenVirtualTerminal() {
  for (const char* path : {"/dev/tty0", "/dev/console", "/dev/tty"}) {
    int fd = open(path, O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) continue;
    char type = 0;
    if (ioctl(fd, KDGKBTYPE, &type) == 0) return fd;  // only a virtual terminal answers
    close(fd);
  }
  return -1;
}

std::string FindOnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string candidate = dirs.substr(start, end - start) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return "";
}

void FeedPlayer() {
  unsigned char chunk[kChunkSamples];
  long phase = 0;  // in samples, so a tone continues smoothly across chunks
  for (;;) {
    int hz = speaker.hz.load();
    for (int i = 0; i < kChunkSamples; ++i, ++phase) {
      if (hz <= 0 || hz * 2 > kSampleRate) {
        chunk[i] = 128;
      } else {
        long halfPeriods = phase * 2 * hz / kSampleRate;
        chunk[i] = (halfPeriods & 1) ? 96 : 160;
      }
    }
    if (write(speaker.playerFd, chunk, sizeof chunk) != static_cast<ssize_t>(sizeof chunk)) return;
  }
}

bool StartPlayer() {
  const char* const players[][12] = {
      {"aplay", "-q", "-t", "raw", "-f", "U8", "-r", "8000", "-c", "1", "-", nullptr},
      {"pacat", "--playback", "--raw", "--format=u8", "--rate=8000", "--channels=1", nullptr},
      {"pw-play", "--format=u8", "--rate=8000", "--channels=1", "-", nullptr},
  };
  for (const auto& argv : players) {
    std::string program = FindOnPath(argv[0]);
    if (program.empty()) continue;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    fcntl(fds[1], F_SETPIPE_SZ, kPipeBytes);
    pid_t pid = fork();
    if (pid == 0) {
      // Only async-signal-safe calls between fork and exec.
      dup2(fds[0], 0);
      int devnull = open("/dev/null", O_WRONLY);
      if (devnull >= 0) {
        dup2(devnull, 1);
        dup2(devnull, 2);
      }
      for (int fd = 3; fd < 1024; ++fd) close(fd);  // the caller's line stays ours alone
      execv(program.c_str(), const_cast<char* const*>(argv));
      _exit(127);
    }
    close(fds[0]);
    if (pid < 0) {
      close(fds[1]);
      return false;
    }
    speaker.playerFd = fds[1];
    std::thread(FeedPlayer).detach();
    return true;
  }
  return false;
}

void ChooseOutput() {
  if (speaker.output != Output::Unchosen) return;
  if (SoundDevPresent() && StartPlayer()) {
    speaker.output = Output::SoundSystem;
    return;
  }
  speaker.consoleFd = OpenVirtualTerminal();
  speaker.output = speaker.consoleFd >= 0 ? Output::Console : Output::Silent;
  // The console speaker keeps sounding after the program ends unless it is told otherwise.
  if (speaker.output == Output::Console) ExitChainInstall(SpeakerNoSound);
}

void Switch(uint16_t hz) {
  std::lock_guard<std::mutex> guard(speaker.lock);
  ChooseOutput();
  switch (speaker.output) {
    case Output::Recording:
      speaker.recorded.push_back(SpeakerEvent{hz, ClockMillis()});
      break;
    case Output::SoundSystem:
      speaker.hz.store(hz);
      break;
    case Output::Console:
      ioctl(speaker.consoleFd, KIOCSOUND, hz ? kPitClock / hz : 0);
      break;
    default:
      break;
  }
}

}  // namespace

void SpeakerSound(uint16_t hz) { Switch(hz); }
void SpeakerNoSound() { Switch(0); }

void SpeakerRecordForTesting(bool record) {
  std::lock_guard<std::mutex> guard(speaker.lock);
  speaker.output = record ? Output::Recording : Output::Unchosen;
  speaker.recorded.clear();
}

const std::vector<SpeakerEvent>& SpeakerRecordedEvents() { return speaker.recorded; }

void SpeakerClearRecording() {
  std::lock_guard<std::mutex> guard(speaker.lock);
  speaker.recorded.clear();
}
