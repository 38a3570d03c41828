// The voice driver start-up: the clip directory of TELORIN.VOC, CT-VOICE.DRV loaded on a
// paragraph boundary, the driver set to IRQ 7 and initialised, and buffers reserved for
// clips. The driver's entry is served by the platform's voice-card substitute; the file is
// still loaded whole, so a missing or unreadable driver stops start-up as it did.
#include "voice/voice.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/console/console.h"
#include "platform/os/os.h"
#include "platform/pc/pc.h"
#include "util/files.h"

namespace {

constexpr const char* kLibraryName = "TELORIN.VOC";
constexpr const char* kDriverName = "CT-VOICE.DRV";
constexpr int kDirectoryEntries = 255;
constexpr int kEntryBytes = 39;
constexpr int kDirectoryBytes = kDirectoryEntries * kEntryBytes;  // 9945
constexpr int kLengthOffset = 34;  // 32-bit little-endian clip length within an entry
constexpr uint32_t kCardInterrupt = 7;
constexpr uint32_t kWorkBufferBytes = 25000;
constexpr int kMaxClipBuffers = 10;
constexpr uintptr_t kParagraph = 16;

struct Voice {
  DosFile library;
  uint16_t clipSize = 0;
  std::vector<uint8_t> clipA, clipB;
  std::vector<uint8_t> driverArea;  // file size + 16, so the driver can start on a paragraph
  uint8_t* driver = nullptr;
  size_t driverBytes = 0;
  uint16_t status = 0;
  bool initialised = false;
  std::vector<uint8_t> workArea;
  std::vector<std::vector<uint8_t>> clips;
  uint64_t heapFree = 0;  // the free memory as start-up found it, less what it took since
};

Voice voice;

uint8_t* ParagraphAligned(std::vector<uint8_t>& area) {
  uintptr_t start = reinterpret_cast<uintptr_t>(area.data());
  return area.data() + ((kParagraph - start % kParagraph) % kParagraph);
}

void Take(std::vector<uint8_t>& buffer, size_t bytes) {
  buffer.assign(bytes, 0);
  voice.heapFree = voice.heapFree > bytes ? voice.heapFree - bytes : 0;
}

[[noreturn]] void StopStartUp(const char* message) {
  ConsoleWriteLn(message);
  ConsoleWriteLn("");
  ProgramExit(0);
}

uint16_t LargestClip(const uint8_t* directory) {
  uint32_t largest = 0;
  for (int i = 0; i < kDirectoryEntries; ++i) {
    const uint8_t* p = directory + i * kEntryBytes + kLengthOffset;
    uint32_t length = p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
    if (length > largest) largest = length;
  }
  // The clip buffers are sized by a 16-bit count: a longer clip wraps, as it always did.
  return static_cast<uint16_t>(largest);
}

void LoadDriver() {
  DosFile file;
  if (!DosOpen(file, kDriverName, DosOpenMode::Read)) StopStartUp("CT-VOICE.DRV not found.");
  int64_t size = DosFileSize(file);
  if (size < 0) size = 0;
  Take(voice.driverArea, static_cast<size_t>(size) + kParagraph);
  voice.driver = ParagraphAligned(voice.driverArea);
  int64_t got = DosReadAt(file, 0, voice.driver, static_cast<size_t>(size));
  DosClose(file);
  if (got != size) IoErrorExit(kErrorRead);
  voice.driverBytes = static_cast<size_t>(size);
}

void VoiceExit() {
  if (voice.initialised) {
    SoundDevCall(kSoundDevTerminate, 0, nullptr);
    voice.initialised = false;
  }
}

}  // namespace

void VoiceInstall() { ExitChainInstall(VoiceExit); }

void VoiceStart(uint32_t memoryReserve, uint32_t bufferLimit) {
  if (!FileReadable(kLibraryName)) return;
  // Start-up runs once; a second start only replaces the buffers and keeps the driver's flag.
  if (voice.library.fd >= 0) DosClose(voice.library);
  bool initialised = voice.initialised;
  voice = Voice{};
  voice.initialised = initialised;
  voice.heapFree = MemoryAvailable();

  if (!DosOpen(voice.library, kLibraryName, DosOpenMode::Read)) return;
  uint8_t directory[kDirectoryBytes];
  // A library shorter than its directory is a read past the end of the file.
  if (DosReadAt(voice.library, 0, directory, sizeof directory) != kDirectoryBytes)
    IoErrorExit(kErrorRead);
  voice.clipSize = LargestClip(directory);
  Take(voice.clipA, voice.clipSize);
  Take(voice.clipB, voice.clipSize);

  LoadDriver();
  SoundDevCall(kSoundDevSetInterrupt, kCardInterrupt, nullptr);

  voice.status = 0;
  switch (SoundDevCall(kSoundDevInitialise, 0, nullptr)) {
    case 1: StopStartUp("Driver Init Error: Voice card fails");
    case 2: StopStartUp("Driver Init Error: I/O read/write fails");
    case 3: StopStartUp("Driver Init Error: Interrupt for DMA fails");
    default: break;
  }
  SoundDevCall(kSoundDevStatusWord, 0, &voice.status);
  voice.initialised = true;

  if (voice.heapFree > uint64_t{kWorkBufferBytes} + memoryReserve)
    Take(voice.workArea, kWorkBufferBytes + kParagraph);

  while (static_cast<int>(voice.clips.size()) < kMaxClipBuffers &&
         voice.heapFree > uint64_t{voice.clipSize} + memoryReserve &&
         (voice.clips.size() + 1) * voice.clipSize < bufferLimit) {
    voice.clips.emplace_back();
    Take(voice.clips.back(), voice.clipSize);
  }
}

VoiceReport VoiceReportState() {
  return VoiceReport{voice.library.fd >= 0,
                     voice.clipSize,
                     voice.driverBytes,
                     voice.driver && reinterpret_cast<uintptr_t>(voice.driver) % kParagraph == 0,
                     voice.initialised,
                     !voice.workArea.empty(),
                     static_cast<int>(voice.clips.size())};
}
