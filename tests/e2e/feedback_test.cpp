// Text that announces long work reaches the caller before the work starts. A save is made
// to wait, as a save behind another node's would, by holding the lock on DATABASE.DTA.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "harness/harness.h"

namespace {

const char kTitlePrompt[] = "Press SPACE to access the database.";
const char kMenuPrompt[] = "Press the letter (A, D, C, S, L, or Q) to select the option:";
const char kFooter[] = "Ctrl-(A)bort Ctrl-(S)ave Ctrl-(R)edraw Tab-Next Field Shift Tab-Previous";

// Another node's exclusive lock on the whole record file, for as long as this lives.
struct OtherNodesLock {
  int fd = -1;
  explicit OtherNodesLock(const std::string& path) {
    fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    if (fd >= 0 && fcntl(fd, F_SETLK, &lock) != 0) {
      close(fd);
      fd = -1;
    }
  }
  ~OtherNodesLock() { Release(); }
  void Release() {
    if (fd >= 0) close(fd);
    fd = -1;
  }
};

TEST(FeedbackTest, SavingReachesTheCallerWhileTheSaveWaits) {
  DoorOptions options;
  options.caller = DoorOptions::Caller::Fd;
  options.args = {"1", "2400", "30"};
  options.files = {{"tabrinel.ctl", "BBSTYPE EDIT\r\n"}};
  DoorRun run;
  ASSERT_TRUE(DoorRunStart(run, options));
  ASSERT_TRUE(DoorRunWaitCallerRow(run, 23, kTitlePrompt, 10000)) << DoorRunCallerText(run);
  DoorRunTypeCaller(run, " ");
  ASSERT_TRUE(DoorRunWaitCallerRow(run, 16, kMenuPrompt)) << DoorRunCallerText(run);
  DoorRunTypeCaller(run, "A");
  ASSERT_TRUE(DoorRunWaitCaller(run, "Enter the record title:")) << DoorRunCallerText(run);
  DoorRunTypeCaller(run, "Held\r");
  ASSERT_TRUE(DoorRunWaitCallerRow(run, 24, kFooter)) << DoorRunCallerText(run);

  OtherNodesLock lock((std::filesystem::path(run.dir) / "DATABASE.DTA").string());
  ASSERT_GE(lock.fd, 0);
  DoorRunTypeCaller(run, "\x13");
  EXPECT_TRUE(DoorRunWaitCallerRow(run, 24, "Saving", 3000)) << DoorRunCallerText(run);
  lock.Release();
  EXPECT_TRUE(DoorRunWaitCallerRow(run, 16, kMenuPrompt)) << DoorRunCallerText(run);
  DoorRunTypeCaller(run, "Q");
  EXPECT_EQ(DoorRunWaitExit(run), 0);
  DoorRunStop(run);
}

}  // namespace
