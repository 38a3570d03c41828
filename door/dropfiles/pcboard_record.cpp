// PcbReadRecord: one whole 128-byte record or nothing.
#include "door/dropfiles/pcboard_record.h"

#include "door/dropfiles/drop_path.h"
#include "door/dropfiles/pcboard_format.h"
#include "platform/os/os.h"
#include "util/text.h"

namespace {
std::string problem;
}  // namespace

bool PcbReadRecord(std::string& record) {
  DosFile file;
  const std::string path = DosResolveName(DropFilePath(kPcbFileName));
  // Read access is all the door needs; a drop file the BBS left read-only still opens.
  if (!DosOpen(file, path, DosOpenMode::Read)) {
    problem = path + ": " + DosErrorText();
    return false;
  }
  record.assign(kPcbRecordSize, '\0');
  const int64_t got = DosReadAt(file, 0, record.data(), kPcbRecordSize);
  DosClose(file);
  if (got < 0) IoErrorExit(kErrorRead, path, DosErrorText());
  if (got != static_cast<int64_t>(kPcbRecordSize))
    IoErrorExit(kErrorRead, path, IntToText(got) + " bytes, shorter than one " + IntToText(kPcbRecordSize) + "-byte record");
  return true;
}

std::string PcbRecordProblem() { return problem; }
