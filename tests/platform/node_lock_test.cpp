// The free-node lock: the lowest node nobody holds, held until the holder ends however it ends.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "platform/os/os.h"

namespace {

class NodeLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/tabrinel-nodelock-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
    dirFd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(dirFd, 0);
  }
  void TearDown() override {
    NodeLockReleaseForTesting();
    for (pid_t child : children) {
      kill(child, SIGKILL);
      waitpid(child, nullptr, 0);
    }
    close(dirFd);
    std::filesystem::remove_all(dir);
  }
  // Another door: a child that takes the lowest free node and holds it until killed. Its node,
  // as it found it, comes back through a pipe.
  int OtherDoorTakes(int last) {
    int report[2];
    EXPECT_EQ(pipe(report), 0);
    const pid_t child = fork();
    if (child == 0) {
      const char node = static_cast<char>(NodeLockTakeFree(dirFd, 1, last));
      if (write(report[1], &node, 1) != 1) _exit(1);
      pause();
      _exit(0);
    }
    children.push_back(child);
    close(report[1]);
    char node = -1;
    EXPECT_EQ(read(report[0], &node, 1), 1);
    close(report[0]);
    return node;
  }

  std::string dir;
  int dirFd = -1;
  std::vector<pid_t> children;
};

TEST_F(NodeLockTest, EachDoorTakesTheLowestNodeNobodyHoldsAndNoneBeyondTheLast) {
  EXPECT_EQ(OtherDoorTakes(3), 1);
  EXPECT_EQ(OtherDoorTakes(3), 2);
  EXPECT_EQ(OtherDoorTakes(3), 3);
  EXPECT_EQ(OtherDoorTakes(3), 0);  // all busy
  EXPECT_EQ(NodeLockTakeFree(dirFd, 1, 3), 0);
  EXPECT_EQ(NodeLockTake(dirFd, 2), 0);
}

TEST_F(NodeLockTest, ADoorKilledGivesItsNodeBack) {
  EXPECT_EQ(OtherDoorTakes(2), 1);
  EXPECT_EQ(OtherDoorTakes(2), 2);
  kill(children[0], SIGKILL);
  waitpid(children[0], nullptr, 0);
  children.erase(children.begin());
  EXPECT_EQ(NodeLockTakeFree(dirFd, 1, 2), 1);
  // Held by this process now: a further door finds nothing free.
  EXPECT_EQ(OtherDoorTakes(2), 0);
}

TEST_F(NodeLockTest, ALockFileThatIsNoPlainFileIsAnError) {
  ASSERT_EQ(mkdir((dir + "/node1.lock").c_str(), 0700), 0);
  EXPECT_LT(NodeLockTakeFree(dirFd, 1, 3), 0);
  ASSERT_EQ(symlink("/etc/passwd", (dir + "/node2.lock").c_str()), 0);
  EXPECT_EQ(NodeLockTake(dirFd, 2), -ELOOP);  // never followed
}

}  // namespace
