// D: asks until a record is deleted or the caller quits. The submitter may delete their
// own record; only a level above deleteAnyLevel may delete anyone's.
#include <string>

#include "app/app.h"
#include "app/form_text.h"
#include "door/input.h"
#include "door/output.h"
#include "store/layout.h"
#include "store/records.h"
#include "util/files.h"
#include "util/text.h"

void DeleteRecord() {
  if (!FileExists(kDataFileName)) {
    ShowTimedMessage("Error 190:  Database does not exist.", kMessageLine);
    return;
  }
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
    DbRecord record{};
    if (n < 0 || n > RecordCount() - 1 || !ReadRecord(n, record)) {
      ShowTimedMessage("Error 201:  Beyond last record number.", kMessageLine);
      continue;
    }
    if (record.title.empty()) {
      ShowTimedMessage("Record has been previously deleted.", kMessageLine);
      continue;
    }
    if (record.submitter != StoredCallerName() && !(doorSession.securityLevel > programConfig.deleteAnyLevel)) {
      ShowTimedMessage("Error 202:  Not your record, or invalid security level.", kMessageLine);
      continue;
    }
    DbRecord blank = layoutTemplate;
    ReplaceRecord(n, blank);
    return;
  }
}
