// The tools beside nodes in use: an import while eight nodes save and search, and checks
// while they save, which must never report what is not there.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "store/records.h"
#include "store/scan.h"
#include "tests/store/store_fixture.h"

namespace {

// The numbers give 721 live records at the end: one seed, 400 imported, and 40 from each of the 8
// nodes, whose 60 adds lose 20 to their own deletes.
constexpr int kNodes = 8;
constexpr int kAddsPerNode = 60;
constexpr int kImported = 400;

// Returns the tool's exit code, or -1 when it could not be started or did not exit normally. Error
// output is folded into the same pipe, so `out` holds both streams.
int RunTool(const std::string& args, std::string* out = nullptr) {
  std::FILE* pipe = popen((std::string(TABRINEL_BINARY) + " " + args + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return -1;
  char buffer[4096];
  size_t got;
  std::string text;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, got);
  if (out != nullptr) *out = text;
  const int status = pclose(pipe);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A node adds its records, deletes every third, and searches the forms between saves.
bool RunNode(int node) {
  const std::string name = "NODE " + std::to_string(node);
  std::vector<int32_t> mine;
  for (int k = 0; k < kAddsPerNode; ++k) {
    DbRecord record = MakeRecord("N" + std::to_string(node) + "-" + std::to_string(k), name);
    mine.push_back(AddRecord(record));
    // At k = 2 this deletes the record added at k = 1, at k = 5 the one from k = 4, and so on. The
    // expected titles below leave out k % 3 == 1 for this reason.
    if (k % 3 == 2 && DeleteOwnRecord(mine[k - 1], name, false, BlankRecord()) != DeleteVerdict::Deleted) return false;
    RecordScan scan;
    if (!ScanOpen(scan)) return false;
    int32_t position = 0;
    while (ScanNextHit(scan, "ZZZ", position, nullptr) != nullptr) {
    }
    ScanClose(scan);
  }
  return true;
}

TEST_F(StoreDirTest, ImportBesideSavingNodesLosesNothingAndChecksFindNothingFalse) {
  WriteBytes("DATABASE.DTA", EncodedBytes(MakeRecord("Seed", "S", "01/01/1990", 0)));
  ASSERT_EQ(RunTool("--repair"), 0);
  std::string csv = "title,submitter,date,row1\r\n";
  for (int i = 0; i < kImported; ++i) csv += "Imported " + std::to_string(i) + ",IM PORT,02/03/2004,row\r\n";
  WriteBytes("in.csv", csv);

  std::vector<pid_t> children;
  for (int node = 0; node < kNodes; ++node) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    // The child leaves by _exit, so it neither runs the test program's exit handlers nor flushes
    // output buffers copied from the parent.
    if (pid == 0) _exit(RunNode(node) ? 0 : 1);
    children.push_back(pid);
  }
  std::string out;
  EXPECT_EQ(RunTool("--check", &out), 0) << out;
  EXPECT_EQ(RunTool("--import in.csv", &out), 0) << out;
  // The import ran beside the nodes, not after them.
  int stillRunning = 0;
  for (pid_t pid : children) {
    // WNOWAIT leaves a finished child waitable, so the loop below can still collect its status.
    // The zeroed si_pid stays 0 for a child that has not exited, and that is what gets counted.
    siginfo_t info{};
    ASSERT_EQ(waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT), 0);
    stillRunning += info.si_pid == 0;
  }
  EXPECT_GT(stillRunning, 0);
  int checks = 0;
  for (;;) {
    bool running = false;
    for (pid_t& pid : children) {
      if (pid == 0) continue;
      int status = 0;
      const pid_t done = waitpid(pid, &status, WNOHANG);
      if (done == 0) {
        running = true;
        continue;
      }
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
      // Zero marks a collected child, since waiting for the same pid again would fail.
      pid = 0;
    }
    if (!running) break;
    ++checks;
    EXPECT_EQ(RunTool("--check", &out), 0) << out;
  }
  EXPECT_GT(checks, 0);
  EXPECT_EQ(RunTool("--check", &out), 0) << out;

  // Comparing counts by title catches a lost record, a deleted one that came back, and one stored
  // twice.
  std::map<std::string, int> expected, found;
  expected["Seed"] = 1;
  for (int i = 0; i < kImported; ++i) expected["Imported " + std::to_string(i)] = 1;
  for (int node = 0; node < kNodes; ++node) {
    for (int k = 0; k < kAddsPerNode; ++k) {
      if (k % 3 != 1) expected["N" + std::to_string(node) + "-" + std::to_string(k)] = 1;
    }
  }
  const int32_t count = RecordCount();
  for (int32_t n = 0; n < count; ++n) {
    DbRecord record{};
    ASSERT_TRUE(ReadRecord(n, record));
    if (!record.title.empty()) ++found[record.title];
  }
  EXPECT_EQ(found, expected);
  EXPECT_EQ(IndexFileLines(), IndexFromData());
}

}  // namespace
