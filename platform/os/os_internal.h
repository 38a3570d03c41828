// What the waits and the exit chain share; nothing outside os/ includes it.
#pragma once

// Standard input to watch for a hang-up while hang-ups end the program (-1: none), and the
// news that it hung up.
int ExitHangupWatchFd();
void ExitNoteHangupOn(int fd);

// The error of the last file operation that failed, for DosErrorText.
extern thread_local int dosLastError;
