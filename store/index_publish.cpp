// A save's index in two halves around the commit: before it, DATABASE.TMP made, the way
// chosen (from the old index when DATABASE.STA proves it, else from every record) and the new
// index's whole size claimed, so that nothing after the commit can fail for want of room;
// after it, the new index written, synced and renamed over DATABASE.IDX, and the new proof.
#include "platform/os/os.h"
#include "store/data_file.h"
#include "store/index.h"
#include "store/index_file.h"
#include "store/index_sort.h"
#include "store/index_state.h"

namespace {

bool Fail(IndexPublication& publication, const std::string& file, const std::string& reason) {
  publication.failure = SaveFailure{file, reason};
  IndexWriterDiscard(publication.temp);
  return false;
}

}  // namespace

bool IndexPublicationPrepare(IndexPublication& publication, DosFile& data, uint8_t* saved, int32_t wanted,
                             bool fromRecords, int32_t& slot) {
  // Beside the file the name stands for: nodes that link one shared index keep their links.
  publication.indexPath = IndexRealPath();
  IndexWriter& temp = publication.temp;
  // Made first: a directory the door cannot write fails here, before any pass.
  if (!IndexWriterCreate(temp, IndexTempPath(publication.indexPath))) {
    return Fail(publication, temp.name, temp.reason);
  }
  int64_t size = 0;
  publication.fromIndex = !fromRecords && IndexUpdatePrepare(publication.update, data, saved, wanted);
  if (publication.fromIndex) {
    slot = publication.update.slot;
    size = IndexUpdateSize(publication.update);
  } else {
    IndexUpdateRelease(publication.update);
    slot = IndexRebuildGather(publication.lines, data, saved, wanted);
    if (publication.lines.failed) return Fail(publication, publication.indexPath, publication.lines.reason);
    size = publication.lines.bytes;
  }
  if (!IndexWriterReserve(temp, size)) return Fail(publication, temp.name, temp.reason);
  return true;
}

bool IndexPublicationWrite(IndexPublication& publication, const DosFile& data) {
  IndexWriter& temp = publication.temp;
  bool sound = true;
  if (publication.fromIndex) {
    IndexUpdateWrite(publication.update, temp);
  } else {
    IndexLinesSort(publication.lines);
    if (publication.lines.failed) return Fail(publication, publication.indexPath, publication.lines.reason);
    IndexLinesWrite(publication.lines, temp);
    sound = publication.lines.sound;
  }
  // The old index's blocks are freed when its last name and its last descriptor go: with
  // this one open that happens after the lock, not in the rename.
  if (publication.oldIndex.fd < 0) DosOpen(publication.oldIndex, publication.indexPath, DosOpenMode::Read);
  if (!IndexWriterInstall(temp, publication.indexPath)) return Fail(publication, temp.name, temp.reason);
  DataCloseAfterUnlock(publication.oldIndex);
  IndexState state;
  if (sound && IndexStateNow(data, state)) IndexStateWrite(state);
  return true;
}

void IndexPublicationRelease(IndexPublication& publication) {
  IndexWriterDiscard(publication.temp);
  IndexUpdateRelease(publication.update);
  IndexLinesRelease(publication.lines);
  DosClose(publication.oldIndex);
}
