// The form editor with a caller on an in-memory COM1: the page pause stays out of the form
// and is back when the editor ends.
#include <gtest/gtest.h>

#include <string>

#include "app/app.h"
#include "tests/door/caller_fixture.h"
#include "door/output.h"
#include "store/record_format.h"

namespace {

using EditorTest = CallerSessionTest;

TEST_F(EditorTest, PagePauseIsOffInsideTheFormAndBackAfter) {
  currentRecord = DbRecord{};
  for (int c = 1; c <= kFormColumns; ++c)
    for (int r = 1; r <= kFormRows; ++r) GridCell(currentRecord.form, c, r) = ' ';
  GridCell(currentRecord.form, 1, 1) = ':';
  CallerSends(std::string(30, '\r') + "Z\x13");
  EXPECT_EQ(EditForm(), EditResult::Saved);
  EXPECT_EQ(Sent().find("<More>"), std::string::npos);
  EXPECT_EQ(GridCell(currentRecord.form, 1, kFormRows), 'Z') << "the key after the Enters is typed";
  EXPECT_TRUE(doorOutput.moreEnabled);

  // Outside the editor the pause comes as before.
  CallerSends("x");
  for (int i = 0; i < 24; ++i) DoorWriteLn("");
  EXPECT_NE(Sent().find("<More>"), std::string::npos);
}

}  // namespace
