// Several nodes in one directory: processes saving at the same moment, and a rebuild
// killed halfway.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "store/index.h"
#include "store/records.h"
#include "store_fixture.h"

namespace {

constexpr int kNodes = 8;
constexpr int kAddsPerNode = 30;

// Each node adds its records and deletes every third one it added, interleaved; false when a
// deletion of its own record is refused.
bool RunNode(int node) {
  std::vector<int32_t> mine;
  for (int k = 0; k < kAddsPerNode; ++k) {
    DbRecord record = MakeRecord("N" + std::to_string(node) + "-" + std::to_string(k), "NODE " + std::to_string(node));
    mine.push_back(AddRecord(record));
    const std::string name = "NODE " + std::to_string(node);
    if (k % 3 == 2 && DeleteOwnRecord(mine[k - 1], name, false, BlankRecord()) != DeleteVerdict::Deleted) return false;
  }
  return true;
}

TEST_F(StoreDirTest, NodesSavingAtOnceLoseNoRecordAndKeepTheIndexWhole) {
  CreateDataFilesIfMissing();
  std::vector<pid_t> children;
  for (int node = 0; node < kNodes; ++node) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      _exit(RunNode(node) ? 0 : 1);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  }

  std::map<std::string, int> expected;
  for (int node = 0; node < kNodes; ++node) {
    for (int k = 0; k < kAddsPerNode; ++k) {
      if (k % 3 != 1) expected["N" + std::to_string(node) + "-" + std::to_string(k)] = 1;
    }
  }
  std::map<std::string, int> found;
  const int32_t count = RecordCount();
  EXPECT_EQ(std::filesystem::file_size("DATABASE.DTA"), static_cast<uintmax_t>(count) * kRecordSize);
  for (int32_t n = 0; n < count; ++n) {
    DbRecord record{};
    ASSERT_TRUE(ReadRecord(n, record));
    EXPECT_EQ(record.recordNumber, n);
    if (!record.title.empty()) ++found[record.title];
  }
  EXPECT_EQ(found, expected);
  // Deleted slots are reused, so the file holds at most one free slot per node.
  EXPECT_LE(count, static_cast<int32_t>(expected.size()) + kNodes);

  const std::vector<std::string> lines = IndexFileLines();
  EXPECT_EQ(static_cast<int32_t>(lines.size()), count);
  EXPECT_EQ(lines, IndexFromData());
  EXPECT_FALSE(std::filesystem::exists("DATABASE.TMP"));
}

TEST_F(StoreDirTest, RebuildKilledAtAnyPointLeavesACompleteIndex) {
  CreateDataFilesIfMissing();
  // Enough records that a rebuild takes a few milliseconds and the kills land inside it.
  WriteUnsortedRecords(4000);
  RebuildIndex();
  const std::string complete = ReadBytes("DATABASE.IDX");
  ASSERT_EQ(IndexFileLines().size(), 4000u);

  timespec start{}, end{};
  clock_gettime(CLOCK_MONOTONIC, &start);
  RebuildIndex();
  clock_gettime(CLOCK_MONOTONIC, &end);
  const long rebuildUs = std::max(200L, (end.tv_sec - start.tv_sec) * 1000000L + (end.tv_nsec - start.tv_nsec) / 1000);

  std::mt19937 random(12345);
  for (int round = 0; round < 25; ++round) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      for (;;) RebuildIndex();
    }
    usleep(static_cast<useconds_t>(random() % (3 * rebuildUs)));
    kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status));
    ASSERT_EQ(ReadBytes("DATABASE.IDX"), complete) << "round " << round;
  }
  // A rebuild after the kills clears what the killed one left behind.
  RebuildIndex();
  EXPECT_EQ(ReadBytes("DATABASE.IDX"), complete);
  EXPECT_FALSE(std::filesystem::exists("DATABASE.TMP"));
}

}  // namespace
