// Where the drop file is. BBSes write it into a node directory of their own; the command line
// may name that file or directory, and the readers then open it there while the door's own
// files stay in the current directory.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct DropFileLocation {
  std::string file;       // a drop file named on the command line, used whatever the format
  std::string directory;  // or the directory that holds it
};
extern DropFileLocation dropFileLocation;

// What a reader opens for the file its format names (a DOS name, found without regard to case).
std::string DropFilePath(std::string_view formatName);
// The BBS type a drop file's name stands for, 0 for a name no reader knows. PCBOARD.SYS keeps
// the configured layout when one is configured (the name cannot tell the two apart).
uint8_t DropTypeFromName(std::string_view fileName, uint8_t configured);
// The node text of a DORINFOn.DEF named on the command line ("3" for DORINFO3.DEF), or empty.
std::string DropDorinfoNodeFromName();
