/*
 * Exercises start-up from a launcher's command line: options are taken out of the parameter list,
 * the drop path is turned into a format and a file location, and the caller's handle becomes the
 * line setting. The steps pass their results on through the globals doorLaunch, dropFileLocation
 * and doorSession, so a case that must not see earlier results resets them first. Where start-up
 * ends the program, the call runs in a child process, and both its exit code 0 and its message are
 * checked.
 */
#include "door/launch.h"

#include <fcntl.h>
#include <unistd.h>

#include "door/dropfiles/drop_path.h"
#include "door/dropfiles/dropfiles.h"
#include "door_fixture.h"
#include "platform/os/os.h"

namespace {

class LaunchTest : public DoorDirTest {
 protected:
  void SetUp() override {
    DoorDirTest::SetUp();
    doorLaunch = DoorLaunch{};
    dropFileLocation = DropFileLocation{};
  }
  // Reads back what LaunchTakeOptions left. Parameters count from 1, so the loop includes
  // ParamCount() itself.
  static std::vector<std::string> Params() {
    std::vector<std::string> params;
    for (int i = 1; i <= ParamCount(); ++i) params.push_back(ParamStr(i));
    return params;
  }
};

TEST_F(LaunchTest, LauncherOptionsAreTakenOutAnywhereInAnyCase) {
  struct Case {
    std::vector<std::string> given;
    std::vector<std::string> left;
    const char* drop;
    const char* node;
    // Kept apart from the number because a handle's value can't show whether one was given: "-h
    // -1" expects true with -1, while rows without the option expect false with 0.
    bool handleGiven;
    int handle;
    const char* connect = "";
  } const cases[] = {
      {{"-D", "/bbs/node3/door32.sys", "-N", "3"}, {}, "/bbs/node3/door32.sys", "3", false, 0},
      {{"1", "-d", "node1", "/L"}, {"1", "/L"}, "node1", "", false, 0},
      {{"-H5", "-n2"}, {}, "", "2", true, 5},
      {{"1", "2400", "30", "-h", "-1"}, {"1", "2400", "30"}, "", "", true, -1},
      {{"/S", "-5"}, {"/S", "-5"}, "", "", false, 0},  // a negative number is no option
      {{"-D/x/DORINFO2.DEF"}, {}, "/x/DORINFO2.DEF", "", false, 0},
      {{"--CONNECT", "2323", "1"}, {"1"}, "", "", false, 0, "2323"},
      {{"--connect=::1:2323"}, {}, "", "", false, 0, "::1:2323"},
  };
  for (const Case& c : cases) {
    // Without this reset a row would inherit the options of the one before: the third row expects
    // an empty path right after "node1".
    doorLaunch = DoorLaunch{};
    SetParams(c.given);
    LaunchTakeOptions();
    EXPECT_EQ(Params(), c.left);
    EXPECT_EQ(doorLaunch.dropPath, c.drop);
    EXPECT_EQ(doorLaunch.nodeText, c.node);
    EXPECT_EQ(doorLaunch.handleGiven, c.handleGiven);
    EXPECT_EQ(doorLaunch.handle, c.handle);
    EXPECT_EQ(doorLaunch.connectTo, c.connect);
  }
}

TEST_F(LaunchTest, TheDropFilePathTellsTheFormatAndTheReaderOpensItThere) {
  // Directory and file differ in case from the path given below, so the lookup has to match both
  // regardless of case.
  std::filesystem::create_directories("Node3");
  WriteFile("Node3/dorinfo3.def",
            "B\r\nS\r\nO\r\nCOM1\r\n57600\r\n0\r\nann\r\nlee\r\nX\r\n1\r\n10\r\n20\r\n");
  // A decoy in the current directory: a reader that opened the bare name instead of the located
  // path would find this one.
  WriteFile("DORINFO3.DEF", "not this one\r\n");
  doorSession.bbsType = kBbsNone;
  doorLaunch.dropPath = "node3/DORINFO3.DEF";
  LaunchLocateDropFile();
  EXPECT_EQ(doorSession.bbsType, kBbsDorinfo);
  ReadDorinfo();
  EXPECT_EQ(doorSession.userFirstName, "ANN");
  EXPECT_EQ(doorSession.baudRate, 57600u);
  EXPECT_EQ(doorSession.nodeNumber, 3);  // from the file's name, with no parameter 1
  EXPECT_FALSE(doorSession.localMode);
}

TEST_F(LaunchTest, ADirectoryIsSearchedForTheConfiguredFileOrAnyKnownOne) {
  std::filesystem::create_directories("drop/node2");
  WriteFile("drop/node2/DOOR.SYS", "COM1:\r\n2400\r\n");
  WriteFile("drop/node2/chain.txt", "\r\n");

  doorSession.bbsType = kBbsNone;  // no BBSTYPE: the first known file, DOOR.SYS before CHAIN.TXT
  doorLaunch.dropPath = "drop/node2";
  LaunchLocateDropFile();
  EXPECT_EQ(doorSession.bbsType, kBbsDoorSys);
  EXPECT_EQ(DropFilePath("door.sys"), "drop/node2/DOOR.SYS");

  // Clears the location found for DOOR.SYS, so the second lookup starts afresh with the same
  // dropPath.
  dropFileLocation = DropFileLocation{};
  doorSession.bbsType = kBbsWwiv;  // BBSTYPE WWIV: CHAIN.TXT in that directory
  LaunchLocateDropFile();
  EXPECT_EQ(doorSession.bbsType, kBbsWwiv);
  EXPECT_EQ(DosResolveName(DropFilePath("CHAIN.TXT")), "drop/node2/chain.txt");

  dropFileLocation = DropFileLocation{};
  doorSession.bbsType = kBbsNone;
  // "drop" holds only the directory node2, so this also shows that the search does not descend
  // into subdirectories.
  doorLaunch.dropPath = "drop";
  EXPECT_EXIT(
      {
        DumpScreenOnExit();
        LaunchLocateDropFile();
      },
      ::testing::ExitedWithCode(0), "\\[No drop file in drop\\]");
}

// A file whose name tells no format is read only as the format BBSTYPE names; with none, no
// reader would run and the caller would get 0 minutes.
TEST_F(LaunchTest, ADropFileOfAnUnknownNameNeedsABbsType) {
  WriteFile("FOO.TXT", "whatever\r\n");
  struct Case {
    uint8_t configured;
    const char* message;  // "" when start-up goes on with the configured reader
  } const cases[] = {
      {kBbsNone,
       // the kept copy, whole: the console wraps it at 80 columns
       "-D FOO\\.TXT: not a drop file name the door knows \\(DOOR32\\.SYS, DOOR\\.SYS, DORINFOn\\.DEF, "
       "CHAIN\\.TXT, PCBOARD\\.SYS, CALLINFO\\.BBS, INFO\\.BBS\\)"},
      {kBbsDorinfo, ""},
      {kBbsCommandLine, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.configured);
    doorLaunch = DoorLaunch{};
    dropFileLocation = DropFileLocation{};
    doorSession.bbsType = c.configured;
    doorLaunch.dropPath = "FOO.TXT";
    // A row with a message ends the program, so it needs the child; the others return and can be
    // checked here.
    if (*c.message != '\0') {
      EXPECT_EXIT(
          {
            DumpScreenOnExit();
            LaunchLocateDropFile();
          },
          ::testing::ExitedWithCode(0), c.message);
      continue;
    }
    LaunchLocateDropFile();
    EXPECT_EQ(doorSession.bbsType, c.configured);
    // The given path stands in for the name a reader asks for: a request for DORINFO1.DEF yields
    // FOO.TXT.
    EXPECT_EQ(DropFilePath("DORINFO1.DEF"), "FOO.TXT");
  }
}

TEST_F(LaunchTest, TheCallersHandleMustBeAnOpenDescriptor) {
  int pipeFds[2];
  // The pipe supplies a descriptor that is certainly open, and it stays open until LaunchApplyLine
  // has checked it.
  ASSERT_EQ(pipe2(pipeFds, O_CLOEXEC), 0);
  doorSession.comPort = 0;
  doorSession.localMode = true;
  doorLaunch.handleGiven = true;
  doorLaunch.handle = pipeFds[0];
  doorLaunch.nodeText = "4";
  LaunchApplyLine();
  EXPECT_FALSE(doorSession.localMode);
  EXPECT_EQ(doorSession.comPort, 1);
  EXPECT_EQ(doorSession.nodeNumber, 4);
  EXPECT_EQ(doorLaunch.lineSetting, "telnet:" + std::to_string(pipeFds[0]));
  close(pipeFds[0]);
  close(pipeFds[1]);

  // From here the handle comes from the drop file instead of an option: handleGiven is false
  // again, and lineSource supplies the name that starts the message.
  doorLaunch = DoorLaunch{};
  doorSession.localMode = false;
  doorLaunch.lineSetting = "telnet:987";
  doorLaunch.lineHandle = 987;
  doorLaunch.lineSource = "DOOR32.SYS";
  EXPECT_EXIT(
      {
        DumpScreenOnExit();
        LaunchApplyLine();
      },
      ::testing::ExitedWithCode(0), "\\[DOOR32\\.SYS: the caller's handle 987 is not an open descriptor\\]");
}

}  // namespace
