// The inactivity time-out (INACTIVITY in the configuration): a session with no key from
// either side for that many seconds is warned once and then ended like any ordinary end.
#pragma once

#include <cstdint>
#include <string>

// Texts the caller and the sysop see; the warning names the seconds left.
std::string InactivityWarningText(int secondsLeft);
constexpr const char* kInactivityFarewell = "(*** No key for too long: returning to BBS ***)";

// How long before the end the warning comes: a minute, or a quarter of the limit when that
// is shorter (in milliseconds).
int64_t InactivityWarningLeadMs(int64_t limitMs);

// A key from the caller or the sysop, at any wait. Blanks a warning that is on screen.
void DoorNoteActivity();
// From every pass of every key wait: warns, or ends the session with exit code 0.
void DoorCheckInactivity();
// Milliseconds until the warning or the end is due (a long time when the time-out is off),
// so a wait wakes in time for it.
int DoorInactivityDueMs();
// The screen line a warning was blanked from since the last call (0 for none), so a screen
// with contents of its own there (the form editor) can draw that line again.
int DoorTakeInactivityBlankedLine();
