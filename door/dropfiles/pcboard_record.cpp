// PcbReadRecord: one whole 128-byte record or nothing.
#include "door/dropfiles/pcboard_record.h"

#include "door/dropfiles/drop_path.h"
#include "door/dropfiles/pcboard_format.h"
#include "platform/os/os.h"

bool PcbReadRecord(std::string& record) {
  DosFile file;
  // Read access is all the door needs; a drop file the BBS left read-only still opens.
  if (!DosOpen(file, DosResolveName(DropFilePath(kPcbFileName)), DosOpenMode::Read)) return false;
  record.assign(kPcbRecordSize, '\0');
  const int64_t got = DosReadAt(file, 0, record.data(), kPcbRecordSize);
  DosClose(file);
  if (got != static_cast<int64_t>(kPcbRecordSize)) IoErrorExit(kErrorRead);
  return true;
}
