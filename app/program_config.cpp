// TABRINEL.CFG: ten lines, numbers and texts in a fixed order.
#include <string>

#include "app/app.h"
#include "platform/os/os.h"
#include "util/text.h"
#include "util/textfile.h"

ProgramConfig programConfig{};

namespace {

constexpr const char* kProgramConfigName = "TABRINEL.CFG";

// A number line holds the number up to the first blank; the rest of the line is ignored.
// A line that is missing or holds nothing reads as 0; anything else that is not a number
// is the malformed-number error.
int32_t ReadNumberLine(TextFile& file, int number) {
  std::string line = TextReadLine(file);
  size_t start = line.find_first_not_of(" \t");
  if (start == std::string::npos) return 0;
  size_t end = line.find_first_of(" \t", start);
  std::string token = line.substr(start, end == std::string::npos ? std::string::npos : end - start);
  int32_t value = 0;
  if (ParseNumber(token, value) != 0) {
    TextClose(file);
    IoErrorExit(kErrorNumberFormat, std::string(kProgramConfigName) + " line " + IntToText(number),
                "\"" + token + "\" is not a number");
  }
  return value;
}

}  // namespace

void ReadProgramConfig() {
  TextFile file;
  if (!TextOpen(file, kProgramConfigName)) IoErrorExit(kErrorFileNotFound, kProgramConfigName, DosErrorText());
  ReadNumberLine(file, 1);  // reserved
  TextReadLine(file);       // reserved
  programConfig.deleteAnyLevel = static_cast<uint16_t>(ReadNumberLine(file, 3));
  programConfig.editLevel = static_cast<uint16_t>(ReadNumberLine(file, 4));
  programConfig.databaseTitle = TextReadLine(file);
  for (std::string& line : programConfig.introLines) line = TextReadLine(file);
  TextClose(file);
}
