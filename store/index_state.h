// DATABASE.STA: the proof that DATABASE.IDX is the index of DATABASE.DTA as they stand, so
// that a save may update the index from itself instead of reading every record. Written
// beside the real DATABASE.DTA under the save's exclusive lock, after the index is in place;
// withdrawn before a save writes a record inside the record file (its heading overwritten,
// "TABRINEL INDEX STALE 1", and synced), so a node that dies between the two writes leaves no
// proof behind; an addition at the end makes the file longer than the proof says.
// A small text file, every line ended by CR LF:
//
//   TABRINEL INDEX STATE 1
//   DATABASE.DTA size modified-ns changed-ns inode device
//   DATABASE.IDX size modified-ns changed-ns inode device
//   END
//
// all numbers in decimal. The state holds only when both files are still exactly so:
// anything else that wrote either file (a DOS node, an editor, a restore, a crash) changed
// a size, a time or an inode. A missing, short, malformed or withdrawn file proves nothing.
#pragma once

#include <string>

#include "platform/os/os.h"

constexpr const char* kIndexStateFileName = "DATABASE.STA";

struct IndexState {
  DosFileIdentity data;
  DosFileIdentity index;
};

bool IndexStateRead(IndexState& state);  // false when missing, unreadable or malformed
// Best effort: a state that cannot be written only means a full rebuild next time.
void IndexStateWrite(const IndexState& state);
void IndexStateForget();
// Whether DATABASE.STA is one a save withdrew (and wrote no new one after).
bool IndexStateWithdrawn();
// The commit's first step: the proof withdrawn and that on disk before the record is written,
// so no power loss can leave a proof beside a record it does not cover. Overwritten in place
// where it can be, else removed and the directory synced; nothing to do when it is absent.
// False, with the path and the system's message, when neither can be done.
bool IndexStateForgetDurably(std::string& path, std::string& reason);
// The identities of the open record file and the index as they stand now.
bool IndexStateNow(const DosFile& data, IndexState& state);
// Whether DATABASE.STA proves the index to be that of the open record file now.
bool IndexStateProves(const DosFile& data);
