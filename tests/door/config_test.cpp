/*
 * Writes small control files, has them read into the global doorSession and checks the resulting
 * fields, warnings and description lines. Reads that end the process run in a child through
 * EXPECT_EXIT, where exit procedures report the state and dump the screen for a pattern to match.
 * The ConfigTable tests read no control file: they hold kConfigOptions against the man page and
 * the README, and check that its rows agree on defaults. A keyword added to that table therefore
 * has to be added to both documents too.
 */
#include "door/config.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "door_fixture.h"
#include "platform/os/os.h"

namespace {

using ConfigTest = DoorDirTest;

// The full set of values a read must leave when no line changes anything. A changed default in the
// option table has to be changed here as well.
void ExpectDefaults(const DoorSession& s) {
  EXPECT_FALSE(s.quietMode);
  EXPECT_EQ(s.comPort, 1);
  EXPECT_TRUE(s.localColor);
  EXPECT_EQ(s.sysopFirstName, "ORLAN");
  EXPECT_EQ(s.sysopLastName, "VESKE");
  EXPECT_EQ(s.bbsName, "The Not-Yet-Named bbs");
  EXPECT_EQ(s.bbsType, kBbsNone);
  EXPECT_TRUE(s.statusLineEnabled);
  EXPECT_EQ(s.maxTime, 999);
  EXPECT_TRUE(s.useFossil);
  EXPECT_EQ(s.statusForeground, 0);
  EXPECT_EQ(s.statusBackground, 7);
  EXPECT_EQ(s.defaultForeground, 7);
  EXPECT_EQ(s.defaultBackground, 0);
  EXPECT_FALSE(s.filterAllow);
  EXPECT_FALSE(s.color1);
  EXPECT_FALSE(s.use43Lines);
  EXPECT_FALSE(s.soundBlaster);
  EXPECT_EQ(s.inactivitySeconds, 0);
  EXPECT_EQ(s.logFilePath, "");
  // The default remaps are the identity: 16 foreground colours and 8 background colours, each
  // mapped to itself.
  for (int i = 0; i < 16; ++i) EXPECT_EQ(s.foregroundRemap[i], i);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(s.backgroundRemap[i], i);
}

// The third text begins with byte 1A, which ends the file, so the QUIET behind it must not take
// effect.
TEST_F(ConfigTest, EmptyOrCommentOnlyFilesLeaveEveryDefault) {
  for (const char* contents : {"", "; nothing here\r\n;BBSTYPE WWIV\r\n\r\n   \r\n", "\x1A" "QUIET\n"}) {
    // Dirty every field first: the defaults must come from the reader, not from a zeroed record.
    doorSession = DoorSession{};
    // Each value here differs from what ExpectDefaults wants, so a field the reader forgets to set
    // fails the test.
    doorSession.quietMode = doorSession.filterAllow = doorSession.soundBlaster = true;
    doorSession.comPort = 9;
    doorSession.inactivitySeconds = 300;
    doorSession.logFilePath = "old.log";
    doorSession.foregroundRemap[3] = 9;
    WriteFile("tabrinel.ctl", contents);
    ReadDoorConfig("tabrinel.ctl");
    ExpectDefaults(doorSession);
  }
}

// Each case starts from a fresh DoorSession, writes its contents as the control file, reads it and
// runs its own checks. A case checks just the fields it is about.
TEST_F(ConfigTest, LinesSetTheirFields) {
  // Longer than a whole line may be (255 characters), and after that cut still longer than either
  // text field. "BBSNAME " takes 8 characters, which leaves 247 of the word for a field of 70.
  const std::string longWord(300, 'w');
  struct Case {
    const char* label;
    std::string contents;
    std::function<void(const DoorSession&)> expect;
  } const cases[] = {
      {"keyword in any case", "quiet\nFilterAllow\n", [](const DoorSession& s) {
         EXPECT_TRUE(s.quietMode);
         EXPECT_TRUE(s.filterAllow);
       }},
      {"BBSTYPE word in lower case", "BBSTYPE pcb14\n", [](const DoorSession& s) { EXPECT_EQ(s.bbsType, 10); }},
      {"every BBSTYPE word", "BBSTYPE PCB12\n", [](const DoorSession& s) { EXPECT_EQ(s.bbsType, 4); }},
      {"WWIV", "BBSTYPE WWIV\n", [](const DoorSession& s) { EXPECT_EQ(s.bbsType, 5); }},
      {"QUICK", "BBSTYPE QUICK\n", [](const DoorSession& s) { EXPECT_EQ(s.bbsType, 7); }},
      {"RBBS", "BBSTYPE rbbs\n", [](const DoorSession& s) { EXPECT_EQ(s.bbsType, 7); }},
      {"PHOENIX", "BBSTYPE PHOENIX\n", [](const DoorSession& s) { EXPECT_EQ(s.bbsType, 8); }},
      {"WILDCAT", "BBSTYPE WILDCAT\n", [](const DoorSession& s) { EXPECT_EQ(s.bbsType, 9); }},
      {"EDIT", "BBSTYPE EDIT\n", [](const DoorSession& s) { EXPECT_EQ(s.bbsType, 11); }},
      {"text values are one upper-cased word", "BBSNAME My Fine Board\nSYSOPFIRST john\nSYSOPLAST  van dyke\n",
       [](const DoorSession& s) {
         EXPECT_EQ(s.bbsName, "MY");
         EXPECT_EQ(s.sysopFirstName, "JOHN");
         // Two blanks stand before "van"; the run counts as one separator and does not yield an
         // empty word.
         EXPECT_EQ(s.sysopLastName, "VAN");
       }},
      {"text values cut to their capacity", "BBSNAME " + longWord + "\nSYSOPFIRST " + longWord + "\n",
       [](const DoorSession& s) {
         EXPECT_EQ(s.bbsName, std::string(70, 'W'));
         EXPECT_EQ(s.sysopFirstName, std::string(30, 'W'));
       }},
      {"comments in the first or second column", " ;QUIET\nx;QUIET\n;QUIET\n",
       [](const DoorSession& s) { EXPECT_FALSE(s.quietMode); }},
      {"a comment after the keyword", "QUIET ;comment\n", [](const DoorSession& s) { EXPECT_TRUE(s.quietMode); }},
      {"leading blanks before the keyword", "   QUIET\n", [](const DoorSession& s) { EXPECT_TRUE(s.quietMode); }},
      {"a tab is part of the keyword", "QUIET\tyes\nCOMPORT\t3\n", [](const DoorSession& s) {
         // The tab does not end the word, so neither line matches a keyword, and COMPORT keeps its
         // default of 1 instead of becoming 3 or 0.
         EXPECT_FALSE(s.quietMode);
         EXPECT_EQ(s.comPort, 1);
       }},
      {"remaps out of range change nothing", "REMAPFORE 1 16\nREMAPBACK 8 1\nREMAPFORE -1 2\nREMAPBACK 1 8\n",
       [](const DoorSession& s) {
         // Each of the four lines has one number outside its range: foreground colours go from 0
         // to 15, background colours from 0 to 7, and both the index and the new value are
         // checked.
         for (int i = 0; i < 16; ++i) EXPECT_EQ(s.foregroundRemap[i], i);
         for (int i = 0; i < 8; ++i) EXPECT_EQ(s.backgroundRemap[i], i);
       }},
      {"remaps in range", "REMAPFORE 4 12\nREMAPBACK 7 0\nremapfore 15 $0\n", [](const DoorSession& s) {
         // "$" marks a hexadecimal number, so "remapfore 15 $0" maps colour 15 to 0.
         EXPECT_EQ(s.foregroundRemap[4], 12);
         EXPECT_EQ(s.foregroundRemap[15], 0);
         // A colour no line names keeps its identity mapping.
         EXPECT_EQ(s.foregroundRemap[5], 5);
         EXPECT_EQ(s.backgroundRemap[7], 0);
       }},
      {"a number that is not one counts 0", "MAXTIME lots\n", [](const DoorSession& s) { EXPECT_EQ(s.maxTime, 0); }},
      {"a missing number counts 0", "COMPORT\n", [](const DoorSession& s) { EXPECT_EQ(s.comPort, 0); }},
      {"numbers keep their field's low bits", "MAXTIME 70000\nCOMPORT 258\nFOREGROUND 300\nSTARFORE $10F\n",
       [](const DoorSession& s) {
         // The port and the colours keep 8 bits, the time 16: 70000 becomes 4464, 258 (hex 102)
         // becomes 2, 300 becomes 44 and hex 10F becomes 15.
         EXPECT_EQ(s.maxTime, 70000 & 0xFFFF);
         EXPECT_EQ(s.comPort, 2);
         EXPECT_EQ(s.defaultForeground, 300 & 0xFF);
         EXPECT_EQ(s.statusForeground, 0x0F);
       }},
      {"a later line overrides", "COMPORT 2\nFORCECOM 3\nMONO\n", [](const DoorSession& s) {
         // FORCECOM writes the same field as COMPORT, so the order of the lines decides.
         EXPECT_EQ(s.comPort, 3);
         EXPECT_FALSE(s.localColor);
       }},
      {"COLOR after MONO", "MONO\nCOLOR\n", [](const DoorSession& s) { EXPECT_TRUE(s.localColor); }},
      {"the switches and colours",
       "STATUS off\nINTERNAL\nSTARFORE 14\nSTATBACK 1\nFOREGROUND 15\nBACKGROUND 1\nCOLOR1\n43LINE\n"
       "SOUNDBLASTER\nSBINT 5\nSBADDR $220\nNOSUCHWORD 1\n",
       [](const DoorSession& s) {
         // SBINT, SBADDR and the unknown word have no check of their own; they must not end the
         // read the way an invalid parameter does.
         EXPECT_FALSE(s.statusLineEnabled);
         EXPECT_FALSE(s.useFossil);
         EXPECT_EQ(s.statusForeground, 14);
         EXPECT_EQ(s.statusBackground, 1);
         EXPECT_EQ(s.defaultForeground, 15);
         EXPECT_EQ(s.defaultBackground, 1);
         EXPECT_TRUE(s.color1);
         EXPECT_TRUE(s.use43Lines);
         EXPECT_TRUE(s.soundBlaster);
       }},
      {"INACTIVITY in seconds", "INACTIVITY 300\n", [](const DoorSession& s) { EXPECT_EQ(s.inactivitySeconds, 300); }},
      {"INACTIVITY not a number is off", "INACTIVITY 300\ninactivity soon\n",
       [](const DoorSession& s) { EXPECT_EQ(s.inactivitySeconds, 0); }},
      {"LOGFILE keeps its letter case", "LOGFILE Logs/Door.Log more words\n",
       [](const DoorSession& s) { EXPECT_EQ(s.logFilePath, "Logs/Door.Log"); }},
      {"STATUS ON", "STATUS OFF\nSTATUS on\n", [](const DoorSession& s) { EXPECT_TRUE(s.statusLineEnabled); }},
      {"CR LF, LF and CR line ends", "QUIET\r\nMONO\rMAXTIME 5\nCOMPORT 4", [](const DoorSession& s) {
         EXPECT_TRUE(s.quietMode);
         EXPECT_FALSE(s.localColor);
         EXPECT_EQ(s.maxTime, 5);
         // The last line has no line end and still counts.
         EXPECT_EQ(s.comPort, 4);
       }},
      {"only the first 255 characters of a line count",
       "COMPORT" + std::string(247, ' ') + "5" + "6\nQUIET\n", [](const DoorSession& s) {
         // The keyword's 7 characters and 247 blanks make 254, so "5" is character 255 and "6" is
         // cut off; without the limit the port would be read from 56. QUIET shows that reading
         // resumes at the next line.
         EXPECT_EQ(s.comPort, 5);
         EXPECT_TRUE(s.quietMode);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    doorSession = DoorSession{};
    WriteFile("tabrinel.ctl", c.contents);
    ReadDoorConfig("tabrinel.ctl");
    c.expect(doorSession);
  }
}

// Duplicates stay in the sorted list, so comparing it with another list also catches a keyword
// that is listed twice.
std::vector<std::string> TableKeywords() {
  std::vector<std::string> keywords;
  for (const ConfigOption& option : kConfigOptions) keywords.push_back(option.keyword);
  std::sort(keywords.begin(), keywords.end());
  return keywords;
}

// The path is relative to the source tree, so the result does not depend on the directory the
// tests run in. A file that cannot be opened fails the test but still returns an empty list.
std::vector<std::string> SourceLines(const char* relativePath) {
  std::ifstream in(std::string(TABRINEL_SOURCE_DIR) + "/" + relativePath);
  EXPECT_TRUE(in) << relativePath;
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The tagged entries of tabrinel.ctl's list under FILES: the first word after each .TP.
std::vector<std::string> ManPageKeywords() {
  // Each search starts where the one before it stopped, which keeps the .RS and .RE of other lists
  // out. A mark that is not found leaves an empty list, and the comparison with the table then
  // fails.
  const std::vector<std::string> lines = SourceLines("docs/tabrinel.1");
  auto at = std::find(lines.begin(), lines.end(), ".SH FILES");
  at = std::find(at, lines.end(), ".B tabrinel.ctl");
  at = std::find(at, lines.end(), ".RS");
  const auto end = std::find(at, lines.end(), ".RE");
  std::vector<std::string> keywords;
  for (; at != end; ++at) {
    // The tag stands on the line after .TP, so a .TP that is last in the list has none to read.
    if (*at != ".TP" || at + 1 == end) continue;
    // The tag line begins with its font macro: ".B COMPORT n" gives the macro ".B" and the keyword
    // "COMPORT".
    std::istringstream tag(*(at + 1));
    std::string macro, keyword;
    tag >> macro >> keyword;
    keywords.push_back(keyword);
  }
  std::sort(keywords.begin(), keywords.end());
  return keywords;
}

// The words in backquotes in the first column of README's tabrinel.ctl table.
std::vector<std::string> ReadmeKeywords() {
  const std::vector<std::string> lines = SourceLines("README.md");
  auto at = std::find(lines.begin(), lines.end(), "### tabrinel.ctl");
  std::vector<std::string> keywords;
  // The section runs to the next heading of any level.
  for (++at; at < lines.end() && !at->starts_with("#"); ++at) {
    // This skips prose, the table's heading row and its rule, as their first cell does not open
    // with a backquote.
    if (!at->starts_with("| `")) continue;
    // The text between the first two bars. From "| `COLOR`, `MONO` | x |" it takes " `COLOR`,
    // `MONO` ", which yields both words; backquotes in later columns are not seen.
    const std::string cell = at->substr(1, at->find('|', 1) - 1);
    for (size_t open = cell.find('`'); open != std::string::npos; open = cell.find('`', open + 1)) {
      const size_t close = cell.find('`', open + 1);
      keywords.push_back(cell.substr(open + 1, close - open - 1));
      // The next search starts one past this position. Without the step the closing backquote
      // would be taken for the opening one of the next word.
      open = close;
    }
  }
  std::sort(keywords.begin(), keywords.end());
  return keywords;
}

// Equal sorted lists mean that no keyword is missing, extra or repeated in either document.
TEST(ConfigTable, ManPageAndReadmeListEveryKeywordOnce) {
  EXPECT_EQ(ManPageKeywords(), TableKeywords());
  EXPECT_EQ(ReadmeKeywords(), TableKeywords());
}

// Rows that share a field (COMPORT and FORCECOM, COLOR and MONO) must not both give it a
// default: the later one would win without a word.
TEST(ConfigTable, EveryFieldHasOneDefault) {
  for (const ConfigOption& option : kConfigOptions) {
    // Rows without a field store nothing in the session, so they need no default.
    if (std::holds_alternative<std::monostate>(option.field)) continue;
    int defaults = 0;
    for (const ConfigOption& other : kConfigOptions) {
      // A remap row counts as having a default even when its initial value is empty.
      const bool hasDefault = other.kind == ConfigKind::Remap || !std::holds_alternative<std::monostate>(other.initial);
      if (other.field == option.field && hasDefault) ++defaults;
    }
    // The count includes the row itself, so 0 means that no row sets the field and 2 that two rows
    // compete for it.
    EXPECT_EQ(defaults, 1) << option.keyword;
  }
}

TEST_F(ConfigTest, FileIsFoundWithoutRegardToCase) {
  WriteFile("TABRINEL.CTL", "QUIET\n");
  ReadDoorConfig("tabrinel.ctl");
  EXPECT_TRUE(doorSession.quietMode);
}

// Kept outside the function because the exit procedure's lambda captures nothing.
uint64_t exitWatchStart = 0;
// Exit procedures run last-installed first, so this reports before the screen is dumped.
void ReportStateOnExit() {
  exitWatchStart = ClockMillis();
  ExitChainInstall([] {
    // The pause counts as taken from 1900 milliseconds on, measured from the call of
    // ReportStateOnExit, which therefore has to come right before the read.
    std::fprintf(stderr, "paused=%d quiet=%d mono=%d\n", ClockMillis() - exitWatchStart >= 1900,
                 doorSession.quietMode, !doorSession.localColor);
  });
}

TEST_F(ConfigTest, MissingFileIsReportedAndEndsWithCodeZeroAfterAPause) {
  // DumpScreenOnExit is installed first and so runs last, which puts "paused=" ahead of the screen
  // text, in the order the pattern expects.
  EXPECT_EXIT(
      {
        DumpScreenOnExit();
        ReportStateOnExit();
        ReadDoorConfig("tabrinel.ctl");
      },
      ::testing::ExitedWithCode(0), "paused=1.*\\[Configuration file, tabrinel\\.ctl, is missing!\\]");
}

// The message quotes the line with its own blanks and letter case, but without its line end.
TEST_F(ConfigTest, InvalidLineIsShownAsReadAndEndsWithCodeZeroAfterAPause) {
  struct Case {
    const char* contents;
    const char* pattern;
    bool paused;  // the pause is measured; where it is not, it is skipped
  } const cases[] = {
      // The lines before take effect; the one after is never read.
      {"QUIET\nBBSTYPE foo\nMONO\n", "paused=1 quiet=1 mono=0.*\\[Invalid Parameter, BBSTYPE foo\\]", true},
      {"BBSTYPE\n", "\\[Invalid Parameter, BBSTYPE\\]", false},
      {"Status\r\n", "\\[Invalid Parameter, Status\\]", false},
      {"  status   Maybe\n", "\\[Invalid Parameter,   status   Maybe\\]", false},
      {"CALLERCHARSET UTF-8\n", "\\[Invalid Parameter, CALLERCHARSET UTF-8\\]", false},
  };
  for (const Case& c : cases) {
    WriteFile("tabrinel.ctl", c.contents);
    EXPECT_EXIT(
        {
          ClockSkipDelaysForTesting(!c.paused);  // in the child, which never comes back
          DumpScreenOnExit();
          ReportStateOnExit();
          ReadDoorConfig("tabrinel.ctl");
        },
        ::testing::ExitedWithCode(0), c.pattern)
        << c.contents;
  }
}

// Lines that keep their meaning but are likely mistakes are listed with their line number;
// the settings stay as the file says.
TEST_F(ConfigTest, LikelyMistakesAreWarnedWithTheirLine) {
  struct Case {
    const char* contents;
    std::vector<std::string> warnings;
  } const cases[] = {
      {"QUIET\r\n;x\r\n\r\nMAXTIME sixty\r\n", {"tabrinel.ctl line 4: MAXTIME sixty is not a number; 0 minutes"}},
      {"COMPRT 1\r\n", {"tabrinel.ctl line 1: COMPRT is not a keyword; the line is ignored"}},
      {"QUIET\tx\r\n", {"tabrinel.ctl line 1: QUIET.x (a tab is no separator) is not a keyword; the line is ignored"}},
      {"COMPORT 300\r\nINACTIVITY\r\n",
       {"tabrinel.ctl line 1: COMPORT 300 is out of range; 44", "tabrinel.ctl line 2: INACTIVITY has no value; 0 seconds"}},
      {"REMAPFORE 1 16\r\n", {"tabrinel.ctl line 1: REMAPFORE 1 16 names a colour outside 0 to 15; the line has no effect"}},
      {"QUIET ; a comment\r\nMAXTIME 60\r\nREMAPBACK 1 2\r\n", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.contents);
    WriteFile("tabrinel.ctl", c.contents);
    const DoorConfigRead read = DoorConfigLoad("tabrinel.ctl");
    EXPECT_TRUE(read.found);
    // The whole list is compared, so a case with an empty list demands that there is no warning at
    // all.
    EXPECT_EQ(read.warnings, c.warnings);
  }
  // This reads what the last case left in doorSession, so the case with REMAPBACK 1 2 has to stay
  // last.
  EXPECT_EQ(doorSession.backgroundRemap[1], 2);
}

TEST_F(ConfigTest, DescriptionSaysWhereEachValueCameFrom) {
  WriteFile("tabrinel.ctl", "COMPORT 2\r\nFORCECOM 3\r\nmaxtime 60\r\n");
  const DoorConfigRead read = DoorConfigLoad("tabrinel.ctl");
  const std::vector<std::string> lines = DoorConfigDescribe(read, "tabrinel.ctl");
  // One line for each row of the table, including rows that share a field.
  ASSERT_EQ(lines.size(), kConfigOptions.size());
  // The blank after the keyword keeps COLOR from matching COLOR1. A keyword without a line gives
  // an empty string, which fails the checks below.
  auto lineFor = [&](const std::string& keyword) {
    for (const std::string& line : lines)
      if (line.starts_with(keyword + " ")) return line;
    return std::string();
  };
  EXPECT_TRUE(lineFor("COMPORT").starts_with("COMPORT       3 ")) << lineFor("COMPORT");
  EXPECT_TRUE(lineFor("COMPORT").ends_with("tabrinel.ctl line 2")) << lineFor("COMPORT");
  EXPECT_TRUE(lineFor("MAXTIME").find("60 minutes") != std::string::npos) << lineFor("MAXTIME");
  EXPECT_TRUE(lineFor("MAXTIME").ends_with("tabrinel.ctl line 3"));
  EXPECT_TRUE(lineFor("BBSNAME").ends_with("default")) << lineFor("BBSNAME");
  // MONO's line tells whether MONO is in force, not the field's raw value: localColor is true by
  // default, and that reads as "off".
  EXPECT_TRUE(lineFor("MONO").find(" off ") != std::string::npos) << lineFor("MONO");
}

}  // namespace
