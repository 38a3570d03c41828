// Texts a record file brings with it (title, submitter, date and the index's lines) reach
// the caller with every ESC shown as ".", as a form's cells do.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/app.h"
#include "platform/os/os.h"
#include "store/layout.h"
#include "store/records.h"
#include "tests/door/caller_fixture.h"

namespace {

class RecordTextTest : public CallerSessionTest {
 protected:
  void SetUp() override {
    CallerSessionTest::SetUp();
    dir_ = std::filesystem::temp_directory_path() / ("tabrinel-record-text-" + std::to_string(getpid()));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
    ClockSkipDelaysForTesting(true);  // the timed messages
    programConfig.databaseTitle = "Test";

    // As a record of an older version stored a drop file's name.
    DbRecord record{};
    record.title = "Evil\x1b]0;PWN\a";
    record.submitter = "EVIL\x1b[2J DOE";
    record.date = "07/04\x1b[5n1994";
    std::memset(record.form.cells, ' ', kFormCells);
    record.recordNumber = 0;
    uint8_t bytes[kRecordSize];
    EncodeRecord(record, bytes);
    std::ofstream(kDataFileName, std::ios::binary).write(reinterpret_cast<const char*>(bytes), kRecordSize);
    std::ofstream(kIndexFileName, std::ios::binary)
        << "Evil\x1b]0;PWN\a                             ,0,EVIL\x1b[2J DOE,07/04\x1b[5n1994\r\n";
  }
  void TearDown() override {
    ClockSkipDelaysForTesting(false);
    std::filesystem::current_path(previous_);
    std::filesystem::remove_all(dir_);
    CallerSessionTest::TearDown();
  }
  std::filesystem::path dir_, previous_;
};

void ExpectNoRecordEscape(const std::string& sent) {
  EXPECT_EQ(sent.find("\x1b]"), std::string::npos);
  EXPECT_EQ(sent.find("\x1b[2J"), std::string::npos);
  EXPECT_EQ(sent.find("\x1b[5n"), std::string::npos);
}

TEST_F(RecordTextTest, ListAndShownRecordSendTheirEscapesAsDots) {
  CallerSends("0\rx\rQ\r");  // show record 0, any key, leave the list
  ListRecords();
  const std::string sent = Sent();
  ExpectNoRecordEscape(sent);
  EXPECT_NE(sent.find("Evil.]0;PWN"), std::string::npos) << "the list row";
  EXPECT_NE(sent.find("Title:Evil.]0;PWN"), std::string::npos) << "the form's head";
  EXPECT_NE(sent.find("Submitted by:EVIL.[2J DOE"), std::string::npos) << "the form's foot";
  EXPECT_NE(sent.find("Date:07/04.[5n1994"), std::string::npos);
}

TEST_F(RecordTextTest, ChangeShowsTheOldTitleWithItsEscapeAsADot) {
  CallerSends("0\r\r\x01Y");  // record 0, keep the title, abort the form
  EditRecord(FormMode::Change);
  const std::string sent = Sent();
  ExpectNoRecordEscape(sent);
  EXPECT_NE(sent.find("Old Title:Evil.]0;PWN"), std::string::npos);
}

}  // namespace
