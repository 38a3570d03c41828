// DropFilePath, DropTypeFromName: the drop file a reader opens and the format its name tells.
#include "door/dropfiles/drop_path.h"

#include "door/session.h"
#include "util/text.h"

// Turns what the command line named into the path a reader opens, and a file name into a BBS type
// or a node text. A named file wins over a named directory; with neither, the format's own name is
// opened relative to the current directory. Types and nodes are judged on the upper-cased name
// without its directory part.
DropFileLocation dropFileLocation;

namespace {

std::string BaseName(std::string_view path) {
  const size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

bool IsDorinfoName(const std::string& upper) {
  return upper.size() >= 11 && upper.starts_with("DORINFO") && upper.ends_with(".DEF");
}

}  // namespace

std::string DropFilePath(std::string_view formatName) {
  if (!dropFileLocation.file.empty()) return dropFileLocation.file;
  if (!dropFileLocation.directory.empty()) {
    std::string path = dropFileLocation.directory;
    if (!path.ends_with('/')) path += '/';
    return path + std::string(formatName);
  }
  return std::string(formatName);
}

uint8_t DropTypeFromName(std::string_view fileName, uint8_t configured) {
  const std::string upper = UpperText(BaseName(fileName));
  if (upper == "DOOR32.SYS") return kBbsDoor32;
  if (upper == "DOOR.SYS") return kBbsDoorSys;
  if (upper == "CHAIN.TXT") return kBbsWwiv;
  if (upper == "INFO.BBS") return kBbsPhoenix;
  if (upper == "CALLINFO.BBS") return kBbsWildcat;
  if (upper == "PCBOARD.SYS") return configured == kBbsPcBoard12 ? kBbsPcBoard12 : kBbsPcBoard14;
  if (IsDorinfoName(upper) || upper == "DORINFO.DEF") return kBbsDorinfo;
  return 0;
}

std::string DropDorinfoNodeFromName() {
  const std::string name = BaseName(dropFileLocation.file);
  const std::string upper = UpperText(name);
  if (!IsDorinfoName(upper)) return "";
  // "DORINFO" takes 7 characters and ".DEF" 4, so "DORINFO12.DEF" (13) yields two from index 7:
  // "12". The minimum of 11 in IsDorinfoName keeps the subtraction from wrapping.
  return name.substr(7, name.size() - 11);
}
