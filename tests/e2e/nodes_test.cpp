// Several nodes on one database, each a door of its own on its own console: what one node
// saves must survive whatever another node does between reading a record and saving it.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "harness/harness.h"
#include "harness/record_bytes.h"

namespace {

const char kMenuPrompt[] = "Press the letter (A, D, C, S, L, or Q) to select the option:";
const char kFooter[] = "Ctrl-(A)bort Ctrl-(S)ave Ctrl-(R)edraw Tab-Next Field Shift Tab-Previous";
const char kSysop[] = "ORLAN VESKE";  // the fast logon's name with the demo configuration

// One record as DATABASE.DTA holds it, its grid's first row given.
std::string Encode(const std::string& title, const std::string& submitter, const std::string& row1, int32_t number) {
  return EncodeRecord(title, submitter, "01/02/1994", {row1}, number);
}

std::string FirstGridRow(const std::string& dta, size_t n) {
  const std::string text = GridRow(dta, n, 1);
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

// One node: a local door at its main menu, and the keys a sysop types at it.
struct Node {
  DoorRun run;

  void Start(const std::string& dir, const std::vector<std::pair<std::string, std::string>>& files = {}) {
    DoorOptions options;
    options.args = {"/S"};
    options.dir = dir;
    options.files = files;
    ASSERT_TRUE(DoorRunStart(run, options));
    ASSERT_TRUE(DoorRunWaitConsoleRow(run, 23, "Press SPACE to access the database.")) << Screen();
    Type(" ");
    WaitMenu();
  }
  void Type(const std::string& keys) { DoorRunTypeConsole(run, keys); }
  std::string Screen() { return DoorRunConsoleText(run); }
  bool WaitRow(int row, const std::string& text) { return DoorRunWaitConsoleRow(run, row, text); }
  void WaitMenu() { ASSERT_TRUE(WaitRow(16, kMenuPrompt)) << Screen(); }

  // The form editor drops local type-ahead, so each key waits for the position indicator.
  void Key(const std::string& key) {
    const std::string before = DoorRunConsoleRow(run, 1);
    Type(key);
    ASSERT_TRUE(DoorRunWaitConsoleRowChange(run, 1, before, 3000)) << "key " << key << " not taken\n" << Screen();
  }

  // C, the number and the new title: the form stands open, nothing saved yet.
  void OpenChange(const std::string& number, const std::string& title) {
    Type("C");
    ASSERT_TRUE(WaitRow(18, "Enter the record number:")) << Screen();
    Type(number + "\r");
    ASSERT_TRUE(WaitRow(7, "Enter the title <ENTER for Old Title>:")) << Screen();
    Type(title + "\r");
    ASSERT_TRUE(WaitRow(24, kFooter)) << Screen();
  }
  void Save() {
    Type("\x13");
  }
  void Add(const std::string& title, const std::string& typed) {
    Type("A");
    ASSERT_TRUE(WaitRow(6, "Enter the record title:")) << Screen();
    Type(title + "\r");
    ASSERT_TRUE(WaitRow(24, kFooter)) << Screen();
    for (char c : typed) Key(std::string(1, c));
    Save();
    WaitMenu();
  }
  void Delete(const std::string& number) {
    Type("D");
    ASSERT_TRUE(WaitRow(18, "Enter the record number or Q to Quit:")) << Screen();
    Type(number + "\r");
    // Done when the repainted menu has wiped the prompt.
    ASSERT_TRUE(DoorRunWaitConsoleRowWithout(run, 18, "Enter the record number")) << Screen();
    WaitMenu();
  }
};

class NodesTest : public testing::Test {
 protected:
  void TearDown() override {
    if (HasFailure()) one.run.keepDir = true;
    DoorRunStop(three.run);
    DoorRunStop(two.run);
    DoorRunStop(one.run);  // owns the directory
  }

  // Record 0 belongs to the sysop; node 2 opens it for change and types into it.
  void StartThreeNodesWithRecordZeroOpenOnNodeTwo() {
    ASSERT_NO_FATAL_FAILURE(one.Start("", {{"DATABASE.DTA", Encode("Original", kSysop, "Item for swap or sale:old", 0)}}));
    ASSERT_NO_FATAL_FAILURE(two.Start(one.run.dir));
    ASSERT_NO_FATAL_FAILURE(three.Start(one.run.dir));
    ASSERT_NO_FATAL_FAILURE(two.OpenChange("0", "Edited by two"));
    ASSERT_NO_FATAL_FAILURE(two.Key("X"));
  }

  // Node 2 saves last: its form is kept as a record of its own, and it is told so.
  void SaveOnNodeTwoExpectingItAsRecord(int number) {
    two.Save();
    const std::string message = "Record changed meanwhile; your form is saved as record " + std::to_string(number) + ".";
    EXPECT_TRUE(two.WaitRow(20, std::string((80 - message.size()) / 2 - 1, ' ') + message)) << two.Screen();
    two.WaitMenu();
  }

  Node one, two, three;
};

TEST_F(NodesTest, AChangeSavedAfterTheRecordWasDeletedAndReusedIsAddedAndKeepsTheNewcomer) {
  ASSERT_NO_FATAL_FAILURE(StartThreeNodesWithRecordZeroOpenOnNodeTwo());
  ASSERT_NO_FATAL_FAILURE(one.Delete("0"));
  ASSERT_EQ(TitleOf(DoorRunReadFile(one.run, "DATABASE.DTA"), 0), "");
  ASSERT_NO_FATAL_FAILURE(three.Add("Newcomer", "new"));
  ASSERT_EQ(TitleOf(DoorRunReadFile(one.run, "DATABASE.DTA"), 0), "Newcomer");

  ASSERT_NO_FATAL_FAILURE(SaveOnNodeTwoExpectingItAsRecord(1));
  const std::string dta = DoorRunReadFile(one.run, "DATABASE.DTA");
  ASSERT_EQ(dta.size(), 2 * kRecord);
  EXPECT_EQ(TitleOf(dta, 0), "Newcomer");
  EXPECT_EQ(FirstGridRow(dta, 0), "Item for swap or sale:new");
  EXPECT_EQ(TitleOf(dta, 1), "Edited by two");
  EXPECT_EQ(SubmitterOf(dta, 1), kSysop);
  EXPECT_EQ(FirstGridRow(dta, 1), "Item for swap or sale:Xld");
  const std::string idx = DoorRunReadFile(one.run, "DATABASE.IDX");
  EXPECT_EQ(idx.substr(0, 43), "Edited by two                           ,1,") << idx;
  EXPECT_NE(idx.find("\r\nNewcomer                                ,0,"), std::string::npos) << idx;
}

TEST_F(NodesTest, AChangeSavedAfterAnotherNodeChangedTheRecordIsAddedAndKeepsTheirChange) {
  ASSERT_NO_FATAL_FAILURE(StartThreeNodesWithRecordZeroOpenOnNodeTwo());
  ASSERT_NO_FATAL_FAILURE(one.OpenChange("0", "Changed by one"));
  ASSERT_NO_FATAL_FAILURE(one.Key("Y"));
  one.Save();
  one.WaitMenu();
  ASSERT_EQ(TitleOf(DoorRunReadFile(one.run, "DATABASE.DTA"), 0), "Changed by one");

  ASSERT_NO_FATAL_FAILURE(SaveOnNodeTwoExpectingItAsRecord(1));
  const std::string dta = DoorRunReadFile(one.run, "DATABASE.DTA");
  ASSERT_EQ(dta.size(), 2 * kRecord);
  EXPECT_EQ(TitleOf(dta, 0), "Changed by one");
  EXPECT_EQ(FirstGridRow(dta, 0), "Item for swap or sale:Yld");
  EXPECT_EQ(TitleOf(dta, 1), "Edited by two");
  EXPECT_EQ(FirstGridRow(dta, 1), "Item for swap or sale:Xld");

  // Unchanged since it was opened, the record is changed in place, without a word.
  ASSERT_NO_FATAL_FAILURE(three.OpenChange("1", "Third edit"));
  three.Save();
  three.WaitMenu();
  const std::string after = DoorRunReadFile(one.run, "DATABASE.DTA");
  ASSERT_EQ(after.size(), 2 * kRecord);
  EXPECT_EQ(TitleOf(after, 1), "Third edit");
}

// A sysop who shares one database between node directories links its two files from each.
TEST(SharedDatabaseTest, NodesLinkingOneDatabaseSeeEachOthersRecords) {
  namespace fs = std::filesystem;
  char pattern[] = "/tmp/tabrinel-shared-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const fs::path root = pattern;
  fs::create_directories(root / "data");
  for (const char* node : {"node1", "node2"}) {
    fs::create_directories(root / node);
    fs::create_symlink("../data/DATABASE.DTA", root / node / "DATABASE.DTA");
    fs::create_symlink(root / "data" / "DATABASE.IDX", root / node / "DATABASE.IDX");  // absolute
  }
  Node one, two;
  ASSERT_NO_FATAL_FAILURE(one.Start(root / "node1"));
  ASSERT_NO_FATAL_FAILURE(one.Add("Shared swap", "s"));
  ASSERT_NO_FATAL_FAILURE(two.Start(root / "node2"));
  two.Type("L");
  EXPECT_TRUE(two.WaitRow(3, "0      Shared swap")) << two.Screen();
  ASSERT_TRUE(two.WaitRow(5, " Enter the record number, or press Q to Quit")) << two.Screen();
  two.Type("Q\r");
  ASSERT_NO_FATAL_FAILURE(two.WaitMenu());
  ASSERT_NO_FATAL_FAILURE(two.Add("Second node", "t"));
  one.Type("L");
  EXPECT_TRUE(one.WaitRow(3, "1      Second node")) << one.Screen();
  EXPECT_TRUE(one.WaitRow(4, "0      Shared swap")) << one.Screen();

  for (const char* node : {"node1", "node2"}) {
    EXPECT_TRUE(fs::is_symlink(root / node / "DATABASE.IDX")) << node;
    EXPECT_TRUE(fs::is_symlink(root / node / "DATABASE.DTA")) << node;
    EXPECT_FALSE(fs::exists(root / node / "DATABASE.TMP")) << node;
  }
  EXPECT_FALSE(fs::exists(root / "data" / "DATABASE.TMP"));
  EXPECT_EQ(fs::file_size(root / "data" / "DATABASE.DTA"), 2 * kRecord);
  DoorRunStop(one.run);
  DoorRunStop(two.run);
  if (!testing::Test::HasFailure()) fs::remove_all(root);
}

}  // namespace
