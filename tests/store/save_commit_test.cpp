// A save's commit and its publication: the old index's places found by binary search, a
// refused save that leaves every file as it was, a node killed between the commit and the
// publication, and DATABASE.TMP never opened through a name planted there.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "store/data_file.h"
#include "store/index.h"
#include "store/index_state.h"
#include "store/records.h"
#include "store_fixture.h"

namespace {

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

// Where a plain scan puts the line: before the first line that does not sort before it.
int64_t LinearLowerBound(const std::vector<std::string>& lines, const std::string& line) {
  int64_t at = 0;
  for (const std::string& each : lines) {
    if (!IndexLineLess(each, line)) break;
    at += static_cast<int64_t>(each.size() + 2);
  }
  return at;
}

std::string Line(const std::string& title, int number, const std::string& rest = ",S,d") {
  return title + std::string(40 - title.size(), ' ') + "," + std::to_string(number) + rest;
}

TEST(IndexLowerBound, PlacesLinesAsAPlainScanDoes) {
  const std::vector<std::vector<std::string>> indexes = {
      {},
      {Line("", 0, ",,")},
      {Line("", 10, ",,"), Line("", 2, ",,"), Line("", 7, ",,"), Line("alpha", 1), Line("ALPHA", 11), Line("Alpha", 3),
       Line("Alpha", 30), Line("beta", 4), Line("zeta", 5)},
      // a long run of equal titles, told apart only by the number as text
      [] {
        std::vector<std::string> lines;
        for (int n : {0, 1, 10, 100, 11, 12, 13, 2, 20, 21, 3, 4, 5, 6, 7, 8, 9}) lines.push_back(Line("Same", n));
        return lines;
      }(),
  };
  const std::vector<std::string> probes = {Line("", 0, ",,"), Line("", 1, ",,"),    Line("", 99, ",,"),
                                           Line("   ", 5, ",X,Y"), Line("alpha", 2), Line("Alpha", 0),
                                           Line("Same", 14), Line("Same", 99),       Line("Same", 0),
                                           Line("zzz", 6),       "\x01" + Line("", 1), std::string(40, '\xff') + ",1,,"};
  for (size_t i = 0; i < indexes.size(); ++i) {
    const std::string text = Joined(indexes[i]);
    for (const std::string& probe : probes) {
      EXPECT_EQ(IndexLowerBound(text, probe), LinearLowerBound(indexes[i], probe)) << "index " << i << " probe " << probe;
    }
    // Every line of the index is found at its own place.
    for (const std::string& line : indexes[i]) {
      EXPECT_EQ(IndexLowerBound(text, line), LinearLowerBound(indexes[i], line)) << "index " << i << " line " << line;
    }
  }
}

class SaveCommitTest : public StoreDirTest {
 protected:
  void SetUp() override {
    StoreDirTest::SetUp();
    CreateDataFilesIfMissing();
    for (int n = 0; n < 40; ++n) {
      DbRecord record = MakeRecord("Title " + std::to_string(n * 7 % 40));
      AddRecord(record);
    }
    DeleteAsSysop(12);
    ASSERT_TRUE(std::filesystem::exists("DATABASE.STA"));
  }
  // The three files as they stand.
  std::vector<std::string> Files() {
    return {ReadBytes("DATABASE.DTA"), ReadBytes("DATABASE.IDX"), ReadBytes("DATABASE.STA")};
  }
};

// In a child whose files may not grow past `limit` bytes (a full disk as a save meets it):
// the save's verdict, 0 refused, 1 saved.
int SaveInChild(rlim_t limit, int what) {
  const pid_t pid = fork();
  if (pid == 0) {
    signal(SIGXFSZ, SIG_IGN);
    const rlimit rl{limit, limit};
    setrlimit(RLIMIT_FSIZE, &rl);
    DbRecord record = MakeRecord("A title that sorts in the middle");
    DbRecord asRead{};
    bool saved = false;
    switch (what) {
      case 0: saved = AddRecord(record) != kSaveRefused; break;
      case 1: saved = ReadRecord(3, asRead) && ChangeRecord(3, asRead, record) != kSaveRefused; break;
      default: saved = DeleteOwnRecord(5, "", true, BlankRecord()) == DeleteVerdict::Deleted; break;
    }
    _exit(saved ? 1 : 0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(SaveCommitTest, ASaveThatFindsTheDiskFullWritesNothing) {
  const std::vector<std::string> before = Files();
  // No room for DATABASE.TMP, so none for any save.
  const rlim_t limit = 100;
  for (int what : {0, 1, 2}) {
    EXPECT_EQ(SaveInChild(limit, what), 0) << "save " << what;
    EXPECT_EQ(Files(), before) << "save " << what;
    EXPECT_FALSE(std::filesystem::exists("DATABASE.TMP"));
  }
  // With room, the same saves go through.
  for (int what : {0, 1, 2}) EXPECT_EQ(SaveInChild(RLIM_INFINITY, what), 1) << "save " << what;
  EXPECT_EQ(ReadBytes("DATABASE.IDX"), Joined(IndexFromData()));
}

TEST_F(SaveCommitTest, ARefusalSaysWhichFileAndWhy) {
  std::filesystem::create_directory("DATABASE.TMP");  // cannot be removed to make the index
  const std::vector<std::string> before = Files();
  DbRecord record = MakeRecord("Refused");
  EXPECT_EQ(AddRecord(record), kSaveRefused);
  EXPECT_NE(LastSaveFailure().file.find("DATABASE.TMP"), std::string::npos) << LastSaveFailure().file;
  EXPECT_FALSE(LastSaveFailure().reason.empty());
  EXPECT_EQ(Files(), before);
}

// Killed between the commit and the publication: the record is on disk, the old index whole,
// no proof left that holds; the next reader rebuilds and lists it. 0: an addition into the
// deleted slot, 1: a change, 2: an addition at the end.
TEST_F(SaveCommitTest, ANodeKilledAfterTheCommitLeavesTheRecordForTheNextReader) {
  for (int what : {0, 1, 2}) {
    const std::string oldIndex = ReadBytes("DATABASE.IDX");
    const pid_t pid = fork();
    if (pid == 0) {
      SetSavePublicationDeferred(nullptr);
      DbRecord record = MakeRecord("Committed " + std::to_string(what));
      DbRecord asRead{};
      if (what != 1) AddRecord(record);
      if (what == 1 && ReadRecord(7, asRead)) ChangeRecord(7, asRead, record);
      kill(getpid(), SIGKILL);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(ReadBytes("DATABASE.IDX"), oldIndex);
    // A write inside the file withdraws the proof; the addition at the end leaves the proof
    // of a shorter file.
    IndexState proof;
    EXPECT_EQ(IndexStateRead(proof), what == 2);
    EXPECT_EQ(IndexStateWithdrawn(), what != 2);
    DosFile data;
    ASSERT_TRUE(DataOpen(data, DataAccess::Read));
    EXPECT_FALSE(IndexStateProves(data));
    DataClose(data);
    EXPECT_NE(ReadBytes("DATABASE.DTA").find("Committed " + std::to_string(what)), std::string::npos);
    IndexMakeCurrent();
    const std::string index = ReadBytes("DATABASE.IDX");
    EXPECT_EQ(index, Joined(IndexFromData()));
    EXPECT_NE(index.find("Committed " + std::to_string(what)), std::string::npos);
    EXPECT_TRUE(IndexStateRead(proof));
  }
}

// The proof is withdrawn in place, its file's size and blocks kept (no journal commit); where
// that cannot be done it is removed, never written through a link.
TEST_F(SaveCommitTest, TheProofIsWithdrawnInPlaceOrElseRemoved) {
  struct stat before {}, after {};
  ASSERT_EQ(stat("DATABASE.STA", &before), 0);
  std::string path, reason;
  ASSERT_TRUE(IndexStateForgetDurably(path, reason)) << reason;
  ASSERT_EQ(stat("DATABASE.STA", &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_size, before.st_size);
  IndexState proof;
  EXPECT_FALSE(IndexStateRead(proof));
  EXPECT_TRUE(IndexStateWithdrawn());
  // Nothing there: nothing to do.
  std::filesystem::remove("DATABASE.STA");
  EXPECT_TRUE(IndexStateForgetDurably(path, reason)) << reason;
  EXPECT_FALSE(std::filesystem::exists("DATABASE.STA"));
  // A planted link: removed, and what it points at untouched.
  WriteBytes("elsewhere", "not the door's");
  std::filesystem::create_symlink("elsewhere", "DATABASE.STA");
  EXPECT_TRUE(IndexStateForgetDurably(path, reason)) << reason;
  EXPECT_FALSE(std::filesystem::is_symlink("DATABASE.STA"));
  EXPECT_EQ(ReadBytes("elsewhere"), "not the door's");
  // An addition at the end withdraws nothing, and its new proof is not written through a
  // link planted there either.
  DbRecord record = MakeRecord("Into the deleted slot");
  EXPECT_EQ(AddRecord(record), 12);
  std::filesystem::remove("DATABASE.STA");
  std::filesystem::create_symlink("elsewhere", "DATABASE.STA");
  record = MakeRecord("At the end");
  EXPECT_EQ(AddRecord(record), 40);
  EXPECT_FALSE(std::filesystem::is_symlink("DATABASE.STA"));
  EXPECT_EQ(ReadBytes("elsewhere"), "not the door's");
}

// A deferred publication runs before anything else of the store answers.
TEST_F(SaveCommitTest, ADeferredPublicationRunsBeforeTheNextReadOfTheStore) {
  const pid_t pid = fork();
  if (pid == 0) {
    SetSavePublicationDeferred(nullptr);
    DbRecord record = MakeRecord("Deferred");
    const int32_t at = AddRecord(record);
    const bool waiting = ReadBytes("DATABASE.IDX").find("Deferred") == std::string::npos;
    const bool counted = RecordCount() == 40 && at == 12;  // the deleted slot reused
    const bool published = ReadBytes("DATABASE.IDX") == Joined(IndexFromData());
    _exit(waiting && counted && published ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST_F(SaveCommitTest, APlantedTempLinkIsNeverWrittenThrough) {
  WriteBytes("outside", "the sysop's file");
  std::filesystem::create_directory("outside-dir");
  for (const char* target : {"outside", "outside-dir", "missing"}) {
    std::filesystem::create_symlink(target, "DATABASE.TMP");
    DbRecord record = MakeRecord(std::string("Through ") + target);
    ASSERT_NE(AddRecord(record), kSaveRefused) << target;
    EXPECT_EQ(ReadBytes("outside"), "the sysop's file");
    EXPECT_TRUE(std::filesystem::is_empty("outside-dir"));
    EXPECT_FALSE(std::filesystem::exists("missing"));
    EXPECT_FALSE(std::filesystem::is_symlink("DATABASE.IDX"));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status("DATABASE.TMP")));
    EXPECT_EQ(ReadBytes("DATABASE.IDX"), Joined(IndexFromData()));
  }
}

}  // namespace
