// A save updates DATABASE.IDX from the old index only while DATABASE.STA proves it current;
// the index it writes is always the one a full rebuild from DATABASE.DTA writes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "store/data_file.h"
#include "store/index.h"
#include "store/index_state.h"
#include "store/records.h"
#include "store_fixture.h"

namespace {

// The whole DATABASE.IDX the records of DATABASE.DTA call for.
std::string IndexOfData() {
  std::string text;
  for (const std::string& line : IndexFromData()) text += line + "\r\n";
  return text;
}

// Titles that meet often: equal but for case, blanks only, longer than 40, with a comma.
std::string PickTitle(std::mt19937& random) {
  static const std::string kTitles[] = {"alpha",  "Alpha", "ALPHA",          "beta",
                                       "Beta 2", "   ",   "gamma, delta",   "zeta",
                                       std::string(40, 'L'), "Commodore 64 and 1541 drive, boxed, mint"};
  std::string title = kTitles[random() % (sizeof kTitles / sizeof *kTitles)];
  if (random() % 2 == 0) title += " " + std::to_string(random() % 30);
  return title;
}

// One save, as a node does it; the exit code of a child says which way its index went.
enum class Op { Add, Change, StaleChange, Delete, ChangeOfVanished };

void RunOp(Op op, std::mt19937& random) {
  const int32_t count = RecordCount();
  const int32_t n = count == 0 ? 0 : static_cast<int32_t>(random() % static_cast<uint32_t>(count));
  DbRecord record = MakeRecord(PickTitle(random), "NODE " + std::to_string(random() % 3));
  DbRecord asRead{};
  switch (op) {
    case Op::Add:
      AddRecord(record);
      break;
    case Op::Change:
      if (!ReadRecord(n, asRead)) asRead = BlankRecord();
      ChangeRecord(n, asRead, record);
      break;
    case Op::StaleChange:
      ChangeRecord(n, MakeRecord("never stored"), record);
      break;
    case Op::Delete:
      if (DeleteOwnRecord(n, "", true, BlankRecord()) != DeleteVerdict::Deleted) AddRecord(record);
      break;
    case Op::ChangeOfVanished:  // the record is no longer in the file: added as Add adds
      ChangeRecord(count, MakeRecord("cut off"), record);
      break;
  }
}

IndexPath RunOpInChild(Op op, uint32_t seed) {
  const pid_t pid = fork();
  if (pid == 0) {
    std::mt19937 random(seed);
    RunOp(op, random);
    _exit(static_cast<int>(IndexLastPathForTesting()));
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? static_cast<IndexPath>(WEXITSTATUS(status)) : IndexPath::None;
}

// What a sysop, a DOS node or a crash may do to the files behind the door's back. Each must
// send the next save to the full rebuild.
enum class Outside {
  RecordWritten, DataTouched, IndexCopied, IndexLineBroken, StateRemoved, StateGarbled, TornTail, StateWithdrawn
};

void DoOutside(Outside what, std::mt19937& random) {
  const int32_t count = RecordCount();
  switch (what) {
    case Outside::RecordWritten: {
      const int32_t n = static_cast<int32_t>(random() % static_cast<uint32_t>(count));
      const std::string bytes = EncodedBytes(MakeRecord("Written by hand", "DOS NODE", "01/01/1990", n));
      const int fd = open("DATABASE.DTA", O_WRONLY);
      ASSERT_EQ(pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(n) * kRecordSize),
                static_cast<ssize_t>(bytes.size()));
      close(fd);
      break;
    }
    case Outside::DataTouched: {
      const timespec times[2] = {{0, UTIME_OMIT}, {1234567890, 0}};
      ASSERT_EQ(utimensat(AT_FDCWD, "DATABASE.DTA", times, 0), 0);
      break;
    }
    case Outside::IndexCopied: {  // the same bytes, a new file
      const std::string bytes = ReadBytes("DATABASE.IDX");
      std::filesystem::remove("DATABASE.IDX");
      WriteBytes("DATABASE.IDX", bytes);
      break;
    }
    case Outside::IndexLineBroken: {
      std::string bytes = ReadBytes("DATABASE.IDX");
      const size_t at = bytes.find("\r\n", bytes.size() / 2) + 2 + 41;  // a number of a line
      ASSERT_LT(at, bytes.size());
      bytes[at] = 'x';
      WriteBytes("DATABASE.IDX", bytes);
      break;
    }
    case Outside::StateRemoved:
      std::filesystem::remove("DATABASE.STA");
      break;
    case Outside::StateGarbled:
      WriteBytes("DATABASE.STA", "TABRINEL INDEX STATE 1\r\nDATABASE.DTA 1 2 3\r\n");
      break;
    case Outside::StateWithdrawn: {  // as a node leaves it that dies before its record's write
      std::string path, reason;
      ASSERT_TRUE(IndexStateForgetDurably(path, reason)) << reason;
      break;
    }
    case Outside::TornTail: {
      std::string bytes = ReadBytes("DATABASE.DTA");
      WriteBytes("DATABASE.DTA", bytes + std::string(100, 'T'));
      break;
    }
  }
}

TEST_F(StoreDirTest, IndexFromItselfEqualsAFullRebuildThroughSavesOfManyNodesAndOutsideEdits) {
  CreateDataFilesIfMissing();
  std::mt19937 random(1994);
  for (int n = 0; n < 150; ++n) {
    DbRecord record = MakeRecord(PickTitle(random));
    AddRecord(record);
  }
  bool outsideEdit = false;
  int fromIndex = 0, fromRecords = 0;
  for (int step = 0; step < 400; ++step) {
    if (random() % 8 == 0) {
      const Outside what = static_cast<Outside>(random() % 8);
      ASSERT_NO_FATAL_FAILURE(DoOutside(what, random)) << "step " << step;
      outsideEdit = true;
      continue;
    }
    const Op op = static_cast<Op>(random() % 5);
    const IndexPath path = RunOpInChild(op, static_cast<uint32_t>(random()));
    ASSERT_NE(path, IndexPath::None) << "step " << step;
    EXPECT_EQ(path, outsideEdit ? IndexPath::FromRecords : IndexPath::FromIndex)
        << "step " << step << " op " << static_cast<int>(op);
    (path == IndexPath::FromIndex ? fromIndex : fromRecords)++;
    outsideEdit = false;
    ASSERT_EQ(ReadBytes("DATABASE.IDX"), IndexOfData()) << "step " << step << " op " << static_cast<int>(op);
    ASSERT_FALSE(std::filesystem::exists("DATABASE.TMP"));
  }
  EXPECT_GT(fromIndex, 200);
  EXPECT_GT(fromRecords, 20);
}

// A live record whose line looks like a deleted one (blank title, no submitter, no date: only
// an outside program writes it) must never be taken for a free slot: such an index is not
// updated from itself.
TEST_F(StoreDirTest, AnIndexWithLinesThatLookDeletedButAreLiveIsAlwaysRebuilt) {
  DbRecord ghost = MakeRecord("  ", "", "", 0);
  WriteBytes("DATABASE.DTA", EncodedBytes(ghost) + EncodedBytes(MakeRecord("Real", "S", "d", 1)));
  CreateDataFilesIfMissing();
  for (int i = 0; i < 3; ++i) {
    DbRecord record = MakeRecord("Added " + std::to_string(i));
    EXPECT_EQ(AddRecord(record), 2 + i);
    EXPECT_EQ(IndexLastPathForTesting(), IndexPath::FromRecords);
    EXPECT_EQ(ReadBytes("DATABASE.IDX"), IndexOfData());
  }
  EXPECT_FALSE(std::filesystem::exists("DATABASE.STA"));
}

// A rebuild of many records sorts them in runs through a scratch file and merges them: the
// index is the one a single sort writes, ties between runs included, and no file is left.
TEST_F(StoreDirTest, ARebuildInRunsWritesTheIndexOfOneSortAndLeavesNoScratchFile) {
  std::mt19937 random(77);
  std::string bytes;
  for (int n = 0; n < 3000; ++n) {
    const bool deleted = random() % 10 == 0;
    bytes += EncodedBytes(deleted ? MakeRecord("", "", "", n) : MakeRecord(PickTitle(random), "S", "d", n));
  }
  WriteBytes("DATABASE.DTA", bytes);
  CreateDataFilesIfMissing();
  const size_t runBytesBefore = SetIndexRunBytesForTesting(0);
  for (const bool mapped : {false, true}) {
    SetDataFileMappingForTesting(mapped);
    for (const size_t runBytes : {size_t{1}, size_t{50000}}) {
      SetIndexRunBytesForTesting(runBytes);
      RebuildIndex();
      EXPECT_EQ(ReadBytes("DATABASE.IDX"), IndexOfData()) << runBytes << (mapped ? " mapped" : " read");
      std::filesystem::remove("DATABASE.STA");
      DbRecord record = MakeRecord(PickTitle(random));
      AddRecord(record);
      EXPECT_EQ(IndexLastPathForTesting(), IndexPath::FromRecords);
      EXPECT_EQ(ReadBytes("DATABASE.IDX"), IndexOfData()) << runBytes << (mapped ? " mapped" : " read");
    }
  }
  SetIndexRunBytesForTesting(runBytesBefore);
  SetDataFileMappingForTesting(true);
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(".")) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"DATABASE.DTA", "DATABASE.IDX", "DATABASE.STA"}));
}

// A large file is gathered and merged in parts, side by side: still the index of one sort,
// lines that compare equal (a number claimed twice, titles equal but for case) in file order
// across the parts, a change's record in its part, and no scratch file left.
TEST_F(StoreDirTest, ARebuildInPartsWritesTheIndexOfOneSort) {
  std::mt19937 random(91);
  std::string bytes;
  for (int n = 0; n < 9000; ++n) {
    const int kind = static_cast<int>(random() % 12);
    if (kind == 0) {
      bytes += EncodedBytes(MakeRecord("", "", "", n));
    } else if (kind == 1) {
      static const char* const kCases[] = {"alpha", "Alpha", "ALPHA"};
      bytes += EncodedBytes(MakeRecord(kCases[random() % 3], "S", "d", 5));
    } else {
      bytes += EncodedBytes(MakeRecord(PickTitle(random), "S", "d", n));
    }
  }
  WriteBytes("DATABASE.DTA", bytes);
  CreateDataFilesIfMissing();
  const size_t runBytesBefore = SetIndexRunBytesForTesting(0);
  for (const int workers : {2, 3, 4}) {
    for (const size_t runBytes : {size_t{8000}, size_t{1} << 20}) {
      SetIndexWorkersForTesting(workers);
      SetIndexRunBytesForTesting(runBytes);
      RebuildIndex();
      EXPECT_EQ(ReadBytes("DATABASE.IDX"), IndexOfData()) << workers << " workers, runs of " << runBytes;
      std::filesystem::remove("DATABASE.STA");
      const int32_t n = static_cast<int32_t>(random() % 9000);
      DbRecord asRead, record = MakeRecord(PickTitle(random));
      ASSERT_TRUE(ReadRecord(n, asRead));
      ASSERT_EQ(ChangeRecord(n, asRead, record), n);
      EXPECT_EQ(IndexLastPathForTesting(), IndexPath::FromRecords);
      EXPECT_EQ(ReadBytes("DATABASE.IDX"), IndexOfData()) << workers << " workers, change of " << n;
    }
  }
  SetIndexWorkersForTesting(0);
  SetIndexRunBytesForTesting(runBytesBefore);
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(".")) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  // A number claimed twice: no proof is written for such a file.
  EXPECT_EQ(names, (std::vector<std::string>{"DATABASE.DTA", "DATABASE.IDX"}));
}

// Killed anywhere in its save, a node leaves a complete index, and the next save makes it
// right whichever way it goes.
TEST_F(StoreDirTest, SaveFromTheIndexKilledAtAnyPointLeavesACompleteIndexThatTheNextSaveMendsUp) {
  CreateDataFilesIfMissing();
  WriteUnsortedRecords(4000);
  RebuildIndex();
  timespec start{}, end{};
  clock_gettime(CLOCK_MONOTONIC, &start);
  DbRecord timed = MakeRecord("Timed");
  AddRecord(timed);
  clock_gettime(CLOCK_MONOTONIC, &end);
  ASSERT_EQ(IndexLastPathForTesting(), IndexPath::FromIndex);
  const long saveUs = std::max(200L, (end.tv_sec - start.tv_sec) * 1000000L + (end.tv_nsec - start.tv_nsec) / 1000);

  std::mt19937 random(4711);
  int mended = 0;
  for (int round = 0; round < 30; ++round) {
    const uint32_t seed = static_cast<uint32_t>(random());
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      std::mt19937 childRandom(seed);
      for (;;) RunOp(static_cast<Op>(childRandom() % 5), childRandom);
    }
    usleep(static_cast<useconds_t>(saveUs + random() % (4 * saveUs)));
    kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status));

    // Complete: whole lines only, one per record, give or take the record being saved.
    const std::vector<std::string> lines = IndexFileLines();
    const int32_t records = RecordCount();
    ASSERT_TRUE(static_cast<int32_t>(lines.size()) == records || static_cast<int32_t>(lines.size()) == records - 1)
        << "round " << round << ": " << lines.size() << " lines, " << records << " records";
    for (const std::string& line : lines) {
      int32_t number = 0;
      ASSERT_TRUE(IndexLineNumber(line, number)) << "round " << round << ": " << line;
    }
    if (ReadBytes("DATABASE.IDX") != IndexOfData()) ++mended;

    DbRecord record = MakeRecord("After the kill");
    AddRecord(record);
    ASSERT_EQ(ReadBytes("DATABASE.IDX"), IndexOfData()) << "round " << round;
    EXPECT_FALSE(std::filesystem::exists("DATABASE.TMP"));
  }
  // Some kills fell between the record's write and the new index: those were mended.
  EXPECT_GT(mended, 0);
}

}  // namespace
