/*
 * Checks how the voice layer starts: which files it needs, which driver functions it calls, how it
 * divides memory and how it stops when something fails. Tests write a clip library and a driver
 * file into an empty directory, set the simulated sound device and free memory, then call
 * VoiceStart. Starts that return are judged by VoiceReportState and the call log. Starts expected
 * to end the program run through StartInChild in a death test, where ReportOnExit prints the
 * screen and the calls to stderr for matching.
 */
#include "voice/voice.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/console/console.h"
#include "platform/os/os.h"
#include "platform/pc/pc.h"

namespace {

namespace fs = std::filesystem;

// Each test runs in its own empty directory.
class VoiceStartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = fs::current_path();
    dir_ = fs::temp_directory_path() /
           ("voice_test_" + std::to_string(getpid()) + "_" +
            std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    fs::current_path(dir_);
    // The sound and memory settings outlive a test, so each test starts from the same ones:
    // initialisation succeeds and 1 MiB is free.
    SoundDevResetForTesting();
    SoundDevSetInitResultForTesting(0);
    MemorySetAvailableForTesting(1 << 20);
  }
  void TearDown() override {
    fs::current_path(previous_);
    fs::remove_all(dir_);
    MemorySetAvailableForTesting(0);
  }
  fs::path previous_, dir_;
};

// Writes 255 entries of 39 bytes, with each clip length at offset 34 of its entry, low byte first:
// 40000 is stored as 40 9C 00 00 in hex. Entries without a given length stay zero. At most 255
// lengths may be passed, as the buffer has no room for more.
void WriteLibrary(const std::vector<uint32_t>& clipLengths, size_t extraBytes = 0) {
  std::vector<uint8_t> bytes(255 * 39 + extraBytes, 0);
  for (size_t i = 0; i < clipLengths.size(); ++i) {
    uint8_t* p = bytes.data() + i * 39 + 34;
    for (int b = 0; b < 4; ++b) p[b] = static_cast<uint8_t>(clipLengths[i] >> (8 * b));
    bytes[i * 39] = 'x';  // the rest of an entry is not read
  }
  std::ofstream("TELORIN.VOC", std::ios::binary).write(reinterpret_cast<char*>(bytes.data()), bytes.size());
}

std::vector<uint32_t> LastEntryOnly(uint32_t length) {
  std::vector<uint32_t> lengths(255, 0);
  lengths.back() = length;
  return lengths;
}

// The content is filler; the tests depend on the size alone.
void WriteDriver(size_t size) {
  std::ofstream("CT-VOICE.DRV", std::ios::binary) << std::string(size, '\x90');
}

// The exit chain runs this last, after the voice layer's own procedure: what the console
// showed and which driver functions were called reach the death test's stderr.
void ReportOnExit() {
  for (int r = 0; r < 25; ++r) {
    std::string line;
    for (int c = 0; c < kScreenColumns; ++c) line.push_back(static_cast<char>(textScreen.cells[r][c].ch));
    while (!line.empty() && (line.back() == ' ' || line.back() == 0)) line.pop_back();
    if (!line.empty()) std::fprintf(stderr, "screen: %s\n", line.c_str());
  }
  std::string calls;
  // A space follows each number and a full stop ends the list, so "calls: ." proves that no
  // function was called and "calls: 2 3 ." that nothing came after 3.
  for (int f : SoundDevCallLog()) calls += std::to_string(f) + " ";
  std::fprintf(stderr, "calls: %s.\n", calls.c_str());
}

void StartInChild(uint32_t reserve, uint32_t limit) {
  // Must be installed before the voice layer. The chain runs the latest procedure first, and in
  // the other order the report would be printed before the driver is terminated and would lack the
  // final 9.
  ExitChainInstall(ReportOnExit);
  VoiceInstall();
  VoiceStart(reserve, limit);
  ProgramExit(0);
}

TEST_F(VoiceStartTest, MissingLibraryIsSilent) {
  WriteDriver(100);
  VoiceStart(0, 64000);
  EXPECT_TRUE(SoundDevCallLog().empty());
  EXPECT_FALSE(VoiceReportState().libraryOpen);
}

TEST_F(VoiceStartTest, MissingDriverStopsWithItsMessageAndExitZero) {
  WriteLibrary({100});
  // A failed start exits with 0 just as a good one does, so only the screen text and the calls
  // tell them apart.
  EXPECT_EXIT(StartInChild(0, 64000), ::testing::ExitedWithCode(0),
              "screen: CT-VOICE.DRV not found.\ncalls: \\.");
}

TEST_F(VoiceStartTest, InitialisationFailuresStopWithTheirMessages) {
  WriteLibrary({100});
  WriteDriver(100);
  const char* messages[] = {"Driver Init Error: Voice card fails",
                            "Driver Init Error: I/O read/write fails",
                            "Driver Init Error: Interrupt for DMA fails"};
  for (int result = 1; result <= 3; ++result) {
    SoundDevSetInitResultForTesting(result);
    // The driver was set to IRQ 7 and asked to initialise, never terminated.
    EXPECT_EXIT(StartInChild(0, 64000), ::testing::ExitedWithCode(0),
                std::string("screen: ") + messages[result - 1] + "\ncalls: 2 3 \\.")
        << result;
  }
}

TEST_F(VoiceStartTest, ExitProcedureTerminatesAnInitialisedDriver) {
  WriteLibrary({100});
  WriteDriver(100);
  // Start-up makes calls 2, 3 and 5; the 9 comes from the exit procedure.
  EXPECT_EXIT(StartInChild(0, 64000), ::testing::ExitedWithCode(0), "calls: 2 3 5 9 \\.");
}

TEST_F(VoiceStartTest, NoSoundDeviceIsTheVoiceCardFailing) {
  WriteLibrary({100});
  WriteDriver(100);
  // Unlike the fixed results 0 to 3, this one leaves the outcome to the machine, hence the skip
  // where a device is present.
  SoundDevSetInitResultForTesting(-1);
  if (SoundDevPresent()) GTEST_SKIP() << "this machine has a sound device";
  EXPECT_EXIT(StartInChild(0, 64000), ::testing::ExitedWithCode(0),
              "screen: Driver Init Error: Voice card fails");
}

TEST_F(VoiceStartTest, LoadsTheDriverWholeOnAParagraph) {
  WriteLibrary({100});
  // Not a multiple of 16, so a size rounded to whole paragraphs would not pass as the file's own.
  WriteDriver(1237);
  VoiceStart(0, 64000);
  VoiceReport r = VoiceReportState();
  EXPECT_EQ(r.driverBytes, 1237u);
  EXPECT_TRUE(r.driverAligned);
  EXPECT_TRUE(r.initialised);
  EXPECT_EQ(SoundDevCallLog(), (std::vector<int>{2, 3, 5}));
}

TEST_F(VoiceStartTest, BuffersFollowTheClipSizeReserveAndLimit) {
  struct Case {
    const char* rule;
    std::vector<uint32_t> lengths;
    uint64_t freeMemory;
    uint32_t reserve, limit;
    // Lengths are kept in 16 bits, so 70000 becomes 70000 - 65536 = 4464.
    uint16_t clipSize;
    bool workBuffer;
    // The total must stay below the limit: three clips of 16000 make 48000, and a fourth would
    // reach 64000 exactly. With 30000 free, two clips and the driver leave 27884; the work
    // buffer's 25016 would cut into the reserve of 10000, while ten clips of 1000 still leave
    // 17884.
    int clipBuffers;
  } const cases[] = {
      {"largest length wins; the limit allows one", {1000, 40000, 12}, 1 << 20, 0, 64000, 40000,
       true, 1},
      {"a length over 16 bits wraps", {70000, 3}, 1 << 20, 0, 64000, 70000 & 0xFFFF, true, 10},
      {"at most ten clip buffers", {1000}, 1 << 20, 0, 64000, 1000, true, 10},
      {"the limit is never reached", {16000}, 1 << 20, 0, 64000, 16000, true, 3},
      // 60000 free: two clips and the driver leave 57884, the work buffer 32868, then two
      // clips more before the next would leave no more than the reserve of 30000 + 1000.
      {"the reserve stops the clip buffers", {1000}, 60000, 30000, 64000, 1000, true, 2},
      {"too little for the work buffer", {1000}, 30000, 10000, 64000, 1000, false, 10},
      {"the last entry counts", LastEntryOnly(555), 1 << 20, 0, 64000, 555, true, 10},
  };
  for (const Case& c : cases) {
    WriteLibrary(c.lengths);
    WriteDriver(100);
    MemorySetAvailableForTesting(c.freeMemory);
    VoiceStart(c.reserve, c.limit);
    VoiceReport r = VoiceReportState();
    EXPECT_EQ(r.clipSize, c.clipSize) << c.rule;
    EXPECT_EQ(r.workBuffer, c.workBuffer) << c.rule;
    EXPECT_EQ(r.clipBuffers, c.clipBuffers) << c.rule;
  }
}

}  // namespace
