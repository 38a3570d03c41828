// L: the live records in index order, 18 to a page. The listing re-reads DATABASE.IDX
// from its start after every prompt and skips the lines already counted, so a page shown
// again after a record (Good) is the same page even if the index was rebuilt meanwhile.
#include <algorithm>
#include <cstdlib>
#include <string>

#include "app/app.h"
#include "app/form_text.h"
#include "door/input.h"
#include "door/output.h"
#include "door/session_log.h"
#include "platform/os/os.h"
#include "platform/console/console.h"
#include "store/index_format.h"
#include "store/records.h"
#include "util/files.h"
#include "util/text.h"
#include "util/textfile.h"

namespace {

constexpr int kPageRows = 18;
constexpr const char* kHeader = "R#     Title                             Submitted By            Date";

enum class ListAnswer { Quit, Continue, Good };

std::string ListRow(const IndexLineFields& fields, const std::string& title) {
  return FitToWidth(fields.number, 6, ' ') + " " + FitToWidth(title, 30, ' ') + "    " +
         FitToWidth(fields.submitter, 20, ' ') + "    " + FitToWidth(fields.date, 10, ' ') + "    ";
}

void WritePageHead() {
  DoorWriteLn(kHeader);
  DoorWriteLn(std::string(79, '-'));
}

void RedrawPageHead(int& rowsShown) {
  DoorClearScreen();
  WritePageHead();
  rowsShown = 0;
}

void OpenIndex(TextFile& index) {
  if (!TextOpen(index, kIndexFileName)) IoErrorExit(kErrorFileNotFound, kIndexFileName, DosErrorText());
}

void ReopenAndSkip(TextFile& index, int lines) {
  TextClose(index);
  OpenIndex(index);
  for (int i = 0; i < lines && !TextEof(index); ++i) TextReadLine(index);
}

void ShowChosenRecord() {
  PaintForm();
  DoorGotoXY(1, 24);
  DoorSetForeground(4);
  DoorWrite(TextInLine(78, 23, "Press any key to return to the list."));
  DoorGotoXY(59, 24);
  DoorSetForeground(7);
  // An extended key alone is a half key: only a character returns.
  uint8_t key = 0, extended = 0;
  do {
    ReadAppKey(key, extended);
  } while (key == 0);
  KeyboardDropTypeAheadAndNextKey();
}

ListAnswer ListPrompt() {
  DoorWriteLn("");
  DoorWrite(" Enter the record number, or press Q to Quit or ENTER to continue:");
  std::string entry;
  DoorReadLine(entry, 8, true);
  if (!entry.empty() && (entry[0] == 'Q' || entry[0] == 'q')) return ListAnswer::Quit;
  int32_t value = 0;
  if (ParseNumber(entry, value) != 0) return ListAnswer::Continue;
  const int64_t n = std::llabs(static_cast<int64_t>(value));
  if (n > static_cast<int64_t>(RecordCount()) - 1 || !ReadRecord(static_cast<int32_t>(n), currentRecord)) {
    ShowTimedMessage("Error 300:  Invalid record number.", kListMessageLine);
    return ListAnswer::Good;
  }
  if (currentRecord.title.empty()) {
    ShowTimedMessage("Error 301:  No record exists.", kListMessageLine);
    return ListAnswer::Good;
  }
  ShowChosenRecord();
  return ListAnswer::Good;
}

// Asks at the end of a page and acts on the answer; false when the caller quit. Enter goes
// on from where the list stands; after a record was shown the list is read again from
// `pageStart`.
bool FollowListAnswer(TextFile& index, int& rowsShown, int& linesRead, int pageStart) {
  switch (ListPrompt()) {
    case ListAnswer::Quit: return false;
    case ListAnswer::Continue: break;
    case ListAnswer::Good: linesRead = pageStart; break;
  }
  RedrawPageHead(rowsShown);
  ReopenAndSkip(index, linesRead);
  return true;
}

}  // namespace

void ListRecords() {
  DoorClearScreen();
  // A save that died after its commit left no proof: the record is in the file, and the
  // list must show it.
  IndexMakeCurrent();
  if (!FileExists(kIndexFileName)) {
    constexpr const char* kNoRecords = "No records in the database.";
    SessionLogMessage(kNoRecords);
    DoorWriteLn(kNoRecords);
    Delay(kMessageMs);  // the menu would repaint over it at once
    return;
  }
  TextFile index;
  OpenIndex(index);
  WritePageHead();
  int rowsShown = 0;
  int linesRead = 0;
  bool ended = false;
  // Quit leaves at once: the rest of the index would be read for nothing.
  while (!ended && !TextEof(index)) {
    const IndexLineFields fields = SplitIndexLine(TextReadLine(index));
    ++linesRead;
    const std::string title = StripChar(fields.title, 'B', ' ');
    if (!title.empty()) {
      DoorWriteLn(DisplayedText(ListRow(fields, title)));
      ++rowsShown;
    }
    if (rowsShown == kPageRows) {
      ended = !FollowListAnswer(index, rowsShown, linesRead, linesRead - kPageRows);
    }
    if (TextEof(index) && !ended) {
      // After a record, the last page again, with one more line of the index before it.
      ended = !FollowListAnswer(index, rowsShown, linesRead, std::max(0, linesRead - rowsShown - 1));
    }
  }
  TextClose(index);
}
