// The title a record has on disk now, for the session log.
#include "app/app.h"
#include "store/records.h"

std::string RecordTitleForLog(int32_t n) {
  DbRecord record{};
  if (n < 0 || n >= RecordCount() || !ReadRecord(n, record)) return "";
  return record.title;
}
