// D: asks until a record is deleted or the caller quits. The submitter may delete their
// own record; only a level above deleteAnyLevel may delete anyone's.
#include <string>

#include "app/app.h"
#include "app/form_text.h"
#include "door/input.h"
#include "door/output.h"
#include "door/session_log.h"
#include "store/layout.h"
#include "store/records.h"
#include "util/files.h"
#include "util/text.h"

namespace {

// The title a record has on disk now, for the session log; empty when there is none.
std::string RecordTitleForLog(int32_t n) {
  DbRecord record{};
  if (n < 0 || n >= RecordCount() || !ReadRecord(n, record)) return "";
  return record.title;
}

}  // namespace

void DeleteRecord() {
  if (!FileExists(kDataFileName)) {
    ShowTimedMessage("Error 190:  Database does not exist.", kMessageLine);
    return;
  }
  if (RefuseWhileUnwritable()) return;
  for (;;) {
    DoorGotoXY(20, 18);
    DoorWrite("Enter the record number or Q to Quit:");
    std::string entry;
    DoorReadLine(entry, 8, true);
    if (!entry.empty() && (entry[0] == 'Q' || entry[0] == 'q' || entry[0] == 'E' || entry[0] == 'e')) return;
    int32_t n = 0;
    if (ParseNumber(entry, n) != 0) {
      ShowTimedMessage("Error 200:  Not a valid number.", kMessageLine);
      continue;
    }
    // Judged and written under one lock: the record checked is the record deleted.
    const bool mayDeleteAny = doorSession.securityLevel > programConfig.deleteAnyLevel;
    const std::string title = RecordTitleForLog(n);  // gone from the file once deleted
    DoorFlushScreens();
    switch (DeleteOwnRecord(n, StoredCallerName(), mayDeleteAny, layoutTemplate)) {
      case DeleteVerdict::Beyond:
        ShowTimedMessage("Error 201:  Beyond last record number.", kMessageLine);
        continue;
      case DeleteVerdict::AlreadyDeleted:
        ShowTimedMessage("Record has been previously deleted.", kMessageLine);
        continue;
      case DeleteVerdict::NotAllowed:
        ShowTimedMessage("Error 202:  Not your record, or invalid security level.", kMessageLine);
        continue;
      case DeleteVerdict::Refused:
        ShowSysopNotice("Delete refused: " + LastSaveFailure().file + ": " + LastSaveFailure().reason);
        ShowTimedMessage("The database cannot be saved now; nothing is deleted.", kMessageLine);
        continue;
      case DeleteVerdict::Deleted:
        SessionLogRecord("delete", n, title);
        break;
    }
    return;
  }
}
