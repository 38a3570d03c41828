// A and C: the title entry, the stamps, the editor and the save.
#include <cstdlib>
#include <string>

#include "app/app.h"
#include "app/form_text.h"
#include "door/input.h"
#include "door/output.h"
#include "door/session_log.h"
#include "store/index_format.h"
#include "store/layout.h"
#include "store/records.h"
#include "util/dates.h"
#include "util/text.h"

namespace {

constexpr const char* kCannotSave = "The database cannot be saved now; your form is kept.";
constexpr const char* kUnwritable = "The database is read-only now; records cannot be saved.";

bool databaseWritable = true;

void TellSysop(std::string_view what, const SaveFailure& failure) {
  ShowSysopNotice(std::string(what) + failure.file + ": " + failure.reason);
}

// A publication that failed after its commit: the record is saved; the index is rebuilt by
// whatever reads it next.
void ReportPublishFailure(const SaveFailure& failure) { TellSysop("Index not written: ", failure); }

// Change's record number: a valid entry's absolute value (-3 means record 3), checked
// against the file as it is now. Gives false after showing the refusal.
bool ChooseRecordToChange(int32_t& n) {
  DoorGotoXY(25, 18);
  DoorWrite("Enter the record number:");
  std::string entry;
  DoorReadLine(entry, 8, true);
  int32_t value = 0;
  if (ParseNumber(entry, value) != 0) {
    ShowTimedMessage("Error 402:  Invalid record number.", kMessageLine);
    return false;
  }
  const int64_t number = std::llabs(static_cast<int64_t>(value));
  if (number > static_cast<int64_t>(RecordCount()) - 1 ||
      !ReadRecord(static_cast<int32_t>(number), currentRecord)) {
    ShowTimedMessage("Error 400:  Invalid record number.", kMessageLine);
    return false;
  }
  if (currentRecord.title.empty()) {
    ShowTimedMessage("Error 401:  No record exists.", kMessageLine);
    return false;
  }
  n = static_cast<int32_t>(number);
  return true;
}

}  // namespace

void EditRecord(FormMode mode) {
  if (RefuseWhileUnwritable()) return;
  const bool change = mode == FormMode::Change;
  int32_t n = 0;
  // The record as the change found it: the save writes over it only if it is still so.
  DbRecord asRead{};
  if (change) {
    if (!ChooseRecordToChange(n)) return;
    asRead = currentRecord;
  } else {
    currentRecord.form = layoutTemplate.form;
  }

  DoorClearScreen();
  DoorWriteLn("");
  if (change) DoorWriteLn("Old Title:" + DisplayedText(currentRecord.title));
  DoorWriteLn("");
  DoorWriteLn("A blank entry will use today's date as the title.  The title");
  DoorWriteLn("is displayed when the LIST option has been selected.");
  DoorWriteLn("");
  DoorWrite(change ? "Enter the title <ENTER for Old Title>:" : "Enter the record title:");
  std::string entry;
  DoorReadLine(entry, 40, true);
  // The index's first separator must end the title.
  entry = StripChar(entry, 'A', kIndexSeparator);
  if (!change || !entry.empty()) currentRecord.title = entry;
  if (currentRecord.title.empty()) currentRecord.title = StripChar(LongDateText(), 'A', kIndexSeparator);
  currentRecord.date = DayNumberToText(TodayDayNumber(), kDateMMDDYYYY);
  currentRecord.submitter = StoredCallerName();

  DoorWriteLn("");
  // A refused save wrote nothing: the caller is back in the form as typed, to try again or
  // to abort.
  for (;;) {
    if (EditForm() == EditResult::Aborted) return;
    DoorSetForeground(4);
    DoorGotoXY(1, 24);
    DoorWrite(TextInLine(79, 38, "Saving"));
    DoorGotoXY(44, 24);
    DoorFlushScreens();
    const int32_t at = change ? ChangeRecord(n, asRead, currentRecord) : AddRecord(currentRecord);
    if (at != kSaveRefused) {
      SessionLogRecord(change ? "change" : "add", at, currentRecord.title);
      if (change && at != n) {
        ShowTimedMessage("Record changed meanwhile; your form is saved as record " + std::to_string(at) + ".",
                         kMessageLine);
      }
      return;
    }
    TellSysop("Save refused: ", LastSaveFailure());
    ShowTimedMessage(kCannotSave, kMessageLine);
  }
}

void CheckDatabaseWritable() {
  SetSavePublicationDeferred(ReportPublishFailure);
  SaveFailure failure;
  databaseWritable = SaveProbe(failure);
  if (!databaseWritable) {
    TellSysop("Warning: the database cannot be written: ", failure);
    return;
  }
  IndexMakeCurrent();
}

bool RefuseWhileUnwritable() {
  if (databaseWritable) return false;
  ShowTimedMessage(kUnwritable, kMessageLine);
  return true;
}
