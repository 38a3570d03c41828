/*
 * Exercises the DOS-style file layer on a real directory: lookup and wildcard search without
 * regard to case, positioned reads and writes, replacing by rename, symbolic links and appending
 * to a log. Each test gets a fresh directory with two empty files, /Sub/DataBase.Dta and
 * /dorinfo1.def, and mostly asks for them in other spellings. The tables hold paths relative to
 * that directory, and dir is put in front when they are used.
 */
#include "platform/os/os.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace {

class DosFiles : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the six X's, so this must be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/tabrinel-files-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
    mkdir((dir + "/Sub").c_str(), 0755);
    Touch("/Sub/DataBase.Dta");
    Touch("/dorinfo1.def");
  }
  void TearDown() override {
    std::string command = "rm -rf '" + dir + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
  }
  void Touch(const std::string& name) {
    FILE* f = std::fopen((dir + name).c_str(), "w");
    // A failed ASSERT returns from Touch alone, so SetUp carries on, but googletest then skips the
    // test body.
    ASSERT_NE(f, nullptr);
    std::fclose(f);
  }
  std::string dir;
};

TEST_F(DosFiles, NamesResolveWithoutRegardToCase) {
  struct {
    const char* asked;
    const char* found;
  } cases[] = {
      {"/Sub/DataBase.Dta", "/Sub/DataBase.Dta"},
      {"/sub/DATABASE.DTA", "/Sub/DataBase.Dta"},
      {"/SUB/database.dta", "/Sub/DataBase.Dta"},
      {"/DORINFO1.DEF", "/dorinfo1.def"},
      {"/sub/NEWFILE.TMP", "/sub/NEWFILE.TMP"},  // absent: as given
  };
  // For the absent file even the directory stays as asked: /sub is not turned into /Sub, though
  // that directory exists.
  for (const auto& c : cases) EXPECT_EQ(DosResolveName(dir + c.asked), dir + c.found) << c.asked;
}

TEST_F(DosFiles, FindFirstMatchesWildcardsWithoutRegardToCase) {
  struct {
    const char* pattern;
    bool found;
  } cases[] = {
      {"/DORINFO?.DEF", true}, {"/*.def", true},      {"/DORINFO1.DEF", true}, {"/dorinfo??.def", false},
      {"/SUB/*.DTA", true},    {"/sub/data*", true},  {"/*.XYZ", false},       {"/Sub", true},
      {"/nothing", false},     {"/sub/*.dt", false},
  };
  for (const auto& c : cases) EXPECT_EQ(DosFindFirst(dir + c.pattern), c.found) << c.pattern;
}

TEST_F(DosFiles, PositionedReadsAndWritesAndAtomicReplace) {
  DosFile file;
  ASSERT_TRUE(DosOpen(file, dir + "/SUB/DATABASE.DTA", DosOpenMode::ReadWrite));
  // The file is empty, so writing four bytes at offset 4 also creates the gap before them and the
  // size becomes 4 + 4 = 8.
  ASSERT_TRUE(DosWriteAt(file, 4, "abcd", 4));
  EXPECT_EQ(DosFileSize(file), 8);
  char buffer[8] = {};
  EXPECT_EQ(DosReadAt(file, 6, buffer, sizeof buffer), 2);  // short at the end, not an error
  EXPECT_EQ(std::string(buffer, 2), "cd");
  EXPECT_TRUE(DosLock(file, true));
  DosUnlock(file);
  EXPECT_TRUE(DosSync(file));
  DosClose(file);
  EXPECT_EQ(file.fd, -1);

  ASSERT_TRUE(DosOpen(file, dir + "/Database.Tmp", DosOpenMode::Create));
  ASSERT_TRUE(DosWriteAt(file, 0, "new", 3));
  DosClose(file);
  // The target exists under another spelling. The rename must replace that file, so the 3 new
  // bytes are found below as /Sub/DataBase.Dta.
  ASSERT_TRUE(DosRename(dir + "/Database.Tmp", dir + "/sub/database.dta"));
  ASSERT_TRUE(DosOpen(file, dir + "/Sub/DataBase.Dta", DosOpenMode::Read));
  EXPECT_EQ(DosFileSize(file), 3);
  DosClose(file);
  EXPECT_TRUE(DosRemove(dir + "/SUB/DATABASE.DTA"));
  // An empty Sub also shows that the rename did not leave a second file there under the lower-case
  // name.
  EXPECT_FALSE(DosFindFirst(dir + "/Sub/*"));
  EXPECT_FALSE(DosOpen(file, dir + "/missing", DosOpenMode::Read));
}

TEST_F(DosFiles, LinksAreFollowedToTheFileTheyStandFor) {
  ASSERT_EQ(symlink("Sub/DataBase.Dta", (dir + "/relative").c_str()), 0);
  // This link sits in Sub but leads to one in dir, whose target is relative. Each step must use
  // the directory of the link at hand: resolving from Sub would give /Sub/Sub/DataBase.Dta.
  ASSERT_EQ(symlink((dir + "/relative").c_str(), (dir + "/Sub/chained").c_str()), 0);
  ASSERT_EQ(symlink("missing.idx", (dir + "/Sub/dangling").c_str()), 0);
  ASSERT_EQ(symlink("loop", (dir + "/loop").c_str()), 0);
  struct {
    const char* asked;
    const char* found;
  } cases[] = {
      {"/relative", "/Sub/DataBase.Dta"},     // relative to the link's directory
      {"/Sub/chained", "/Sub/DataBase.Dta"},  // an absolute link to a link
      {"/Sub/dangling", "/Sub/missing.idx"},  // a target still to be made
      {"/dorinfo1.def", "/dorinfo1.def"},     // no link
      {"/absent", "/absent"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DosFollowLinks(dir + c.asked), dir + c.found) << c.asked;
  }
  EXPECT_EQ(DosFollowLinks(dir + "/loop"), dir + "/loop") << "a loop gives up where it began";
}

// A log is appended to only when it is a regular file: a FIFO without a reader would hold
// the open for ever, a full one every write, so neither is opened (at once, not after a wait).
TEST_F(DosFiles, AnAppendedLogIsARegularFileAndNeverWaits) {
  ASSERT_EQ(mkfifo((dir + "/alone.fifo").c_str(), 0600), 0);
  ASSERT_EQ(mkfifo((dir + "/read.fifo").c_str(), 0600), 0);
  // Opening the reading end with O_NONBLOCK succeeds without a writer. With a reader present,
  // opening this FIFO for writing could succeed, so the refusal has to come from the file's type.
  const int reader = open((dir + "/read.fifo").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  for (const std::string& path : {dir + "/alone.fifo", dir + "/read.fifo", std::string("/dev/null"), dir + "/Sub"}) {
    DosFile file;
    std::string error;
    EXPECT_FALSE(DosOpenAppend(file, path, error)) << path;
    EXPECT_EQ(file.fd, -1) << path;
    EXPECT_EQ(error, path == dir + "/Sub" ? "Is a directory" : "not a regular file") << path;
  }
  close(reader);

  DosFile log;
  std::string error;
  ASSERT_TRUE(DosOpenAppend(log, dir + "/door.log", error)) << error;
  EXPECT_TRUE(DosAppend(log, "one\n"));
  EXPECT_TRUE(DosAppend(log, "two\n"));
  DosClose(log);
  FILE* f = std::fopen((dir + "/door.log").c_str(), "r");
  ASSERT_NE(f, nullptr);
  // At most 15 bytes are read into 16 zeroed ones, which leaves a terminator for the string
  // comparison.
  char text[16] = {};
  EXPECT_EQ(std::fread(text, 1, sizeof text - 1, f), 8u);
  std::fclose(f);
  EXPECT_STREQ(text, "one\ntwo\n");
}

}  // namespace
