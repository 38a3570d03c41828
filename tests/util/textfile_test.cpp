/*
 * Checks reading of text files against real files on disk, written byte for byte in a directory
 * made for each test. The fixture makes that directory the current one, so tests use bare file
 * names, and restores the old one afterwards. Most line tests go through Write and then ReadAll,
 * which opens, drains and closes the file and returns its lines plus two reads past the end. Other
 * tests call the open, read and close functions directly, to see single characters, failed opens
 * and file name lookups.
 */
#include "util/textfile.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "util/files.h"

namespace {

namespace fs = std::filesystem;

class TextFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process number, random seed and test name together keep test processes that run side by side
    // out of each other's files.
    dir_ = fs::temp_directory_path() /
           ("tabrinel-textfile-" + std::to_string(getpid()) + "-" +
            std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    previous_ = fs::current_path();
    fs::current_path(dir_);
  }
  void TearDown() override {
    // The working directory belongs to the whole process, so it is moved back before the directory
    // it stood in is deleted.
    fs::current_path(previous_);
    fs::remove_all(dir_);
  }
  static void Write(const std::string& name, const std::string& bytes) {
    // The stream is a temporary that closes at the end of this statement, so the bytes are in the
    // file before a test opens it. Binary mode keeps the CR and LF bytes as given.
    std::ofstream(name, std::ios::binary) << bytes;
  }
  // Every line up to the end, then two reads past it.
  static std::vector<std::string> ReadAll(const std::string& name) {
    TextFile file;
    EXPECT_TRUE(TextOpen(file, name));
    std::vector<std::string> lines;
    while (!TextEof(file)) lines.push_back(TextReadLine(file));
    // These two entries are there even for an empty file, so callers either add two empty strings
    // to what they expect or cut the last two off.
    lines.push_back(TextReadLine(file));
    lines.push_back(TextReadLine(file));
    TextClose(file);
    return lines;
  }

  fs::path dir_, previous_;
};

TEST_F(TextFileTest, LinesEndAtCrLfLfOrLoneCrAndReadsPastTheEndAreEmpty) {
  const std::string longLine(300, 'x');
  struct Case {
    const char* label;
    // A std::string built with an explicit length can hold a NUL; a plain C string would end at
    // it.
    std::string bytes;
    std::vector<std::string> lines;  // then two empty reads past the end
  } const cases[] = {
      {"CR LF", "one\r\ntwo\r\n", {"one", "two"}},
      {"LF", "one\ntwo\n", {"one", "two"}},
      {"CR", "one\rtwo\r", {"one", "two"}},
      {"mixed", "a\r\nb\nc\rd\n\re", {"a", "b", "c", "d", "", "e"}},
      {"empty lines", "\r\n\n\r\n", {"", "", ""}},
      {"no last line end", "one\ntwo", {"one", "two"}},
      {"Ctrl-Z in the middle", "one\ntw\x1Ao\nthree\n", {"one", "tw"}},
      {"Ctrl-Z after a line end", "one\r\n\x1A", {"one"}},
      {"NUL is a character", std::string("a\0b\n", 4), {std::string("a\0b", 3)}},
      {"300 characters", longLine + "\nnext\n", {std::string(255, 'x'), "next"}},
      {"300 characters, CR LF", longLine + "\r\nnext", {std::string(255, 'x'), "next"}},
      {"empty file", "", {}},
  };
  for (const Case& c : cases) {
    Write("case.txt", c.bytes);
    std::vector<std::string> expected = c.lines;
    expected.push_back("");
    expected.push_back("");
    EXPECT_EQ(ReadAll("case.txt"), expected) << c.label;
  }
}

TEST_F(TextFileTest, LineEndsSplitAcrossReadBlocksStayOneLineEnd) {
  // Every CR below sits on the last byte of a 4096-byte page, so whatever multiple of a page
  // the reader fetches at a time, some CR LF pair and some lone CR straddle a block edge.
  struct Case {
    const char* label;
    std::string prefix, end;
    // Chosen so that text and CR fill a page. For CR LF the leading LF, 4094 letters and the CR
    // make 4096 bytes, and the LF of the pair opens the next page, where it plays the part of the
    // leading LF again. A lone CR needs 4095 letters before it.
    size_t lineLength;
  } const cases[] = {
      {"CR LF", "\n", "\r\n", 4094},
      {"lone CR", "", "\r", 4095},
  };
  for (const Case& c : cases) {
    std::string bytes = c.prefix;
    std::vector<std::string> expected;
    if (!c.prefix.empty()) expected.push_back("");
    for (int i = 0; i < 80; ++i) {
      // The letter changes from line to line, so a line lost, repeated or joined to its neighbour
      // shows up in the comparison.
      std::string line(c.lineLength, static_cast<char>('a' + i % 26));
      bytes += line + c.end;
      // The lines are far longer than a read returns, so the expected text is the capped start and
      // the remainder must be dropped, not returned as another line.
      expected.push_back(line.substr(0, kTextLineMax));
    }
    Write("big.txt", bytes);
    std::vector<std::string> lines = ReadAll("big.txt");
    lines.resize(lines.size() - 2);
    EXPECT_EQ(lines, expected) << c.label;
  }
}

TEST_F(TextFileTest, ReadCharGivesRawBytesThenCtrlZForever) {
  // The literal is split because a hex escape takes every hex digit after it, and the "c" would
  // become part of it.
  Write("chars.txt", "a\r\nb\x1A" "c");
  TextFile file;
  ASSERT_TRUE(TextOpen(file, "chars.txt"));
  std::string got;
  for (int i = 0; i < 4; ++i) got += TextReadChar(file);
  EXPECT_EQ(got, "a\r\nb");
  // A byte still follows in the file, but the Ctrl-Z already counts as the end, and reading it
  // does not move past it.
  EXPECT_TRUE(TextEof(file));
  EXPECT_EQ(TextReadChar(file), kCtrlZ);
  EXPECT_EQ(TextReadChar(file), kCtrlZ);
  EXPECT_EQ(TextReadLine(file), "");
  TextClose(file);

  Write("plain.txt", "xy");
  ASSERT_TRUE(TextOpen(file, "plain.txt"));
  EXPECT_FALSE(TextEof(file));
  EXPECT_EQ(TextReadChar(file), 'x');
  EXPECT_EQ(TextReadChar(file), 'y');
  EXPECT_TRUE(TextEof(file));
  EXPECT_EQ(TextReadChar(file), kCtrlZ);
  TextClose(file);
}

TEST_F(TextFileTest, NamesAreFoundWithoutRegardToCase) {
  Write("chain.txt", "x\n");
  TextFile file;
  ASSERT_TRUE(TextOpen(file, "CHAIN.TXT"));
  EXPECT_EQ(TextReadLine(file), "x");
  TextClose(file);
  EXPECT_FALSE(TextOpen(file, "missing.txt"));
  // After a failed open the variable still behaves like a file at its end, so a read loop over it
  // finishes at once.
  EXPECT_TRUE(TextEof(file));
  EXPECT_EQ(TextReadLine(file), "");
}

TEST_F(TextFileTest, FileExistsSearchesAndFileReadableOpens) {
  Write("DATABASE.DTA", "x");
  fs::create_directory("sub");
  EXPECT_TRUE(FileExists("DATABASE.DTA"));
  EXPECT_TRUE(FileExists("database.dta"));
  EXPECT_TRUE(FileExists("*.DTA"));
  EXPECT_TRUE(FileExists("sub"));  // every entry kind counts
  EXPECT_FALSE(FileExists("DATABASE.IDX"));
  EXPECT_TRUE(FileReadable("database.dta"));
  EXPECT_FALSE(FileReadable("DATABASE.IDX"));
}

}  // namespace
